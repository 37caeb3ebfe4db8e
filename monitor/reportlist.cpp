/*
 * Gives a QTreeWidget the flat, single-row-select look shared by the report tables, and pauses a
 * widget's repainting for as long as an UpdatesPaused object lives.
 */
#include "monitor/reportlist.h"

#include "monitor/hottrackdelegate.h"

#include <QHeaderView>
#include <QTreeWidget>

void configureReportList(QTreeWidget *list, const QString &name, const QStringList &columns,
                         const QList<int> &widths) {
    list->setObjectName(name);
    list->setColumnCount(int(columns.size()));
    list->setHeaderLabels(columns);
    // Columns beyond the given widths keep their default width; the stretched last column takes
    // the remaining room anyway.
    for (int i = 0; i < widths.size(); ++i)
        list->setColumnWidth(i, widths[i]);
    list->header()->setStretchLastSection(true);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(16, 16));
    list->setMouseTracking(true);
    list->setItemDelegate(new HotTrackDelegate(list)); // the row under the mouse lights up
    list->setContextMenuPolicy(Qt::CustomContextMenu);
}

UpdatesPaused::UpdatesPaused(QWidget *widget) : m_widget(widget) {
    widget->setUpdatesEnabled(false);
}

UpdatesPaused::~UpdatesPaused() {
    // Turns updates back on whatever their state was before the pause, also when the scope is left
    // by an exception.
    m_widget->setUpdatesEnabled(true);
}
