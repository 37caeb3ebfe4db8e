#pragma once
// The recorded hosts, read on a thread of their own from the moment this is made: at start-up
// the window is built meanwhile, and a store of thousands of hosts is ready when the lists are.
// The read uses a connection of its own (the registry's are per thread), closed once it is done.

#include "store/store.h"

#include <future>

class HostsReadAhead {
public:
    explicit HostsReadAhead(const QString &storeFilePath);
    // Waits for a read that was never taken.
    ~HostsReadAhead();
    HostsReadAhead(const HostsReadAhead &) = delete;
    HostsReadAhead &operator=(const HostsReadAhead &) = delete;

    QString filePath() const { return m_filePath; }
    // What Store(filePath()).loadRecordedHosts() gives, or throws; once.
    QList<DatedHost> take();

private:
    QString m_filePath;
    std::future<QList<DatedHost>> m_hosts;
};
