// zolping-filechooser: one open or save dialog for the program, on the program's behalf.
//
//   zolping-filechooser --open|--save [--caption=TEXT] [--start=PATH] [--filter=FILTERS]
//                       [--parent=X11-WINDOW-ID] [--above]
//
// FILTERS are Qt's name filters separated by ";;". The dialog is transient for and modal to the
// window PARENT, and stays on top with --above (for a parent that does). The chosen path goes
// to standard output as UTF-8 followed by a NUL byte (a file name may hold a newline); nothing
// on cancel. Exit status 0, or 2 for bad arguments with a line on standard error.

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileDialog>
#include <QWindow>

#include <cstdio>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int badArguments(const QString &why) {
    std::fprintf(stderr, "zolping-filechooser: %s\n", qPrintable(why));
    return 2;
}

} // namespace

int main(int argc, char *argv[]) {
    // A dialog left over by a program that is gone would answer no one.
    const pid_t caller = getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != caller)
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zolping"));
    QApplication::setDesktopFileName(QStringLiteral("zolping"));

    QCommandLineParser parser;
    const QCommandLineOption open(QStringLiteral("open"));
    const QCommandLineOption save(QStringLiteral("save"));
    const QCommandLineOption caption(QStringLiteral("caption"), {}, QStringLiteral("text"));
    const QCommandLineOption start(QStringLiteral("start"), {}, QStringLiteral("path"));
    const QCommandLineOption filter(QStringLiteral("filter"), {}, QStringLiteral("filters"));
    const QCommandLineOption parent(QStringLiteral("parent"), {}, QStringLiteral("window"));
    const QCommandLineOption above(QStringLiteral("above"));
    parser.addOptions({open, save, caption, start, filter, parent, above});
    if (!parser.parse(QApplication::arguments()))
        return badArguments(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return badArguments(QStringLiteral("unexpected argument '%1'")
                                .arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(open) == parser.isSet(save))
        return badArguments(QStringLiteral("give one of --open and --save"));
    WId parentId = 0;
    if (parser.isSet(parent)) {
        bool ok = false;
        parentId = parser.value(parent).toULongLong(&ok);
        if (!ok || parentId == 0)
            return badArguments(
                QStringLiteral("'%1' is not a window id").arg(parser.value(parent)));
    }

    const bool saving = parser.isSet(save);
    QFileDialog dialog(nullptr, parser.value(caption), parser.value(start), parser.value(filter));
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (parser.isSet(above))
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (parentId != 0) {
        // The caller's window, as a foreign window: the window manager keeps the dialog above it
        // and marks it modal to it.
        if (QWindow *callerWindow = QWindow::fromWinId(parentId)) {
            dialog.winId();
            dialog.windowHandle()->setTransientParent(callerWindow);
            dialog.setWindowModality(Qt::WindowModal);
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 0;
    const QByteArray answer = dialog.selectedFiles().constFirst().toUtf8() + '\0';
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(answer) != answer.size() ||
        !out.flush())
        return 1;
    return 0;
}
