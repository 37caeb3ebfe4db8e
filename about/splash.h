#pragma once
// The splash: a borderless picture with the maker's and the program's names that the main
// window shows modally at start-up; it closes itself after three seconds.

#include <QDialog>

class EffectLabel;
class QFrame;
class QLabel;
class QTimer;

class TAboutfrm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutfrm(QWidget *owner = nullptr);

    QFrame *Panel1 = nullptr;
    QLabel *Image1 = nullptr;
    EffectLabel *Lab = nullptr;
    EffectLabel *lab1 = nullptr;
    QLabel *Label8 = nullptr;
    QTimer *Timer1 = nullptr;

    void FormCreate();
    void Timer1Timer();
    void FormClose();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
