#pragma once

#include <QString>
#include <QStringView>

// `text` without the leading and trailing characters that occur in `set`; characters inside
// the text stay. The window trims what the user types with it.
QString TrimChars(QStringView set, const QString &text);
