/*
 * Detects whether the process holds privilege beyond its real user, words the explanation, and
 * gives that privilege up. reason() is checked first, and remedy() builds the commands from the
 * program's path. dropAll() is then called before any message is shown, and the caller must stop
 * when it returns false.
 */
#include "app/raisedprivilege.h"

#include <cstdint>

#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace raisedprivilege {
namespace {

bool permittedCapabilities(std::uint64_t &permitted) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Version 3 reports the mask in two 32-bit words: data[0] is the low half and data[1] the high
    // half.
    permitted = std::uint64_t{data[0].permitted} | std::uint64_t{data[1].permitted} << 32;
    return true;
}

bool isRoot() {
    return getuid() == 0 && geteuid() == 0;
}

} // namespace

std::string reason() {
    // AT_SECURE: the kernel ran us setuid, setgid or with file capabilities.
    const bool secure = getauxval(AT_SECURE) != 0;
    // Under AT_SECURE, differing real and effective ids mean a setuid or setgid start; without
    // them, the secure flag alone points to file capabilities.
    if (secure && (geteuid() != getuid() || getegid() != getgid()))
        return "Zol Ping was started with the identity of another user or group (its file is "
               "setuid or setgid).";
    std::uint64_t permitted = 0;
    // Root is skipped because it gains nothing. A failed capget counts as holding none.
    if (secure || (!isRoot() && permittedCapabilities(permitted) && permitted != 0))
        return "Zol Ping was started with capabilities (its file carries them, or they were "
               "passed on to it).";
    return {};
}

std::string remedy(const std::string &path) {
    return "Qt would load plugins chosen by whoever starts it with that privilege. Zol Ping "
           "needs none: where ping sockets are not allowed, its echo helper "
           "(/usr/libexec/zolping/zolping-echo) holds the one capability pinging takes. "
           "Take the privilege off the program with:\n"
           "    sudo setcap -r " +
           path + "\n    sudo chmod u-s,g-s " + path;
}

bool dropAll() {
    const gid_t gid = getgid();
    const uid_t uid = getuid();
    // Groups go first, since after the user id is dropped, changing groups may no longer be
    // permitted.
    if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
    // The zeroed data clears the effective, permitted and inheritable sets together.
    if (syscall(SYS_capset, &header, none) != 0)
        return false;
    std::uint64_t permitted = 0;
    // Checks the outcome rather than trusting the calls: root passes as is, and anyone else only
    // with an empty permitted set.
    return isRoot() || (permittedCapabilities(permitted) && permitted == 0);
}

} // namespace raisedprivilege
