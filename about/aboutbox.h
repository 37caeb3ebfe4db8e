#pragma once
// The About box: the program's picture, name and version, a few words on what it is for and
// where to report problems, and this machine's system and memory. It frees itself on close,
// so the main window can open it without waiting and forget it.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class UrlLabel;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    TAboutBox(QWidget *owner, const QString &webAddress);

    QFrame *Panel1 = nullptr;
    QLabel *ProgramIcon = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label6 = nullptr;
    UrlLabel *URL2 = nullptr;
    QFrame *Bevel1 = nullptr;
    QLabel *os = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *PhysMem = nullptr;
    QPushButton *OKButton = nullptr;

    void FormCreate();
    void OKButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *makeLabel(const QString &text, const char *name, const QPoint &position);
    void fitTexts();
    void wrapSystemLine(int right);
};
