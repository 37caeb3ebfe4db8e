/*
 * Shows real modal QMessageBoxes unless a test has queued answers. While answers are queued, each
 * show call takes the oldest one, logs what was asked for and shows nothing. takeAnswered hands
 * over that log. Both lists are function-local statics, so they start empty and last across calls.
 */
#include "monitor/messagebox.h"

#include <QPointer>

namespace {

QList<QMessageBox::StandardButton> &queuedAnswers() {
    static QList<QMessageBox::StandardButton> answers;
    return answers;
}

QList<MessageBox::Shown> &answeredLog() {
    static QList<MessageBox::Shown> log;
    return log;
}

} // namespace

QMessageBox::StandardButton MessageBox::show(QWidget *parent, QMessageBox::Icon icon,
                                             const QString &caption, const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) {
    if (!queuedAnswers().isEmpty()) {
        answeredLog().append({icon, caption, text, buttons, defaultButton});
        return queuedAnswers().takeFirst();
    }
    QString shownText = text;
    // Each "\r\n" becomes one "\n", so callers may write breaks either way.
    shownText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The box may outlive its parent's wish to close; a guarded pointer keeps us safe.
    QPointer<QMessageBox> box = new QMessageBox(icon, caption, shownText, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("MessageBox"));
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    // exec runs the modal loop and returns the StandardButton value that closed the box, which is
    // cast back below.
    const int result = box->exec();
    delete box;
    return static_cast<QMessageBox::StandardButton>(result);
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer) {
    queuedAnswers().append(answer);
}

QList<MessageBox::Shown> MessageBox::takeAnswered() {
    // exchange returns the log and leaves an empty one in its place in one step.
    return std::exchange(answeredLog(), {});
}
