#pragma once
// The window asks for file names through here: Qt's own file dialogs, with a seam so that a
// test can hand in the next answer instead of driving a modal dialog.

#include <QString>

class QWidget;

class FileDialog {
public:
    // The chosen file, or an empty text when the user cancelled.
    static QString saveFileName(QWidget *parent, const QString &caption,
                                const QString &suggestedName, const QString &filter);
    static QString openFileName(QWidget *parent, const QString &caption, const QString &filter);

    // Tests: the next dialog is not shown but answered with `fileName` ("" for cancel).
    static void setNextFileName(const QString &fileName);
};
