#include "monitor/pinglistview.h"

#include "hosts/namecheck.h"
#include "hosts/pingtext.h"
#include "monitor/hottrackdelegate.h"
#include "monitor/stateicons.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

namespace {

// The width a cell needs to show a text whole: the text and the item's margins.
int textWidth(const QTreeWidget *list, const QString &text) {
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return QFontMetrics(list->font()).horizontalAdvance(text) + 2 * margin;
}

// A ping-list row: its tool tip and accessible description are its state and the host's
// statistics, made when asked for, so a refresh pass pays nothing for them.
class PingRow : public QTreeWidgetItem {
public:
    // Made outside the table, so adding it costs the table one insertion and no change. Until
    // its first echo its Ping text and icon are the same for every row: given by data(), not
    // stored in each of the thousands a start or an import makes.
    PingRow(const QString &name, const QString &address, const HostStatsTable &stats)
        : m_stats(stats) {
        setText(PingListView::nameColumn, name);
        setText(PingListView::ipColumn, address);
    }

    QVariant data(int column, int role) const override {
        if (column == PingListView::pingColumn && !m_pinged &&
            (role == Qt::DisplayRole || role == Qt::EditRole))
            return notRefreshedPingText;
        if (column == PingListView::nameColumn && role == Qt::DecorationRole &&
            m_state == HostState::NotMeasured)
            return stateIcon(HostState::NotMeasured);
        if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
            // The state's word first: the icon alone tells nothing to a screen reader. The tool
            // tip also gives an address cut short in its column; a screen reader has it whole.
            const QString address = text(PingListView::ipColumn);
            const HostStats *stats = m_stats.find(address);
            QStringList lines{stateWord(stats ? m_state : HostState::NotMeasured)};
            if (role == Qt::ToolTipRole && !addressFits())
                lines << address;
            if (stats)
                lines << stats->summary(QLocale(), m_stats.rules());
            const QString said = lines.join(u'\n');
            if (role == Qt::AccessibleDescriptionRole)
                return said;
            return QStringLiteral("<pre style=\"margin:0\">%1</pre>").arg(said.toHtmlEscaped());
        }
        return QTreeWidgetItem::data(column, role);
    }

    // The order of the table's sort: by the sort column's key, rows alike in it by another
    // column, so that the order never depends on where a row stood before. Qt sorts descending
    // by asking other < this: failures and rows not measured yet are put last either way, and
    // Ping ties keep one order.
    bool operator<(const QTreeWidgetItem &other) const override {
        using V = PingListView;
        const QTreeWidget *list = treeWidget();
        const int column = list ? list->sortColumn() : V::nameColumn;
        const auto by = [this, &other](int byColumn) {
            return byColumn == V::ipColumn ? compareAddresses(text(byColumn), other.text(byColumn))
                                           : compareNames(text(byColumn), other.text(byColumn));
        };
        if (column == V::ipColumn) {
            const int order = by(V::ipColumn);
            return (order != 0 ? order : by(V::nameColumn)) < 0;
        }
        if (column != V::pingColumn) {
            const int order = by(V::nameColumn);
            return (order != 0 ? order : by(V::ipColumn)) < 0;
        }
        const PingSortKey a = pingSortKey(text(V::pingColumn));
        const PingSortKey b = pingSortKey(other.text(V::pingColumn));
        if (a.rank == PingSortKey::Measured && b.rank == PingSortKey::Measured &&
            a.roundTripMs != b.roundTripMs)
            return a.roundTripMs < b.roundTripMs;
        const bool descending = list->header()->sortIndicatorOrder() == Qt::DescendingOrder;
        int tie = a.rank - b.rank;
        for (int byColumn : {int(V::pingColumn), int(V::nameColumn), int(V::ipColumn)}) {
            if (tie == 0)
                tie = byColumn == V::pingColumn ? text(byColumn).compare(other.text(byColumn))
                                                : by(byColumn);
        }
        return descending ? tie > 0 : tie < 0;
    }

    // A text set on the Ping column, by showPingText or otherwise, takes the first one's place.
    void setData(int column, int role, const QVariant &value) override {
        if (column == PingListView::pingColumn && (role == Qt::DisplayRole || role == Qt::EditRole))
            m_pinged = true;
        QTreeWidgetItem::setData(column, role, value);
    }

    void showPingText(const QString &text) { setText(PingListView::pingColumn, text); }

    // The state its icon shows; the icon changes only when the state does.
    void showState(HostState state) {
        if (state == m_state)
            return;
        m_state = state;
        setIcon(0, stateIcon(state));
    }

private:
    // Whether the Ip column shows the address whole; a long IPv6 address is cut in its middle.
    bool addressFits() const {
        const QTreeWidget *list = treeWidget();
        return !list || textWidth(list, text(PingListView::ipColumn)) <=
                            list->columnWidth(PingListView::ipColumn);
    }

