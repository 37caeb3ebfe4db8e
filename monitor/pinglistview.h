#pragma once
// The ping list (the window's first table) as a view of the host list: a row for each entry,
// its Ping text and state icon after each echo, its statistics as its tool tip. The table
// follows the list's signals; nothing else adds or removes its rows. A click on a column's
// header sorts the table by it (again: the other way); the host list keeps its order.

#include "hosts/hostlist.h"
#include "monitor/pinglistsort.h"

#include <QList>
#include <QObject>

class QTreeWidget;
class QTreeWidgetItem;

class PingListView : public QObject {
    Q_OBJECT
public:
    static constexpr int nameColumn = 0;
    static constexpr int ipColumn = 1;
    static constexpr int pingColumn = 2;

    // `list` has its three columns already; the view keeps it in step with `hosts`.
    PingListView(QTreeWidget *list, const HostList &hosts, QObject *parent = nullptr);

    // The row selected in the table (the same row of the host list), or -1.
    qsizetype selectedRow() const;

    PingListSort sort() const { return m_sort; }
    // Sorts the table so, and keeps it sorted as rows come and change; unsorted shows the rows
    // in the host list's order.
    void setSort(const PingListSort &sort);

signals:
    // The user clicked a column's header; the table is sorted so already.
    void sortChosen(int column, Qt::SortOrder order);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void appendRows(qsizetype first, qsizetype count);
    void showEcho(const HostList::EchoRecord &echo);
    void showStates();
    void fitColumns();
    void headerClicked(int column);

    QTreeWidget *m_list;
    const HostList &m_hosts;
    // The rows in the host list's order, whatever order the table shows them in.
    QList<QTreeWidgetItem *> m_rows;
    PingListSort m_sort;
};
