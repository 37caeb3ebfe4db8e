#pragma once
// Paints a list's rows with the row under the mouse lit up ("hot tracking"), for styles that
// draw nothing for it themselves (Fusion, the one Qt falls back to).

#include <QStyledItemDelegate>

class HotTrackDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
