#pragma once
// Paints a list's rows with the row under the mouse lit up ("hot tracking"), for styles that
// draw nothing for it themselves (Fusion, the one Qt falls back to). A column whose texts are
// told apart by both ends (IPv6 addresses) can be cut short in the middle instead of at its end.

#include <QStyledItemDelegate>

class HotTrackDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HotTrackDelegate(QObject *parent = nullptr,
                              Qt::TextElideMode elideMode = Qt::ElideRight)
        : QStyledItemDelegate(parent), m_elideMode(elideMode) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    Qt::TextElideMode m_elideMode;
};
