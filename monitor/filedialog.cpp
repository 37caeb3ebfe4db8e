#include "monitor/filedialog.h"

#include "monitor/inputhold.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QList>
#include <QPixmapCache>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QWidget>
#include <QWindow>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <optional>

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

// The chooser: $ZOLPING_FILE_CHOOSER when set, else libexec/zolping/zolping-filechooser above
// the program's folder.
QString chooserPath() {
    const QString chosen = qEnvironmentVariable("ZOLPING_FILE_CHOOSER");
    if (!chosen.isEmpty())
        return chosen;
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/../libexec/zolping/zolping-filechooser");
}

// The answer of the chooser, or nothing when it failed (said on standard error): it did not
// start, ended otherwise than with status 0, or wrote anything but one absolute path in UTF-8
// ended by a NUL byte (or nothing, for a cancel).
std::optional<QString> askChooser(const QString &chooser, QWidget *parent, const QString &caption,
                                  const QString &start, const QString &filter, bool saving) {
    QStringList arguments{saving ? QStringLiteral("--save") : QStringLiteral("--open"),
                          QStringLiteral("--caption=") + caption,
                          QStringLiteral("--start=") + start, QStringLiteral("--filter=") + filter};
    if (QWidget *window = parent ? parent->window() : nullptr) {
        arguments << QStringLiteral("--parent=") + QString::number(window->winId());
        if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            arguments << QStringLiteral("--above");
    }
    const auto failed = [&chooser](const QString &why) -> std::optional<QString> {
        std::fprintf(stderr, "zolping: the file chooser %s %s; using the dialog built in\n",
                     qPrintable(chooser), qPrintable(why));
        return std::nullopt;
    };

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // On our X display, whatever the session prefers: the window id it is given is an X11 one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    {
        const InputHold hold;
        process.start(chooser, arguments, QIODevice::ReadOnly);
        if (process.state() != QProcess::NotRunning)
            loop.exec();
    }
    if (process.error() == QProcess::FailedToStart)
        return failed(QStringLiteral("did not start (%1)").arg(process.errorString()));
    if (process.state() != QProcess::NotRunning) { // the program is quitting
        process.kill();
        process.waitForFinished();
        return QString();
    }
    if (parent) // the keyboard back where it was, as after a dialog of our own
        parent->window()->activateWindow();
    if (process.exitStatus() != QProcess::NormalExit)
        return failed(QStringLiteral("crashed"));
    if (process.exitCode() != 0)
        return failed(QStringLiteral("ended with status %1").arg(process.exitCode()));
    QByteArray answer = process.readAllStandardOutput();
    if (answer.isEmpty())
        return QString();
    if (!answer.endsWith('\0') || answer.count('\0') != 1)
        return failed(QStringLiteral("gave no file name"));
    answer.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = utf8(answer);
    if (utf8.hasError() || !QDir::isAbsolutePath(path))
        return failed(QStringLiteral("gave no file name"));
    return path;
}

// On X11 the chooser, in a process of its own, so that the memory the dialog takes goes with
// it; elsewhere, or when it fails, the dialog in this process.
QString chooseFileName(QWidget *parent, const QString &caption, const QString &start,
                       const QString &filter, QFileDialog::AcceptMode mode) {
    const QString chooser = chooserPath();
    if (QGuiApplication::platformName() == u"xcb" && QFileInfo(chooser).isExecutable()) {
        if (const auto answer = askChooser(chooser, parent, caption, start, filter,
                                           mode == QFileDialog::AcceptSave))
            return *answer;
    }
    return askFileName(parent, caption, start, filter, mode);
}

} // namespace

QString FileDialog::saveFileName(QWidget *parent, const QString &caption,
                                 const QString &suggestedName, const QString &filter) {
    if (!queuedNames().isEmpty())
        return queuedNames().takeFirst();
    return chooseFileName(parent, caption, startFolder() + u'/' + suggestedName, filter,
                          QFileDialog::AcceptSave);
}

QString FileDialog::openFileName(QWidget *parent, const QString &caption, const QString &filter) {
    if (!queuedNames().isEmpty())
        return queuedNames().takeFirst();
    return chooseFileName(parent, caption, startFolder(), filter, QFileDialog::AcceptOpen);
}

void FileDialog::setNextFileName(const QString &fileName) {
    queuedNames().append(fileName);
}
