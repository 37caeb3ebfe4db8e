#pragma once

// How a tab bar shows itself to a screen reader: a page-tab list with a name of its own (its
// accessible name) whose children are its tabs. Qt's own tab bar interface takes its name from
// the current tab, so the list and its first tab would be read out alike.

class QObject;
class QString;
class QAccessibleInterface;

// An accessibility factory; TZolPingFrm installs it once.
QAccessibleInterface *tabListAccessible(const QString &className, QObject *object);
