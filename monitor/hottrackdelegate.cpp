#include "monitor/hottrackdelegate.h"

#include <QPainter>

void HotTrackDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    // A list that selects whole rows marks every cell of the hovered row as under the mouse.
    // A selected row keeps its selection colour; any other gets a light wash of it.
    if ((option.state & QStyle::State_MouseOver) && !(option.state & QStyle::State_Selected)) {
        QColor hot = option.palette.color(QPalette::Active, QPalette::Highlight);
        hot.setAlpha(48);
        painter->fillRect(option.rect, hot);
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void HotTrackDelegate::initStyleOption(QStyleOptionViewItem *option,
                                       const QModelIndex &index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = m_elideMode;
}
