#pragma once
// The window asks for a line of text through here: Qt's input dialog, with a seam so that a
// test can hand in the next answer instead of driving a modal dialog.

#include <QString>

#include <optional>

class QWidget;

class TextPrompt {
public:
    // The text entered, or nullopt when the user cancelled. `text` is there to be edited.
    static std::optional<QString> getText(QWidget *parent, const QString &caption,
                                          const QString &label, const QString &text);

    // Tests: the next prompt is not shown but answered with `answer` (nullopt: cancelled).
    static void setNextAnswer(const std::optional<QString> &answer);
};
