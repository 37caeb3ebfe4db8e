#include "monitor/filedialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QList>
#include <QPixmapCache>
#include <QStandardPaths>

#include <malloc.h>
#include <sys/mman.h>

#include <memory>

namespace {

QList<QString> &queuedNames() {
    static QList<QString> names;
    return names;
}

// Where a dialog opens: the user's documents, else their home.
QString startFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

// The dialog's name filters are the program's first regular expressions; Qt compiles each one
// to machine code when it may, which brings half a megabyte of the compiler's code in for a
// few short patterns matched against one folder. They are matched as they are written instead.
// (The choice is Qt's, made once for the process at its first pattern; a user's setting wins.)
void matchFiltersUncompiled() {
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
}

// The file type database Qt maps to name the files' types: read again from the file when next
// needed, so its pages need not stay with the program. Only read-only mappings: nothing of
// them can be lost.
void dropMimeCachePages() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // "start-end perms offset dev inode path"
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields[5].endsWith("/mime/mime.cache") ||
            !fields[1].startsWith("r-"))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool startOk = false, endOk = false;
        const quintptr start = range.value(0).toULongLong(&startOk, 16);
        const quintptr end = range.value(1).toULongLong(&endOk, 16);
        if (startOk && endOk && end > start)
            ::madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
    }
}

// One dialog, gone when it closes: the file system model, its watcher thread and the icons it
// loaded (megabytes in a folder of many files) are freed, the file type database's pages and
// the pixmaps drawn for its icons let go (whatever the window shows is drawn again on demand),
// and the freed heap is handed back to the system, where it would otherwise stay with the
// program as long as it runs.
QString askFileName(QWidget *parent, const QString &caption, const QString &start,
                    const QString &filter, QFileDialog::AcceptMode mode) {
    matchFiltersUncompiled();
    QString chosen;
    {
        const auto dialog = std::make_unique<QFileDialog>(parent, caption, start, filter);
        dialog->setAcceptMode(mode);
        dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                            : QFileDialog::ExistingFile);
        if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            chosen = dialog->selectedFiles().constFirst();
    }
    QPixmapCache::clear();
    dropMimeCachePages();
    ::malloc_trim(0);
    return chosen;
}

} // namespace

QString FileDialog::saveFileName(QWidget *parent, const QString &caption,
                                 const QString &suggestedName, const QString &filter) {
    if (!queuedNames().isEmpty())
        return queuedNames().takeFirst();
    return askFileName(parent, caption, startFolder() + u'/' + suggestedName, filter,
                       QFileDialog::AcceptSave);
}

QString FileDialog::openFileName(QWidget *parent, const QString &caption, const QString &filter) {
    if (!queuedNames().isEmpty())
        return queuedNames().takeFirst();
    return askFileName(parent, caption, startFolder(), filter, QFileDialog::AcceptOpen);
}

void FileDialog::setNextFileName(const QString &fileName) {
    queuedNames().append(fileName);
}
