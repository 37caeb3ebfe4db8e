#include "monitor/filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QList>
#include <QStandardPaths>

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

} // namespace

QString FileDialog::saveFileName(QWidget *parent, const QString &caption,
                                 const QString &suggestedName, const QString &filter) {
    if (!queuedNames().isEmpty())
        return queuedNames().takeFirst();
    return QFileDialog::getSaveFileName(parent, caption, startFolder() + u'/' + suggestedName,
                                        filter);
}

QString FileDialog::openFileName(QWidget *parent, const QString &caption, const QString &filter) {
    if (!queuedNames().isEmpty())
        return queuedNames().takeFirst();
    return QFileDialog::getOpenFileName(parent, caption, startFolder(), filter);
}

void FileDialog::setNextFileName(const QString &fileName) {
    queuedNames().append(fileName);
}
