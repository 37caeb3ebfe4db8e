/*
 * Paints a label's text as a filled path in layers: fading shadow copies offset up and left, a
 * one-pixel highlight offset down and right, then the face filled with a vertical gradient. Each
 * setter stores its value and schedules a repaint. paintEvent takes its font from fittedFont, so
 * the text and its shadow stay inside the label.
 */
#include "about/effectlabel.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int highlightDepth = 1;
}

EffectLabel::EffectLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void EffectLabel::setShadowDepth(int depth) {
    // Negative depths become 0, which draws no shadow and reserves no room for one.
    m_shadowDepth = qMax(0, depth);
    update();
}

void EffectLabel::setFaceFrom(const QColor &colour) {
    m_faceFrom = colour;
    update();
}

void EffectLabel::setShadowColour(const QColor &colour) {
    m_shadowColour = colour;
    update();
}

void EffectLabel::setHighlightColour(const QColor &colour) {
    m_highlightColour = colour;
    update();
}

QFont EffectLabel::fittedFont() const {
    const QSizeF room(width() - m_shadowDepth - highlightDepth,
                      height() - m_shadowDepth - highlightDepth);
    const auto fits = [&](const QFont &font) {
        const QFontMetricsF metrics(font);
        return metrics.horizontalAdvance(text()) <= room.width() &&
               metrics.height() <= room.height();
    };
    QFont font = this->font();
    if (fits(font))
        return font;
    font.setStretch(QFont::SemiCondensed);
    // Pixel sizes keep the steps even whatever the screen's resolution.
    int pixels = QFontInfo(font).pixelSize();
    // Shrinks one pixel at a time and stops at 6 pixels even if the text still overflows, so a
    // tiny label ends up clipped rather than looping.
    while (!fits(font) && pixels > 6)
        font.setPixelSize(--pixels);
    return font;
}

void EffectLabel::paintEvent(QPaintEvent *) {
    const QFont font = fittedFont();
    const QFontMetricsF metrics(font);
    // The face leaves room for the shadow above and to the left, and is centred in the rest.
    const qreal textWidth = metrics.horizontalAdvance(text());
    const qreal roomWidth = width() - m_shadowDepth - highlightDepth;
    const qreal roomHeight = height() - m_shadowDepth - highlightDepth;
    // Example: width 153, depth 10 and a 120-pixel text give room 142, so x is 10 + 11 = 21.
    const QPointF baseline(m_shadowDepth + qMax(0.0, (roomWidth - textWidth) / 2),
                           m_shadowDepth + qMax(0.0, (roomHeight - metrics.height()) / 2) +
                               metrics.ascent());
    QPainterPath face;
    face.addText(baseline, font, text());

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // The shadow: copies stepping away from the face, fading as they go deeper.
    for (int step = m_shadowDepth; step >= 1; --step) {
        QColor shade = m_shadowColour;
        // With depth 10, the deepest copy has alpha about 0.40 and the nearest about 0.90. Copies
        // are drawn deepest first, so the darker, nearer ones cover them.
        shade.setAlphaF(0.35 + 0.6 * (1.0 - qreal(step) / (m_shadowDepth + 1)));
        painter.setBrush(shade);
        painter.drawPath(face.translated(-step, -step));
    }

    painter.setBrush(m_highlightColour);
    painter.drawPath(face.translated(highlightDepth, highlightDepth));

    const QRectF bounds = face.boundingRect();
    // The gradient spans the text's own bounds, not the widget, so the whole colour range falls on
    // the glyphs.
    QLinearGradient shading(bounds.topLeft(), bounds.bottomLeft());
    shading.setColorAt(0, m_faceFrom);
    shading.setColorAt(1, palette().color(foregroundRole()));
    painter.setBrush(shading);
    painter.drawPath(face);
}
