#pragma once
// Zol Ping refuses to run with more privilege than the user who started it: Qt loads plugins
// from places the user chooses (QT_PLUGIN_PATH, -style, -platformpluginpath), so a program
// with a capability or a setuid bit would hand that privilege to any code a user cares to
// write. Pinging needs none: where ping sockets are not allowed, the echo helper holds the
// one privilege it takes.

#include <string>

namespace raisedprivilege {

// Why this process holds privilege its user lacks (started setuid or setgid, or with file
// capabilities), in a sentence; empty when it holds none. Root, who gains nothing, holds none.
// Reads nothing Qt or the environment could have changed.
std::string reason();

// The commands that take the privilege off the program's file `path`.
std::string remedy(const std::string &path);

// Gives the privilege up, so that a message box can be shown without it. False when that
// failed: then nothing more may run.
bool dropAll();

} // namespace raisedprivilege