    const HostStatsTable &m_stats;
    HostState m_state = HostState::NotMeasured;
    bool m_pinged = false; // its Ping text is set
};

} // namespace

PingListView::PingListView(QTreeWidget *list, const HostList &hosts, QObject *parent)
    : QObject(parent), m_list(list), m_hosts(hosts) {
    connect(&hosts, &HostList::added, this, &PingListView::appendRows);
    connect(&hosts, &HostList::removed, this, [this](qsizetype row) { delete m_rows.takeAt(row); });
    connect(&hosts, &HostList::cleared, this, [this] {
        m_rows.clear();
        m_list->clear();
    });
    connect(&hosts, &HostList::renamed, this, [this](qsizetype row) {
        m_rows.at(row)->setText(nameColumn, shownName(m_hosts.name(row)));
    });
    connect(&hosts, &HostList::echoRecorded, this, &PingListView::showEcho);
    connect(&hosts, &HostList::statesChanged, this, &PingListView::showStates);
    m_list->viewport()->installEventFilter(this); // resizes: fitColumns
    m_list->setItemDelegateForColumn(ipColumn, new HotTrackDelegate(m_list, Qt::ElideMiddle));
    // A column first clicked sorts ascending; the header's own flip then agrees with ours.
    for (int column : {nameColumn, ipColumn, pingColumn})
        m_list->headerItem()->setData(column, Qt::InitialSortOrderRole, int(Qt::AscendingOrder));
    m_list->header()->setSectionsClickable(true);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &PingListView::headerClicked);
}

qsizetype PingListView::selectedRow() const {
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_rows.indexOf(selected.first());
}

void PingListView::setSort(const PingListSort &sort) {
    m_sort = sort;
    QHeaderView *header = m_list->header();
    if (sort.column < 0) {
        if (!m_list->isSortingEnabled())
            return; // never sorted: the rows stand in the host list's order already
        m_list->setSortingEnabled(false);
        header->setSectionsClickable(true); // turning sorting off turns clicking off too
        // Back in the host list's order.
        for (QTreeWidgetItem *row : std::as_const(m_rows))
            m_list->takeTopLevelItem(m_list->indexOfTopLevelItem(row));
        m_list->addTopLevelItems(m_rows);
        return;
    }
    // With sorting on, the table sorts itself whenever the indicator changes: after a click
    // the header's own flip has sorted it already.
    header->setSortIndicator(sort.column, sort.order);
    if (!m_list->isSortingEnabled())
        m_list->setSortingEnabled(true); // sorts by the indicator
}

void PingListView::headerClicked(int column) {
    const Qt::SortOrder order = column == m_sort.column && m_sort.order == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    setSort({column, order});
    emit sortChosen(column, order);
}

bool PingListView::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize && watched == m_list->viewport())
        fitColumns();
    return QObject::eventFilter(watched, event);
}

void PingListView::appendRows(qsizetype first, qsizetype count) {
    QList<QTreeWidgetItem *> rows;
    rows.reserve(count);
    for (qsizetype row = first; row < first + count; ++row)
        rows.append(
            new PingRow(shownName(m_hosts.name(row)), m_hosts.address(row), m_hosts.stats()));
    m_rows.append(rows);
    // One insertion for them all (a sorted table still puts each in its place).
    m_list->addTopLevelItems(rows);
}

void PingListView::showEcho(const HostList::EchoRecord &echo) {
    auto *row = static_cast<PingRow *>(m_rows.at(echo.row));
    row->showPingText(echo.text);
    row->showState(echo.state);
}

void PingListView::showStates() {
    // As echoes do, only an address's first row shows its state.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QString &address = m_hosts.address(i);
        if (m_hosts.firstRow(address) == i)
            static_cast<PingRow *>(m_rows.at(i))->showState(m_hosts.state(address));
    }
}

void PingListView::fitColumns() {
    // The Ping column takes what the list leaves it. Where that is too little for its widest
    // text (the designed window with a scroll bar), the Name column gives way: a long name is
    // cut short anyway, a round-trip time or "Unreachable" must show whole.
    constexpr int designedNameWidth = 95;
    constexpr int leastNameWidth = 40;
    int pingWidth = 0;
    for (const QString &text : widestPingTexts())
        pingWidth = qMax(pingWidth, textWidth(m_list, text));
    const int room = m_list->viewport()->width() - m_list->columnWidth(ipColumn) - pingWidth;
    m_list->setColumnWidth(nameColumn, qBound(leastNameWidth, room, designedNameWidth));
}
