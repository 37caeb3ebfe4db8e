#pragma once
// While one lives, the user's input to every window of ours is held back, as while an
// application-modal dialog is open: clicks, keys, the wheel, touches and the window manager's
// close do nothing. Timers, sockets and painting go on; so does the program's own closing.

#include <QObject>

class InputHold : public QObject {
public:
    InputHold();
    ~InputHold() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
