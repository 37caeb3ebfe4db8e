#pragma once
// The favourites table (the window's second page) as a view of the favourite list: a row for
// each favourite with its name and the date it was added. The table follows the list's
// signals; nothing else adds or removes its rows.

#include "hosts/favouritelist.h"

#include <QObject>

class QTreeWidget;

class FavouritesView : public QObject {
    Q_OBJECT
public:
    // `list` has its two columns already; the view keeps it in step with `favourites`.
    FavouritesView(QTreeWidget *list, const FavouriteList &favourites, QObject *parent = nullptr);

private:
    void appendRows(qsizetype first, qsizetype count);
    void showRow(qsizetype row);

    QTreeWidget *m_list;
    const FavouriteList &m_favourites;
};
