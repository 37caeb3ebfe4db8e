#include "hosts/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the kernel follows in one path (MAXSYMLINKS).
constexpr int maxLinks = 40;

// What a save writes through. The file is unbuffered, so a buffer that fails to reach the file
// at the end (the disk filled up) cannot go unnoticed. And the rest of a write that took only
// part of its bytes is written again, so that a full disk is reported by its cause (ENOSPC
// comes with the next write) instead of a short count.
class SaveWriter : public QIODevice {
public:
    explicit SaveWriter(QFileDevice &file) : m_file(file) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override {
        for (qint64 done = 0; done < size;) {
            const qint64 written = m_file.write(data + done, size - done);
            if (written <= 0) {
                setErrorString(m_file.errorString());
                return -1;
            }
            done += written;
        }
        return size;
    }

private:
    QFileDevice &m_file;
};

std::runtime_error failure(const QString &path, const QString &reason) {
    return std::runtime_error(QStringLiteral("Cannot write %1: %2")
                                  .arg(QDir::toNativeSeparators(path), reason)
                                  .toStdString());
}

QString folderOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Whether the kernel's fs.protected_symlinks would refuse to follow the link `link` in `folder`
// for this user: a link in a sticky folder that everyone may write to (/tmp) is followed only
// by its owner, or when the folder's owner made it. Anyone can put a link there, pointing at a
// file of the user's that a save would then replace.
bool isProtectedLink(const QString &folder, const struct stat &link) {
    struct stat folderStatus {};
    if (::stat(QFile::encodeName(folder).constData(), &folderStatus) != 0)
        return false;
    const bool shared = (folderStatus.st_mode & S_ISVTX) && (folderStatus.st_mode & S_IWOTH);
    return shared && link.st_uid != ::geteuid() && link.st_uid != folderStatus.st_uid;
}

// The file a save of `path` replaces: `path`, or where its links lead, as writing through them
// would. Throws for a link the kernel would not follow in its place.
QString resolvedTarget(const QString &path) {
    QString current = path;
    for (int links = 0; links <= maxLinks; ++links) {
        const QByteArray encoded = QFile::encodeName(current);
        struct stat status {};
        if (::lstat(encoded.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current; // a new file, or one whose trouble the save itself reports
        const QString folder = folderOf(current);
        if (isProtectedLink(folder, status))
            throw failure(path, QStringLiteral("it is a link that another user made in a folder "
                                               "open to everyone; save under another name"));
        QByteArray target(PATH_MAX, '\0');
        const ssize_t size = ::readlink(encoded.constData(), target.data(), target.size());
        if (size < 0 || size >= target.size())
            throw failure(path, qt_error_string(size < 0 ? errno : ENAMETOOLONG));
        target.truncate(size);
        const QString next = QFile::decodeName(target);
        current = next.startsWith(u'/') ? next : folder + u'/' + next;
    }
    throw failure(path, qt_error_string(ELOOP));
}

// A new file beside `target` with a short name of its own: a name made from the target's could
// pass the 255 bytes a name may have.
int createTemporary(const QString &folder, QString &name) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString random;
        for (int i = 0; i < 8; ++i)
            random += QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]);
        name = folder + QStringLiteral("/.zolping-") + random;
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1; // errno is EEXIST
}

} // namespace

void saveFileAtomically(const QString &path, const std::function<void(QIODevice &)> &write) {
    if (path.isEmpty())
        throw std::runtime_error("Cannot write a file without a name");
    const QString target = resolvedTarget(path);
    struct stat existing {};
    const bool exists = ::stat(QFile::encodeName(target).constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw failure(path, QStringLiteral("it is a folder"));
    // Replacing would work in a folder the user may write to, but a file kept from writing is
    // left as it is.
    if (exists && ::access(QFile::encodeName(target).constData(), W_OK) != 0)
        throw failure(path, qt_error_string(errno));

    QString temporary;
    const int fd = createTemporary(folderOf(target), temporary);
    if (fd < 0)
        throw failure(path, qt_error_string(errno));
    auto removeTemporary =
        qScopeGuard([&temporary] { ::unlink(QFile::encodeName(temporary).constData()); });
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw failure(path, file.errorString());
    }
    // The file it replaces keeps its permissions, as a save in an editor does.
    if (exists)
        ::fchmod(fd, existing.st_mode & 07777);
    try {
        SaveWriter writer(file);
        write(writer);
    } catch (const std::exception &error) {
        throw failure(path, QString::fromUtf8(error.what()));
    }
    // Some filesystems (NFS, quotas) report a failed write only when the data is pushed to the
    // disk.
    if (::fsync(fd) != 0)
        throw failure(path, qt_error_string(errno));
    file.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) !=
        0)
        throw failure(path, qt_error_string(errno));
    removeTemporary.dismiss();
}
