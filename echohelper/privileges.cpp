#include "echohelper/privileges.h"

#include <cstdint>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace privileges {
namespace {

// The capability sets through the system calls themselves: the helper links libc alone.
struct Sets {
    std::uint64_t effective = 0;
    std::uint64_t permitted = 0;
    std::uint64_t inheritable = 0;
};

bool read(Sets &sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const auto join = [&](auto field) {
        return std::uint64_t{data[0].*field} | std::uint64_t{data[1].*field} << 32;
    };
    sets.effective = join(&__user_cap_data_struct::effective);
    sets.permitted = join(&__user_cap_data_struct::permitted);
    sets.inheritable = join(&__user_cap_data_struct::inheritable);
    return true;
}

bool write(const Sets &sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    for (int i = 0; i < 2; ++i) {
        data[i].effective = static_cast<std::uint32_t>(sets.effective >> (32 * i));
        data[i].permitted = static_cast<std::uint32_t>(sets.permitted >> (32 * i));
        data[i].inheritable = static_cast<std::uint32_t>(sets.inheritable >> (32 * i));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

constexpr std::uint64_t rawSockets = std::uint64_t{1} << CAP_NET_RAW;

} // namespace

bool keepOnlyRawSockets() {
    Sets sets;
    if (!read(sets))
        return false;
    // Nothing we start (we start nothing) may gain privileges, and no ambient capability
    // outlives this.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        return false;
    const std::uint64_t keep = sets.permitted & rawSockets;
    return write({keep, keep, 0});
}

bool dropAll() {
    // A setuid-root install (where the file system holds no capabilities) runs us as root:
    // back to the user who started us, for good. Without CAP_SETUID this is still allowed,
    // since the real ids are among the process's own.
    const gid_t gid = getgid();
    const uid_t uid = getuid();
    if (getegid() != gid && setresgid(gid, gid, gid) != 0)
        return false;
    if (geteuid() != uid && setresuid(uid, uid, uid) != 0)
        return false;
    if (!write({}))
        return false;
    Sets left;
    return read(left) && left.effective == 0 && left.permitted == 0 && left.inheritable == 0;
}

} // namespace privileges
