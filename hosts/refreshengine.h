#pragma once
// The refresh: a pass over the host list's addresses every interval, one echo after another on
// this thread, each answer recorded into the host list. Whatever shows the list follows the
// host list's signals; the window only drives this (pause, settings) and names its parts.

#include <QObject>

#include <functional>

class HostList;
class QTimer;
class TICMP;
class TPing;

class RefreshEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultIntervalMs = 6000;
    static constexpr int defaultEchoTimeoutMs = 2000;
    static constexpr int echoDataSize = 56;

    // Starts the timer at once. Throws TICMPException when the echo service cannot be had.
    explicit RefreshEngine(HostList &hosts, QObject *parent = nullptr);
    ~RefreshEngine() override;

    // The timer and the echo client a pass uses, for those who name them.
    QTimer *timer() const { return m_timer; }
    TPing *pinger() const { return m_pinger; }

    int intervalMs() const;
    // From the next pass on; a running timer starts its wait over.
    void setIntervalMs(int ms);
    int echoTimeoutMs() const;
    void setEchoTimeoutMs(int ms);

    // A paused refresh runs no pass until resumed; a pass may still be run by hand.
    void setPaused(bool paused);
    bool isPaused() const;

    // Each pass runs inside `guard` (the window's handler guard), which calls what it is given.
    using Guard = std::function<void(const std::function<void()> &)>;
    void setGuard(Guard guard) { m_guard = std::move(guard); }

    // One pass over the addresses as listed now, in order, duplicates included.
    void runPass();
    // Records the echo `sender` just made into the host list (an add's echo too).
    void recordEcho(TICMP *sender, int replies);

signals:
    void passStarted();
    void passFinished();

private:
    HostList &m_hosts;
    QTimer *m_timer;
    TPing *m_pinger;
    Guard m_guard;
};
