#include "store/hostsreadahead.h"

#include "store/registry.h"

#include <QScopeGuard>

HostsReadAhead::HostsReadAhead(const QString &storeFilePath) : m_filePath(storeFilePath) {
    m_hosts = std::async(std::launch::async, [filePath = m_filePath] {
        // This thread's connection goes with the read; the window keeps its own.
        const auto closeConnection = qScopeGuard([] { Registry::closeFiles(); });
        return Store(filePath).loadRecordedHosts();
    });
}

HostsReadAhead::~HostsReadAhead() {
    if (m_hosts.valid())
        m_hosts.wait();
}

QList<DatedHost> HostsReadAhead::take() {
    return m_hosts.get();
}
