#pragma once
// The helper's privileges: it starts with CAP_NET_RAW (a file capability, a setuid-root
// install, or root itself), keeps that one only as long as it opens its sockets, then none.

namespace privileges {

// Keeps CAP_NET_RAW (when the process has it) and gives up every other capability, of every
// set. False when the kernel would not take it.
bool keepOnlyRawSockets();

// Gives up every capability and a borrowed identity (setuid root): from here on the helper
// can do nothing its user could not. False when any of it failed.
bool dropAll();

} // namespace privileges
