#include "monitor/pinglistview.h"

#include "hosts/namecheck.h"
#include "hosts/pingtext.h"
#include "monitor/hottrackdelegate.h"
#include "monitor/stateicons.h"

#include <QEvent>
#include <QFontMetrics>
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
    PingRow(QTreeWidget *list, const QStringList &texts, const HostStatsTable &stats)
        : QTreeWidgetItem(list, texts), m_stats(stats) {
        setIcon(0, stateIcon(m_state));
    }

    QVariant data(int column, int role) const override {
        if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
            // The state's word first: the icon alone tells nothing to a screen reader. The tool
            // tip also gives an address cut short in its column; a screen reader has it whole.
            const QString address = text(PingListView::ipColumn);
            const HostStats *stats = m_stats.find(address);
            QStringList lines{stateWord(stats ? m_state : HostState::NotMeasured)};
            if (role == Qt::ToolTipRole && !addressFits())
                lines << address;
            if (stats)
                lines << stats->summary();
            const QString said = lines.join(u'\n');
            if (role == Qt::AccessibleDescriptionRole)
                return said;
            return QStringLiteral("<pre style=\"margin:0\">%1</pre>").arg(said.toHtmlEscaped());
        }
        return QTreeWidgetItem::data(column, role);
    }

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
};

} // namespace

PingListView::PingListView(QTreeWidget *list, const HostList &hosts, QObject *parent)
    : QObject(parent), m_list(list), m_hosts(hosts) {
    connect(&hosts, &HostList::added, this, &PingListView::appendRow);
    connect(&hosts, &HostList::removed, this,
            [this](qsizetype row) { delete m_list->topLevelItem(int(row)); });
    connect(&hosts, &HostList::cleared, m_list, &QTreeWidget::clear);
    connect(&hosts, &HostList::echoRecorded, this, &PingListView::showEcho);
    m_list->viewport()->installEventFilter(this); // resizes: fitColumns
    m_list->setItemDelegateForColumn(ipColumn, new HotTrackDelegate(m_list, Qt::ElideMiddle));
}

qsizetype PingListView::selectedRow() const {
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
}

bool PingListView::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize && watched == m_list->viewport())
        fitColumns();
    return QObject::eventFilter(watched, event);
}

void PingListView::appendRow(qsizetype row) {
    new PingRow(m_list, {shownName(m_hosts.name(row)), m_hosts.address(row), notRefreshedPingText},
                m_hosts.stats());
}

void PingListView::showEcho(const HostList::EchoRecord &echo) {
    auto *row = static_cast<PingRow *>(m_list->topLevelItem(int(echo.row)));
    row->setText(pingColumn, echo.text);
    row->showState(echo.state);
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
