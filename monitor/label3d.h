#pragma once
// A label whose text stands out of the surface: a light edge below and right of the text.

#include <QLabel>

class Label3D : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Room for the light edge as well as the text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
