/*
 * Draws the text twice: first in the palette's Light colour shifted one pixel right and down, then
 * in WindowText in place. Both size hints grow by that pixel.
 */
#include "monitor/label3d.h"

#include <QPainter>

namespace {

constexpr QSize edge(1, 1); // how far the light edge lies from the text

} // namespace

QSize Label3D::sizeHint() const {
    return QLabel::sizeHint() + edge;
}

QSize Label3D::minimumSizeHint() const {
    return QLabel::minimumSizeHint() + edge;
}

void Label3D::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Shrinking by the edge keeps the shifted copy inside contentsRect.
    const QRect area = contentsRect().adjusted(0, 0, -edge.width(), -edge.height());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(area.translated(edge.width(), edge.height()), int(alignment()), text());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, int(alignment()), text());
}
