#pragma once
// A label drawn in relief: the text casts a deep shadow away from its highlight edge, and its
// face shades from top to bottom. The splash shows its titles with it.

#include <QColor>
#include <QLabel>

class EffectLabel : public QLabel {
    Q_OBJECT
public:
    explicit EffectLabel(const QString &text, QWidget *parent = nullptr);

    // How many pixels the shadow reaches to the upper left; the highlight sits on the lower
    // right, so the text looks lit from there.
    int shadowDepth() const { return m_shadowDepth; }
    void setShadowDepth(int depth);

    // The face shades from this colour at the top to the text colour at the bottom.
    QColor faceFrom() const { return m_faceFrom; }
    void setFaceFrom(const QColor &colour);

    QColor shadowColour() const { return m_shadowColour; }
    void setShadowColour(const QColor &colour);
    QColor highlightColour() const { return m_highlightColour; }
    void setHighlightColour(const QColor &colour);

    // The font the text is drawn with: the label's own, narrowed and then made smaller while
    // the text and its shadow would not fit the label (substitute fonts run wider).
    QFont fittedFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_shadowDepth = 10;
    QColor m_faceFrom = Qt::black;
    QColor m_shadowColour = QColor(0x10, 0x10, 0x18);
    QColor m_highlightColour = Qt::white;
};
