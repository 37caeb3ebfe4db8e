#include "monitor/favouritesview.h"

#include "hosts/namecheck.h"
#include "monitor/reportlist.h"
#include "monitor/svgicons.h"

#include <QTreeWidget>

namespace {

// Every favourite shows the same icon: given by data(), not stored in each of the thousands
// of rows a start or an import makes.
class FavouriteRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    QVariant data(int column, int role) const override {
        static const QIcon rowIcon = svgIcon("row-favourite");
        if (column == 0 && role == Qt::DecorationRole)
            return rowIcon;
        return QTreeWidgetItem::data(column, role);
    }
};

} // namespace

FavouritesView::FavouritesView(QTreeWidget *list, const FavouriteList &favourites, QObject *parent)
    : QObject(parent), m_list(list), m_favourites(favourites) {
    connect(&favourites, &FavouriteList::added, this, &FavouritesView::appendRows);
    connect(&favourites, &FavouriteList::changed, this, &FavouritesView::showRow);
    connect(&favourites, &FavouriteList::cleared, m_list, &QTreeWidget::clear);
}

void FavouritesView::appendRows(qsizetype first, qsizetype count) {
    // Made outside the table and put in at once: one insertion for a start's thousands of rows.
    QList<QTreeWidgetItem *> items;
    items.reserve(count);
    for (qsizetype row = first; row < first + count; ++row) {
        const DatedHost &host = m_favourites.at(row);
        items.append(new FavouriteRow(QStringList{shownName(host.name), host.dateAdded}));
    }
    const UpdatesPaused paused(m_list);
    m_list->addTopLevelItems(items);
}

void FavouritesView::showRow(qsizetype row) {
    // The table's rows are the list's, in its order.
    QTreeWidgetItem *item = m_list->topLevelItem(int(row));
    const DatedHost &host = m_favourites.at(row);
    item->setText(0, shownName(host.name));
    item->setText(1, host.dateAdded);
}
