#include "monitor/bannermenu.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

BannerMenu::BannerMenu(const QString &banner, const QString &title, QWidget *parent)
    : QMenu(title, parent), m_banner(banner) {
    // The entries move right by the banner's width; the menu lays them out around it.
    setContentsMargins(bannerWidth, 0, 0, 0);
}

QFont BannerMenu::bannerFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

QRect BannerMenu::bannerStrip() const {
    const int frame = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    return QRect(frame, frame, bannerWidth, height() - 2 * frame);
}

QSize BannerMenu::sizeHint() const {
    QSize size = QMenu::sizeHint();
    const int frame = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    const int text = QFontMetrics(bannerFont()).horizontalAdvance(m_banner);
    size.setHeight(std::max(size.height(), text + 2 * bannerPadding + 2 * frame));
    return size;
}

void BannerMenu::paintEvent(QPaintEvent *event) {
    QMenu::paintEvent(event);

    const QRect strip = bannerStrip();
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
    painter.setFont(bannerFont());
    painter.setPen(Qt::white);
    painter.translate(strip.left(), strip.bottom() + 1);
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, strip.height(), strip.width()), Qt::AlignCenter, m_banner);
}
