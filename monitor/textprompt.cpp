/*
 * Shows Qt's text input dialog unless answers were queued; queued answers are handed out first in,
 * first out, one per call.
 */
#include "monitor/textprompt.h"

#include <QInputDialog>
#include <QList>

namespace {

QList<std::optional<QString>> &queuedAnswers() {
    static QList<std::optional<QString>> answers;
    return answers;
}

} // namespace

std::optional<QString> TextPrompt::getText(QWidget *parent, const QString &caption,
                                           const QString &label, const QString &text) {
    // A queued nullopt answers the call as a cancel would.
    if (!queuedAnswers().isEmpty())
        return queuedAnswers().takeFirst();
    bool ok = false;
    const QString entered =
        QInputDialog::getText(parent, caption, label, QLineEdit::Normal, text, &ok);
    // On cancel nullopt is returned, never the edited text.
    if (!ok)
        return std::nullopt;
    return entered;
}

void TextPrompt::setNextAnswer(const std::optional<QString> &answer) {
    queuedAnswers().append(answer);
}
