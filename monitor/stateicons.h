#pragma once
// The row icons that tell a host's state at a glance, by shape as well as by colour, so that
// they read without colour vision too.

#include "hosts/hoststats.h"

#include <QIcon>
#include <QString>

const QIcon &stateIcon(HostState state);
// What the icon says, in words, for screen readers and tool tips.
QString stateWord(HostState state);
