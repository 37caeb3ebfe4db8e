#include "monitor/bannermenu.h"

#include <QPainter>
#include <QStyle>

BannerMenu::BannerMenu(const QString &banner, const QString &title, QWidget *parent)
    : QMenu(title, parent), m_banner(banner) {
    // The entries move right by the banner's width; the menu lays them out around it.
    setContentsMargins(bannerWidth, 0, 0, 0);
}

void BannerMenu::paintEvent(QPaintEvent *event) {
    QMenu::paintEvent(event);

    const int frame = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    const QRect strip(frame, frame, bannerWidth, height() - 2 * frame);
    QPainter painter(this);

    // Black at the foot, the active caption colour at the head, in even steps.
    const QColor head = palette().color(QPalette::Active, QPalette::Highlight);
    for (int step = 0; step < shadingSteps; ++step) {
        const int top = strip.top() + strip.height() * step / shadingSteps;
        const int bottom = strip.top() + strip.height() * (step + 1) / shadingSteps;
        const double share = 1.0 - double(step) / (shadingSteps - 1); // 1 at the head
        const QColor band = QColor::fromRgbF(
            float(head.redF() * share), float(head.greenF() * share), float(head.blueF() * share));
        painter.fillRect(QRect(strip.left(), top, strip.width(), bottom - top), band);
    }

    // The text reads upwards, centred along the strip.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.translate(strip.left(), strip.bottom() + 1);
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, strip.height(), strip.width()), Qt::AlignCenter, m_banner);
}
