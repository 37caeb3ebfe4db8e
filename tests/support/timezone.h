#pragma once
// A test in a time zone of its own, so that a time shown in UTC where local time is meant
// cannot pass for it. Zones are POSIX rules ("<+0530>-5:30"): no zone files needed. The zone
// the test ran in comes back when the object goes.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QByteArray &zone)
        : m_saved(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ")) {
        set(zone);
    }
    ~ScopedTimeZone() {
        if (m_wasSet)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

    // Moves the process to `zone`, for as long as this object lives.
    static void set(const QByteArray &zone) {
        qputenv("TZ", zone);
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_wasSet;
};
