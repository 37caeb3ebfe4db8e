/*
 * Draws each host state's icon with QPainter on a 16-unit grid and caches the results. draw paints
 * one size, makeIcon gathers 16, 24 and 32 pixel versions into one QIcon, and stateIcon and
 * stateWord hand out a shared icon or word from arrays indexed by the state's enum value.
 */
#include "monitor/stateicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace {

// Drawn on a 16-unit grid, at the sizes the lists ask for.
QPixmap draw(HostState state, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // At 24 px the factor is 1.5, so the Good disc's 11 units become 16.5 pixels.
    p.scale(size / 16.0, size / 16.0);
    const QPen outline(QColor(0x20, 0x20, 0x20, 0xb0), 1.0);
    switch (state) {
    case HostState::NotMeasured: // a hollow ring: nothing known yet
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2.0));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    case HostState::Good: // a full disc
        p.setPen(outline);
        p.setBrush(QColor(0x2e, 0xa0, 0x43));
        // Half-unit corners put the 1-unit outline on whole pixels at 16 px: a pen centred on 2.5
        // covers 2 to 3.
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        break;
    case HostState::Slow:
    case HostState::VerySlow: { // a triangle; one bar for slow, two for very slow
        QPainterPath triangle;
        triangle.moveTo(8, 1.5);
        triangle.lineTo(15, 14.5);
        triangle.lineTo(1, 14.5);
        triangle.closeSubpath();
        p.setPen(outline);
        p.setBrush(state == HostState::Slow ? QColor(0xe8, 0xb0, 0x20) : QColor(0xe0, 0x6a, 0x10));
        p.drawPath(triangle);
        // A bar with a round-capped dot below it forms an exclamation mark; very slow adds a
        // shorter bar on each side.
        p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 6), QPointF(8, 10));
        p.drawPoint(QPointF(8, 12.3));
        if (state == HostState::VerySlow) {
            p.drawLine(QPointF(5.5, 8), QPointF(5.5, 11));
            p.drawLine(QPointF(10.5, 8), QPointF(10.5, 11));
        }
        break;
    }
    case HostState::Lossy: { // a diamond, half filled: some echoes lost
        QPainterPath diamond;
        diamond.moveTo(8, 1);
        diamond.lineTo(15, 8);
        diamond.lineTo(8, 15);
        diamond.lineTo(1, 8);
        diamond.closeSubpath();
        // Three passes: the whole diamond in the light colour, its lower half darker over it, then
        // the outline alone so it lies above both fills.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xf0, 0xc0));
        p.drawPath(diamond);
        QPainterPath lower;
        lower.moveTo(1, 8);
        lower.lineTo(15, 8);
        lower.lineTo(8, 15);
        lower.closeSubpath();
        p.setBrush(QColor(0xd9, 0x8c, 0x00));
        p.drawPath(lower);
        p.setPen(outline);
        p.setBrush(Qt::NoBrush);
        p.drawPath(diamond);
        break;
    }
    case HostState::Down: // a square with a cross
        p.setPen(outline);
        p.setBrush(QColor(0xc8, 0x28, 0x28));
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
        p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    }
    return pixmap;
}

QIcon makeIcon(HostState state) {
    QIcon icon;
    // QIcon picks the pixmap nearest the size it is drawn at.
    for (int size : {16, 24, 32})
        icon.addPixmap(draw(state, size));
    return icon;
}

} // namespace

const QIcon &stateIcon(HostState state) {
    // Built once, on the first call; the order must follow HostState's values, since the state
    // cast to an index picks the entry. The same holds for the words below.
    static const std::array<QIcon, 6> icons = {
        makeIcon(HostState::NotMeasured), makeIcon(HostState::Good),  makeIcon(HostState::Slow),
        makeIcon(HostState::VerySlow),    makeIcon(HostState::Lossy), makeIcon(HostState::Down)};
    return icons[static_cast<std::size_t>(state)];
}

QString stateWord(HostState state) {
    static const std::array<QString, 6> words = {
        QStringLiteral("Not measured yet"), QStringLiteral("Good"),  QStringLiteral("Slow"),
        QStringLiteral("Very slow"),        QStringLiteral("Lossy"), QStringLiteral("Down")};
    return words[static_cast<std::size_t>(state)];
}
