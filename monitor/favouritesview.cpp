#include "monitor/favouritesview.h"

#include "hosts/namecheck.h"
#include "monitor/reportlist.h"
#include "monitor/svgicons.h"

#include <QTreeWidget>

FavouritesView::FavouritesView(QTreeWidget *list, const FavouriteList &favourites, QObject *parent)
    : QObject(parent), m_list(list), m_favourites(favourites) {
    connect(&favourites, &FavouriteList::added, this, &FavouritesView::appendRows);
    connect(&favourites, &FavouriteList::changed, this, &FavouritesView::showRow);
    connect(&favourites, &FavouriteList::cleared, m_list, &QTreeWidget::clear);
}

void FavouritesView::appendRows(qsizetype first, qsizetype count) {
    static const QIcon rowIcon = svgIcon("row-favourite");
    const UpdatesPaused paused(m_list);
    for (qsizetype row = first; row < first + count; ++row) {
        auto *item = new QTreeWidgetItem(m_list);
        item->setIcon(0, rowIcon);
        showRow(row);
    }
}

void FavouritesView::showRow(qsizetype row) {
    // The table's rows are the list's, in its order.
    QTreeWidgetItem *item = m_list->topLevelItem(int(row));
    const DatedHost &host = m_favourites.at(row);
    item->setText(0, shownName(host.name));
    item->setText(1, host.dateAdded);
}
