#include "app/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <cstdio>

namespace {

// A running copy accepts at once, even while its window is busy: the kernel queues the
// connection. These bound only a copy that is wedged.
constexpr int connectTimeoutMs = 3000;
constexpr int lockTimeoutMs = 10000;

// The folder as every start spells it, also before it exists (the store makes it on the first
// start): its nearest existing ancestor with links resolved, and the rest as given.
QString canonicalFolder(const QString &folder) {
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        rest = info.fileName() + (rest.isEmpty() ? QString() : u'/' + rest);
        existing = info.path();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return rest.isEmpty() ? canonical : QDir(canonical).filePath(rest);
}

void warn(const QString &text) {
    std::fprintf(stderr, "zolping: %s\n", qPrintable(text));
}

} // namespace

SingleInstance::SingleInstance(const QString &configFolder, QObject *parent) : QObject(parent) {
    // Qt checks that the runtime folder is the user's own and private, and falls back to one
    // under /tmp that is, when XDG_RUNTIME_DIR is unset or unfit.
    if (configFolder.isEmpty())
        return;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        warn(QStringLiteral("no private runtime folder (XDG_RUNTIME_DIR): another start will "
                            "open another window."));
        return;
    }
    // A short name: a socket's path has room for about a hundred bytes only.
    const QByteArray hash =
        QCryptographicHash::hash(canonicalFolder(configFolder).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    m_socketPath = runtime + QStringLiteral("/zolping-") + QString::fromLatin1(hash);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim() {
    if (m_socketPath.isEmpty())
        return Role::Alone;
    // Asking and then listening must be one step, or two starts at once could both find no
    // answer and both listen. A lock left by a copy that died is taken over (its process is
    // gone).
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(lockTimeoutMs)) {
        warn(QStringLiteral("%1 stays locked: starting without looking for a running copy.")
                 .arg(lock.fileName()));
        return Role::Alone;
    }
    if (handOver())
        return Role::HandedOver;

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered: a socket file still there is a crashed copy's.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        warn(QStringLiteral("cannot listen on %1 (%2): another start will open another window.")
                 .arg(m_socketPath, m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return Role::Alone;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::takeConnections);
    return Role::First;
}

bool SingleInstance::handOver() {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(connectTimeoutMs)) {
        // Refused or missing: no copy is running. Anything else (a wedged copy) is said, and
        // this start goes on as the first.
        if (socket.error() != QLocalSocket::ConnectionRefusedError &&
            socket.error() != QLocalSocket::ServerNotFoundError)
            warn(QStringLiteral("the running copy does not answer on %1 (%2).")
                     .arg(m_socketPath, socket.errorString()));
        return false;
    }
    socket.write(handOverMessage.data(), handOverMessage.size());
    const bool sent = socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(connectTimeoutMs);
    return sent;
}

void SingleInstance::stop() {
    delete m_server; // closes it and removes the socket file
    m_server = nullptr;
}

void SingleInstance::takeConnections() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        readFrom(socket); // it may have sent before we took it
    }
}

void SingleInstance::readFrom(QLocalSocket *socket) {
    const QByteArray received = socket->peek(handOverMessage.size());
    const bool ours = handOverMessage.startsWith(received);
    if (ours && received.size() < handOverMessage.size())
        return; // the rest is on its way
    // One message a connection; whatever else comes is not listened to.
    socket->abort();
    socket->deleteLater();
    if (ours)
        emit activationRequested();
}
