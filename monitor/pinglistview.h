#pragma once
// The ping list (the window's first table) as a view of the host list: a row for each entry,
// its Ping text and state icon after each echo, its statistics as its tool tip. The table
// follows the list's signals; nothing else adds or removes its rows.

#include "hosts/hostlist.h"

#include <QObject>

class QTreeWidget;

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void appendRow(qsizetype row);
    void showEcho(const HostList::EchoRecord &echo);
    void fitColumns();

    QTreeWidget *m_list;
    const HostList &m_hosts;
};
