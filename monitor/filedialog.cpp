#include "monitor/filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QList>
#include <QPixmapCache>
#include <QStandardPaths>

#include <malloc.h>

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

// One dialog, gone when it closes: the file system model, its watcher thread and the icons it
// loaded (megabytes in a folder of many files) are freed, the pixmaps drawn for its icons let
// go (whatever the window shows is drawn again on demand), and the freed heap is handed back to
// the system, where it would otherwise stay with the program as long as it runs.
QString askFileName(QWidget *parent, const QString &caption, const QString &start,
                    const QString &filter, QFileDialog::AcceptMode mode) {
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
