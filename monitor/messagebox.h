#pragma once
// The window's message boxes go through here: real QMessageBoxes, with a seam so that a test
// can queue the answer to the next box instead of racing a timer against a modal loop.

#include <QList>
#include <QMessageBox>
#include <QString>

class MessageBox {
public:
    // A box as it was asked for: what a test checks.
    struct Shown {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    // Shows a modal box with `buttons` and returns the button that closed it (NoButton when
    // it was closed some other way); `defaultButton` is the one Enter presses (NoButton: the
    // box picks). Line breaks may be written "\r\n".
    static QMessageBox::StandardButton
    show(QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
         QMessageBox::StandardButtons buttons,
         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Tests: the next box is not shown but answered with `answer` and logged.
    static void setNextAnswer(QMessageBox::StandardButton answer);
    // Tests: the boxes answered from the queue, oldest first; taking them empties the log.
    static QList<Shown> takeAnswered();
};
