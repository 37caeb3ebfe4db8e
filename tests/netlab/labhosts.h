#pragma once
// The test hosts that tests/netlab/lab.sh sets up. Keep the two in step.

#include <QProcess>
#include <QString>
#include <QtGlobal>

namespace lab {

inline const char *const Fast = "198.18.0.10";      // the kernel answers: a few µs
inline const char *const Slow = "198.18.0.11";      // answers after 25 ms
inline const char *const Silent = "198.18.0.12";    // never answers
inline const char *const Bogus = "198.18.0.13";     // wrong answers at 10 ms, the real one at 30 ms
inline const char *const BogusAlt = "198.18.0.113"; // Bogus's second address
inline const char *const Twice = "198.18.0.14";     // answers twice (5 ms)
inline const char *const Late = "198.18.0.15";      // answers after 300 ms
inline const char *const Flaky = "198.18.0.16";     // answers until a test says otherwise
inline const char *const Flaky2 = "198.18.0.17";    // the same, for a second test program
inline const char *const Unreachable = "198.18.9.9"; // the router answers "host unreachable"
// The same through a router of its own, for the window's tests (see lab.sh).
inline const char *const UnreachableForWindow = "198.18.8.8";
inline const char *const Router = "198.18.0.254";
// A name server that never answers (port 53); lookups reach it only through a resolv.conf
// that names it.
inline const char *const DeafDns = "198.18.0.53";
// Reached through a router that sends a redirect; one target per socket kind's run.
inline const char *const RedirectedRaw = "198.18.0.20";
inline const char *const RedirectedDgram = "198.18.0.21";
// Behind a link of NarrowMtu bytes; one target per socket kind's run for a first large echo,
// and one for echoes with "don't fragment".
inline const char *const NarrowRaw = "198.18.10.2";
inline const char *const NarrowDgram = "198.18.10.3";
inline const char *const NarrowDontFragment = "198.18.10.4";
inline constexpr int NarrowMtu = 1000;

inline constexpr int SlowDelayMs = 25;
inline constexpr int LateDelayMs = 300;
inline constexpr int BogusDelayMs = 30;
inline constexpr int TwiceDelayMs = 5;

// Names from the lab's hosts file.
inline const char *const FastName = "fast.lab";
inline const char *const SlowName = "slow.lab";
inline const char *const V6OnlyName = "v6only.lab"; // has only an IPv6 address
inline const char *const IdnName = "fäst.lab";      // Fast, listed in its ACE form
inline const char *const UnknownName = "nosuchhost.lab";
// Slow's address, until a test moves it: no other test may look it up.
inline const char *const MovingName = "moving.lab";

// Switches the kernel echo of test host `host` ("flaky", "flaky2") off or on.
inline bool SetAnswering(const char *host, bool answering) {
    return QProcess::execute("ip", {"netns", "exec", host, "sysctl", "-qw",
                                    answering ? "net.ipv4.icmp_echo_ignore_all=0"
                                              : "net.ipv4.icmp_echo_ignore_all=1"}) == 0;
}

inline bool Active() {
    return qEnvironmentVariableIsSet("ZOLPING_LAB");
}

} // namespace lab
