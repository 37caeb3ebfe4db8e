#include "about/urllabel.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QUrl>

UrlLabel::UrlLabel(const QString &address, QWidget *parent)
    : QLabel(address, parent), m_address(address) {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    // The palette's link colours, not a fixed blue: a dark theme's links must stay readable.
    setForegroundRole(QPalette::Link);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(address);
    setAccessibleDescription(QStringLiteral("Web link"));
}

void UrlLabel::open() {
    if (QDesktopServices::openUrl(QUrl::fromUserInput(m_address))) {
        setForegroundRole(QPalette::LinkVisited);
        return;
    }
    // Not modal: the box must not hold up the About box it stands over.
    auto *box = new QMessageBox(
        QMessageBox::Warning, window()->windowTitle(),
        QStringLiteral("Could not open %1: no web browser is set up for this desktop.")
            .arg(m_address),
        QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void UrlLabel::mouseReleaseEvent(QMouseEvent *event) {
    // Only a release over the link opens it, so a press dragged away can still change its mind.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void UrlLabel::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        open();
        event->accept();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}
