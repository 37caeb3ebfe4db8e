#pragma once
// The main window's ping list as the window tests drive it: a row found by its address, and a
// row clicked so that the row menu's commands act on it.

#include "monitor/zolpingfrm.h"

#include <QString>
#include <QTreeWidget>

namespace pinglistrows {

// The list's columns.
constexpr int nameColumn = 0;
constexpr int ipColumn = 1;
constexpr int pingColumn = 2;

// The row of `address`, or null when the list has none.
inline QTreeWidgetItem *rowOf(const QTreeWidget *list, const QString &address) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(ipColumn) == address)
            return list->topLevelItem(i);
    }
    return nullptr;
}

// Clicks the row of `address`: the row menu's commands then take it as theirs.
inline void selectRow(TZolPingFrm &frm, const QString &address) {
    frm.ListView1->setFocus();
    frm.ListView1->setCurrentItem(rowOf(frm.ListView1, address));
    frm.ListView1Click();
}

} // namespace pinglistrows
