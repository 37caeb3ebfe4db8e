#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

namespace {

// A running copy accepts at once, even while its window is busy: the kernel queues the
// connection. These bound only a copy that is wedged.
constexpr int connectTimeoutMs = 3000;
constexpr int lockTimeoutMs = 10000;
// Out of descriptors, a waiting connection is taken again after this long.
constexpr int acceptRetryMs = 250;
// Launchers' ids are far shorter; this bounds what a connection may make us keep.
constexpr qsizetype maxStartupIdSize = 256;

// The hand-over without its line end: the start-up id follows it after a space.
constexpr QByteArrayView handOverWords = SingleInstance::handOverMessage.chopped(1);

// An id that travels as one word and goes into a start-up message unquoted.
bool isStartupId(QByteArrayView id) {
    if (id.size() > maxStartupIdSize)
        return false;
    for (const char c : id) {
        if (c <= ' ' || c > '~' || c == '"' || c == '\\')
            return false;
    }
    return true;
}

// What a connection has sent so far.
enum class Heard { Partial, HandOver, Other };

Heard hear(const QByteArray &received, QByteArray *startupId) {
    const qsizetype end = received.indexOf('\n');
    const QByteArrayView line = QByteArrayView(received).first(end < 0 ? received.size() : end);
    const qsizetype common = std::min(line.size(), handOverWords.size());
    if (line.first(common) != handOverWords.first(common))
        return Heard::Other;
    QByteArrayView id;
    if (line.size() > handOverWords.size()) {
        if (line[handOverWords.size()] != ' ')
            return Heard::Other;
        id = line.sliced(handOverWords.size() + 1);
        if (!isStartupId(id) || (end >= 0 && id.isEmpty()))
            return Heard::Other;
    }
    if (end < 0)
        return Heard::Partial;
    *startupId = id.toByteArray();
    return Heard::HandOver;
}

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

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The address of a local socket at `path`; nullopt when the path is too long for one.
std::optional<sockaddr_un> localAddress(const QByteArray &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), path.size());
    return address;
}

// A descriptor of a socket, closed with the object.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() { close(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    int fd() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // How long a blocking connect or send may wait (0 would be for ever, hence at least 1 ms).
    bool setSendTimeout(qint64 ms) const {
        ms = std::max<qint64>(ms, 1);
        const timeval timeout{time_t(ms / 1000), suseconds_t(ms % 1000 * 1000)};
        return ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
    }

private:
    int m_fd;
};

// The most a connection may make us keep: the message with the longest start-up id.
constexpr qsizetype maxMessageSize = SingleInstance::handOverMessage.size() + 1 + maxStartupIdSize;

// A connection the first copy took: it hears one message, answers a hand-over and hangs up,
// whatever was sent after it.
class Connection : public QObject {
public:
    using HandedOver = std::function<void(const QByteArray &startupId)>;

    Connection(int fd, HandedOver handedOver, QObject *parent)
        : QObject(parent), m_socket(fd), m_handedOver(std::move(handedOver)),
          m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this)) {
        connect(m_notifier, &QSocketNotifier::activated, this, &Connection::read);
        // A connection that says nothing would hold a descriptor for good.
        QTimer::singleShot(SingleInstance::idleTimeoutMs, this, &Connection::hangUp);
        read(); // it may have sent before we took it
    }

private:
    void read() {
        bool ended = false; // the other end is gone, or the socket failed
        while (m_received.size() < maxMessageSize) {
            char buffer[maxMessageSize];
            const ssize_t got =
                ::recv(m_socket.fd(), buffer, size_t(maxMessageSize - m_received.size()), 0);
            if (got > 0) {
                m_received.append(buffer, got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        QByteArray startupId;
        const Heard heard = hear(m_received, &startupId);
        if (heard == Heard::Partial && !ended)
            return; // the rest is on its way
        if (heard != Heard::HandOver) {
            hangUp();
            return;
        }
        // A short answer on a connection that has sent little: the socket's buffer takes it.
        (void)::send(m_socket.fd(), SingleInstance::answer.data(),
                     size_t(SingleInstance::answer.size()), MSG_NOSIGNAL);
        const HandedOver handedOver = m_handedOver;
        hangUp();
        handedOver(startupId); // last: what it sets off may end this connection's owner
    }

    void hangUp() {
        m_notifier->setEnabled(false);
        m_socket.close();
        deleteLater();
    }

    Socket m_socket;
    HandedOver m_handedOver;
    QByteArray m_received;
    QSocketNotifier *m_notifier;
};

} // namespace

// An advisory lock on a file of the runtime folder, released by the kernel when its holder
// ends however it ends: a crashed copy's lock never blocks. It guards a running process, not
// data, so nothing is synced to the disk (QLockFile's write and fdatasync cost milliseconds
// on ext4 at every start). The file is never removed, so every holder locks the same inode.
class FileLock {
public:
    explicit FileLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR)) {}
    ~FileLock() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Waits for the lock at most `timeoutMs`; false when it stays held or the file cannot be
    // opened. flock has no time-out of its own, hence short naps.
    bool tryLock(int timeoutMs) {
        if (m_fd < 0)
            return false;
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (deadline.hasExpired())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Names the holder for a start that cannot reach it; without it, that start names none.
    bool writePid() {
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
        return ::ftruncate(m_fd, 0) == 0 &&
               ::pwrite(m_fd, pid.constData(), size_t(pid.size()), 0) == ssize_t(pid.size());
    }

    // The pid written by the copy holding the lock at `path`, or 0 when none holds it.
    static qint64 holderPid(const QString &path) {
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return 0;
        qint64 pid = 0;
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            char text[32] = {};
            const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
            if (got > 0)
                pid = QByteArray(text, int(got)).trimmed().toLongLong();
        }
        ::close(fd);
        return pid;
    }

