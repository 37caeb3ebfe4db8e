/*
 * Draws the program's two pictures with QPainter at any requested size, placing elements by
 * fractions of that size so they scale. Both use drawRings, concentric circles whose alpha falls
 * off linearly, and drawServer, a dot with a radial glow. The splash covers its whole pixmap; the
 * program picture leaves a transparent rim and corners outside its rounded bezel.
 */
#include "about/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace {

// Rings spreading from a point, fainter as they go out: one echo going out to the world.
void drawRings(QPainter &painter, const QPointF &centre, qreal first, qreal step, int count,
               const QColor &colour, qreal width) {
    painter.setBrush(Qt::NoBrush);
    for (int ring = 0; ring < count; ++ring) {
        QColor faded = colour;
        // Each ring keeps the colour's alpha scaled by 1 - ring/count: with 12 rings, ring 0 has
        // all of it and ring 11 one twelfth, so the last ring never fully vanishes.
        faded.setAlphaF(colour.alphaF() * (1.0 - qreal(ring) / count));
        painter.setPen(QPen(faded, width));
        const qreal radius = first + ring * step;
        painter.drawEllipse(centre, radius, radius);
    }
}

void drawServer(QPainter &painter, const QPointF &centre, qreal radius, const QColor &colour) {
    // The halo reaches 2.5 radii and fades to transparent at its edge; the solid dot is painted
    // over its centre afterwards.
    QRadialGradient glow(centre, radius * 2.5);
    QColor halo = colour;
    halo.setAlpha(110);
    glow.setColorAt(0, halo);
    glow.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius * 2.5, radius * 2.5);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
}

} // namespace

QPixmap splashPicture(const QSize &size) {
    // Left unfilled because the sky gradient then covers every pixel.
    QPixmap picture(size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x2a, 0x5d, 0x9c));
    sky.setColorAt(0.55, QColor(0x16, 0x33, 0x66));
    sky.setColorAt(1, QColor(0x06, 0x10, 0x26));
    painter.fillRect(picture.rect(), sky);

    // At 266 by 266 the source lands near (47.9, 212.8), in the lower left.
    const QPointF source(size.width() * 0.18, size.height() * 0.80);
    // Radii run from 10 to 10 + 11 × 22 = 252, so in a 266-pixel picture the outer rings are cut
    // off by its edges.
    drawRings(painter, source, 10, 22, 12, QColor(0x7f, 0xff, 0xd4, 150), 1.5);

    // The game servers the rings reach, linked back to the one that pings them.
    const QPointF servers[] = {{size.width() * 0.62, size.height() * 0.70},
                               {size.width() * 0.86, size.height() * 0.86},
                               {size.width() * 0.40, size.height() * 0.60}};
    painter.setPen(QPen(QColor(0x7f, 0xff, 0xd4, 90), 1, Qt::DashLine));
    // All lines go down before any dot, so each dot covers its line's end; the source dot is drawn
    // last, on top.
    for (const QPointF &server : servers)
        painter.drawLine(source, server);
    for (const QPointF &server : servers)
        drawServer(painter, server, 3, QColor(0xb0, 0xff, 0xe8));
    drawServer(painter, source, 5, QColor(0xff, 0xff, 0xff));
    return picture;
}

QPixmap programPicture(const QSize &size) {
    QPixmap picture(size);
    // Transparent because the rounded bezel, inset by one pixel, leaves the rim and corners
    // uncovered.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    // A screen in a grey bezel.
    const QRectF bezel = QRectF(picture.rect()).adjusted(1, 1, -1, -1);
    QLinearGradient metal(bezel.topLeft(), bezel.bottomLeft());
    metal.setColorAt(0, QColor(0xe0, 0xe0, 0xe0));
    metal.setColorAt(1, QColor(0x80, 0x80, 0x80));
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    painter.setBrush(metal);
    painter.drawRoundedRect(bezel, 6, 6);

    const QRectF screen = bezel.adjusted(6, 6, -6, -6);
    QLinearGradient night(screen.topLeft(), screen.bottomLeft());
    night.setColorAt(0, QColor(0x2a, 0x5d, 0x9c));
    night.setColorAt(1, QColor(0x06, 0x10, 0x26));
    painter.setPen(Qt::NoPen);
    painter.setBrush(night);
    painter.drawRoundedRect(screen, 3, 3);

    painter.save();
    // The clip, undone by restore, keeps the rings and bars from painting over the bezel.
    painter.setClipRect(screen);
    const QPointF source(screen.left() + screen.width() * 0.22, screen.bottom() - 8);
    drawRings(painter, source, 6, 9, 7, QColor(0x7f, 0xff, 0xd4, 200), 1.2);
    drawServer(painter, source, 3, Qt::white);

    // Signal bars, each a little taller: a good ping.
    const int bars = 4;
    const qreal barWidth = screen.width() * 0.07;
    const qreal gap = barWidth * 0.6;
    const qreal baseY = screen.bottom() - 6;
    // Right-aligns the bars with a 6-pixel margin: four bars of width w and three gaps of 0.6w
    // take 5.8w in all.
    const qreal firstX = screen.right() - 6 - bars * barWidth - (bars - 1) * gap;
    for (int bar = 0; bar < bars; ++bar) {
        // Heights step from 20% of the screen up to 71% (0.2 + 0.17 × 3) for the last bar.
        const qreal height = screen.height() * (0.2 + 0.17 * bar);
        const QRectF block(firstX + bar * (barWidth + gap), baseY - height, barWidth, height);
        QLinearGradient lit(block.topLeft(), block.bottomLeft());
        lit.setColorAt(0, QColor(0xb0, 0xff, 0xb0));
        lit.setColorAt(1, QColor(0x20, 0xa0, 0x40));
        painter.setBrush(lit);
        painter.drawRect(block);
    }
    painter.restore();
    return picture;
}
