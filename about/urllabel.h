#pragma once
// A label that is a web link: underlined text in the palette's link colour (its visited colour
// once opened) with a hand cursor; a click, or Space or Enter while it has the focus, opens the
// address in the desktop's browser.

#include <QLabel>

class UrlLabel : public QLabel {
    Q_OBJECT
public:
    explicit UrlLabel(const QString &address, QWidget *parent = nullptr);

    QString address() const { return m_address; }

    // Opens the address; a desktop with no browser set up gets a box saying so.
    void open();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_address;
};