private:
    int m_fd;
};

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

SingleInstance::~SingleInstance() {
    stop();
}

QByteArray SingleInstance::startupIdOfThisStart() {
    for (const char *name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        const QByteArray id = qgetenv(name);
        if (!id.isEmpty())
            return isStartupId(id) ? id : QByteArray();
    }
    return {};
}

SingleInstance::Role SingleInstance::claim(const QByteArray &startupId) {
    if (m_socketPath.isEmpty())
        return Role::Alone;
    // Asking and then listening must be one step, or two starts at once could both find no
    // answer and both listen. A lock left by a copy that died is taken over (its process is
    // gone).
    const QString lockPath = m_socketPath + QStringLiteral(".lock");
    FileLock lock(lockPath);
    if (!lock.tryLock(lockTimeoutMs)) {
        warn(QStringLiteral("%1 stays locked: starting without looking for a running copy.")
                 .arg(lockPath));
        return Role::Alone;
    }
    const QString runningLock = m_socketPath + QStringLiteral(".running");
    switch (handOver(isStartupId(startupId) ? startupId : QByteArray())) {
    case Reply::Answered:
        return Role::HandedOver;
    case Reply::Silent:
        m_runningPid = FileLock::holderPid(runningLock);
        return Role::NotAnswering;
    case Reply::NoCopy:
        break;
    }
    if (!listen())
        return Role::Alone;
    // Held as long as we answer, so that a start we cannot answer can name us. Only the lock
    // of a process that is gone is stale: a first copy may run for weeks.
    m_running = std::make_unique<FileLock>(runningLock);
    if (m_running->tryLock(0))
        m_running->writePid();
    else
        m_running.reset();
    return Role::First;
}

SingleInstance::Reply SingleInstance::handOver(const QByteArray &startupId) {
    const std::optional<sockaddr_un> address = localAddress(QFile::encodeName(m_socketPath));
    if (!address)
        return Reply::NoCopy; // nobody can listen there; listen() says so
    const Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.isValid()) {
        warn(QStringLiteral("cannot look for the running copy (%1).").arg(systemError()));
        return Reply::NoCopy;
    }
    // A blocking connect waits, at most this long, while a copy's queue of connections is
    // full, and returns EAGAIN if it stays full.
    const QDeadlineTimer connectDeadline(connectTimeoutMs);
    for (;;) {
        if (!socket.setSendTimeout(connectDeadline.remainingTime()))
            return Reply::NoCopy;
        if (::connect(socket.fd(), reinterpret_cast<const sockaddr *>(&*address),
                      sizeof *address) == 0)
            break;
        if (errno == EINTR && !connectDeadline.hasExpired())
            continue;
        // Refused or missing: no copy is running. A copy whose queue is full takes nothing.
        // Anything else is said, and this start goes on as the first.
        if (errno == EAGAIN || errno == EINTR)
            return Reply::Silent;
        if (errno != ECONNREFUSED && errno != ENOENT)
            warn(QStringLiteral("the running copy does not answer on %1 (%2).")
                     .arg(m_socketPath, systemError()));
        return Reply::NoCopy;
    }
    QByteArray message = handOverWords.toByteArray();
    if (!startupId.isEmpty())
        message += ' ' + startupId;
    message += '\n';
    // The message fits in the socket's buffer; a copy gone meanwhile shows in the answer.
    socket.setSendTimeout(answerTimeoutMs);
    (void)::send(socket.fd(), message.constData(), size_t(message.size()), MSG_NOSIGNAL);
    const QDeadlineTimer deadline(answerTimeoutMs);
    QByteArray received;
    while (!received.contains('\n')) {
        pollfd ready{socket.fd(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(deadline.remainingTime()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char buffer[256];
        const ssize_t got = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received.append(buffer, got);
    }
    return received.startsWith(answer) ? Reply::Answered : Reply::Silent;
}

bool SingleInstance::listen() {
    const QByteArray path = QFile::encodeName(m_socketPath);
    const std::optional<sockaddr_un> address = localAddress(path);
    if (!address) {
        warn(QStringLiteral("the path %1 is too long for a socket: another start will open "
                            "another window.")
                 .arg(m_socketPath));
        return false;
    }
    // Our own listening socket rather than QLocalServer's, which closes itself (and removes
    // its file) when taking a connection fails, as it does out of descriptors.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Nobody answered: a socket file still there is a crashed copy's.
    ::unlink(path.constData());
    // The runtime folder is private already; the socket is the user's alone all the same.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0 ||
        ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        warn(QStringLiteral("cannot listen on %1 (%2): another start will open another window.")
                 .arg(m_socketPath, systemError()));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_listener = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listener, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::stop() {
    if (m_listenFd < 0)
        return;
    delete m_listener;
    m_listener = nullptr;
    ::close(m_listenFd);
    m_listenFd = -1;
    ::unlink(QFile::encodeName(m_socketPath).constData());
    m_running.reset();
}

void SingleInstance::acceptConnections() {
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            take(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors (or memory): the connection waits in the queue while idle ones
        // time out. Look again a little later rather than spin; the socket stays ours.
        m_listener->setEnabled(false);
        QTimer::singleShot(acceptRetryMs, m_listener,
                           [listener = m_listener] { listener->setEnabled(true); });
        return;
    }
}

void SingleInstance::take(int fd) {
    new Connection(
        fd, [this](const QByteArray &startupId) { emit activationRequested(startupId); }, this);
}
