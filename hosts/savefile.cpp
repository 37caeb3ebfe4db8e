#include "hosts/savefile.h"

#include <QDir>
#include <QSaveFile>

#include <cerrno>
#include <stdexcept>

#include <unistd.h>

namespace {

// What a save writes through. The file is unbuffered: QSaveFile::commit() overlooks a buffer
// that fails to reach the file at the end (the disk filled up) and puts the cut file in place.
// And the rest of a write that took only part of its bytes is written again, so that a full
// disk is reported by its cause (ENOSPC comes with the next write) instead of a short count.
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

} // namespace

void saveFileAtomically(const QString &path, const std::function<void(QIODevice &)> &write) {
    const auto failure = [&path](const QString &reason) {
        return std::runtime_error(QStringLiteral("Cannot write %1: %2")
                                      .arg(QDir::toNativeSeparators(path), reason)
                                      .toStdString());
    };
    // QSaveFile would open a nameless temporary file in the current folder and fail only at
    // the end.
    if (path.isEmpty())
        throw std::runtime_error("Cannot write a file without a name");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failure(file.errorString());
    try {
        SaveWriter writer(file);
        write(writer);
    } catch (const std::exception &error) {
        file.cancelWriting(); // the temporary file goes with `file`; the old file stays
        throw failure(QString::fromUtf8(error.what()));
    }
    // Some filesystems (NFS, quotas) report a failed write only when the data is pushed to the
    // disk, which commit() does without looking at the outcome.
    if (::fsync(file.handle()) != 0) {
        const QString reason = qt_error_string(errno);
        file.cancelWriting();
        throw failure(reason);
    }
    if (!file.commit())
        throw failure(file.errorString());
}
