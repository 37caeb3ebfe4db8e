// TZolPingFrm's commands on a ping-list row beyond the original ones: copying its address,
// renaming it, its path, and the order the list is sorted in.

#include "monitor/zolpingfrm.h"

#include "hosts/namecheck.h"
#include "monitor/messagebox.h"
#include "monitor/pathwindow.h"
#include "monitor/pinglistview.h"
#include "monitor/textprompt.h"
#include "monitor/trimchars.h"
#include "store/settings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTreeWidget>

namespace {

// Under the store's Settings key.
const QString sortSettingName = QStringLiteral("PingListSort");

} // namespace

void TZolPingFrm::CopyAddress1Click() {
    const qsizetype row = m_pingListView->selectedRow();
    if (row < 0)
        return;
    QGuiApplication::clipboard()->setText(m_hosts.address(row));
    setStatus(0, QStringLiteral("Copied"));
}

void TZolPingFrm::Rename1Click() {
    const qsizetype row = m_pingListView->selectedRow();
    if (row < 0)
        return;
    const QString address = m_hosts.address(row);
    const std::optional<QString> typed =
        TextPrompt::getText(this, QStringLiteral("Rename"),
                            QStringLiteral("New name for %1:").arg(address), m_hosts.name(row));
    if (!typed)
        return;
    const QString name = TrimChars(QStringLiteral(" "), *typed);
    const QString problem = nameProblem(name);
    if (!problem.isEmpty()) {
        MessageBox::show(this, QMessageBox::Warning, QStringLiteral("Name"),
                         QStringLiteral("Not renamed: %1.").arg(problem), QMessageBox::Ok);
        return;
    }
    const QString newName = name.isEmpty() ? noNameGiven : name;
    // The favourite first: when the store refuses, the row keeps the name the store holds.
    // Its row in the favourites keeps its place and date.
    m_favourites.rename(address, newName);
    m_hosts.rename(row, newName);
    if (SelectedAddress == address)
        SelectedName = newName;
    setStatus(0, QStringLiteral("Renamed"));
}

void TZolPingFrm::Path1Click() {
    const qsizetype row = m_pingListView->selectedRow();
    if (row < 0)
        return;
    PathWindow::open(this, m_hosts, m_hosts.address(row), m_hosts.name(row));
}

void TZolPingFrm::ListView1SortChosen(int column, Qt::SortOrder order) {
    writeSetting(m_store, sortSettingName, sortSettingText({column, order}));
}

void TZolPingFrm::RestoreListOrder() {
    const QString stored = readSetting(m_store, sortSettingName);
    const std::optional<PingListSort> sort = parseSortSetting(stored);
    if (!sort) {
        // One line, however the stored text goes on.
        qWarning().noquote() << QStringLiteral("zolping: the stored sort order \"%1\" is not one "
                                               "the ping list knows; the list is shown unsorted")
                                    .arg(stored.left(80).simplified());
        return;
    }
    m_pingListView->setSort(*sort);
}
