#include "monitor/zolpingfrm.h"

#include "about/aboutbox.h"
#include "about/designedfont.h"
#include "about/splash.h"
#include "hosts/savefile.h"
#include "monitor/bannermenu.h"
#include "monitor/eventsound.h"
#include "monitor/favouritesview.h"
#include "monitor/filedialog.h"
#include "monitor/historywindow.h"
#include "monitor/label3d.h"
#include "monitor/messagebox.h"
#include "monitor/pinglistview.h"
#include "monitor/reportlist.h"
#include "monitor/settingsdialog.h"
#include "monitor/statuspanels.h"
#include "monitor/svgicons.h"
#include "monitor/tablistaccessible.h"
#include "monitor/themeicons.h"
#include "monitor/trayicon.h"
#include "monitor/traystate.h"
#include "monitor/trimchars.h"
#include "monitor/workaside.h"
#include "ping/hosttext.h"
#include "ping/icmp.h"
#include "ping/ping.h"
#include "store/hostsreadahead.h"
#include "store/registry.h"
#include "store/settings.h"

#include <QAccessible>
#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <malloc.h>

#include <algorithm>

#ifndef ZOLPING_WEB_SITE
#define ZOLPING_WEB_SITE "https://zolsoftware.example/"
#endif

namespace {

const QString space = QStringLiteral(" ");
const QString shortHostMessage =
    QStringLiteral("Please enter the ip you want to \r\n           < Ping >    ");

} // namespace

TZolPingFrm::TZolPingFrm(QWidget *parent, HostsReadAhead *hostsAhead)
    : QMainWindow(parent, Qt::Tool | Qt::WindowStaysOnTopHint), AddressList(m_hosts.addresses()),
      m_hostsAhead(hostsAhead && hostsAhead->filePath() == m_store.filePath() ? hostsAhead
                                                                              : nullptr) {
    setObjectName(QStringLiteral("ZolPingFrm"));
    setWindowTitle(QStringLiteral("Zol Utils"));
    setWindowIcon(svgIcon("zolping"));
    setFont(designedFont());

    createPingComponents(); // first: without an echo client there is no window
    createActions();
    createMenus();
    createPages();
    createInputPanel();
    createToolBar();
    createStatusBar();
    createTrayIcon();
    connectHostList();
    m_place.applyDesigned();
    FormCreate();
}

TZolPingFrm::~TZolPingFrm() {
    // The components go before the window's state they report to.
    delete Ping1;
    delete m_refresh;
}

QString TZolPingFrm::webSiteAddress() {
    return QStringLiteral(ZOLPING_WEB_SITE);
}

// ---------------------------------------------------------------------------------------------
// Building the window

template <typename... Args> auto TZolPingFrm::guarded(void (TZolPingFrm::*handler)(Args...)) {
    return [this, handler](Args... args) { runHandler([&] { (this->*handler)(args...); }); };
}

template <typename Sender, typename Signal, typename... Args>
void TZolPingFrm::connectHandler(const Sender *sender, Signal signal,
                                 void (TZolPingFrm::*handler)(Args...)) {
    connect(sender, signal, this, guarded(handler));
}

void TZolPingFrm::createPingComponents() {
    Ping1 = new TPing(this);
    Ping1->setObjectName(QStringLiteral("Ping1"));
    Ping1->SetSize(echoDataSize);
    Ping1->SetTimeout(addTimeoutMs);
    // An echo's reply comes inside the handler that sent it, which guards it already.
    Ping1->SetOnEchoReply([this](TICMP *sender, int error) { Ping1EchoReply(sender, error); });
    Ping1->OnDnsLookupDone = guarded(&TZolPingFrm::Ping1DnsLookupDone);

    m_refresh = new RefreshEngine(m_hosts, this);
    m_refresh->setGuard([this](const std::function<void()> &pass) { runHandler(pass); });
    connect(m_refresh, &RefreshEngine::passStarted, this,
            [this] { setStatus(1, QStringLiteral("Refreshing")); });
    connect(m_refresh, &RefreshEngine::passFinished, this, [this] { setStatus(1, QString()); });
    RepeatPing = m_refresh->pinger();
    RepeatPing->SetOnEchoReply(
        [this](TICMP *sender, int error) { RepeatPingEchoReply(sender, error); });
    RepeatPing->OnDnsLookupDone = guarded(&TZolPingFrm::RepeatPingDnsLookupDone);
    PingTimer = m_refresh->timer();
}

void TZolPingFrm::createActions() {
    const auto make = [this](QAction *&action, const char *name, const QString &caption,
                             const char *iconName, void (TZolPingFrm::*handler)()) {
        action = new QAction(iconName ? svgIcon(iconName) : QIcon(), caption, this);
        action->setObjectName(QLatin1String(name));
        connectHandler(action, &QAction::triggered, handler);
    };
    make(RemoveIP1, "RemoveIP1", QStringLiteral("Remove IP"), "menu-remove",
         &TZolPingFrm::RemoveIPfromlist1Click);
    make(DeleteIPList2, "DeleteIPList2", QStringLiteral("Delete IP List"), "menu-delete-list",
         &TZolPingFrm::DeleteRecordList1Click);
    make(MinimizeToTray2, "MinimizeToTray2", QStringLiteral("Minimize To Tray"), "menu-tray",
         &TZolPingFrm::MinimizeToTray2Click);
    make(ZolWebSite3, "ZolWebSite3", QStringLiteral("Zol Web Site"), "menu-web",
         &TZolPingFrm::ZolWebSite3Click);
    make(About1, "About1", QStringLiteral("About"), "menu-about", &TZolPingFrm::About1Click);

    make(StoreIp1, "StoreIp1", QStringLiteral("Add to favourite"), "menu-favourite-add",
         &TZolPingFrm::StoreIp1Click);
    make(RemoveIPfromlist1, "RemoveIPfromlist1", QStringLiteral("Remove IP "), "menu-remove",
         &TZolPingFrm::RemoveIPfromlist1Click);
    make(DeleteRecordList1, "DeleteRecordList1", QStringLiteral("Delete IP List"),
         "menu-delete-list", &TZolPingFrm::DeleteRecordList1Click);
    make(Minimizetotray1, "Minimizetotray1", QStringLiteral("Minimize to tray"), "menu-tray",
         &TZolPingFrm::MinimizeToTray2Click);
    make(ZolWebSite2, "ZolWebSite2", QStringLiteral("Zol Web Site"), "menu-web",
         &TZolPingFrm::ZolWebSite3Click);

    make(ActivateZol1, "ActivateZol1", QStringLiteral("Activate Zol"), "menu-activate",
         &TZolPingFrm::ActivateZol1Click);
    make(Close1, "Close1", QStringLiteral("Close"), "menu-close", &TZolPingFrm::Close1Click);

    make(History1, "History1", QStringLiteral("History"), "menu-history",
         &TZolPingFrm::History1Click);
    make(ExportPingLog1, "ExportPingLog1", QStringLiteral("Export Ping Log..."), "menu-export",
         &TZolPingFrm::ExportPingLog1Click);
    make(ExportList1, "ExportList1", QStringLiteral("Export List..."), "menu-export",
         &TZolPingFrm::ExportList1Click);
    make(ImportList1, "ImportList1", QStringLiteral("Import List..."), "menu-import",
         &TZolPingFrm::ImportList1Click);
    // The desktop's own icons: ours are drawn for the original entries.
    make(CopyAddress1, "CopyAddress1", QStringLiteral("Copy Address"), nullptr,
         &TZolPingFrm::CopyAddress1Click);
    CopyAddress1->setIcon(themeIcon(QStringLiteral("edit-copy")));
    CopyAddress1->setShortcut(QKeySequence::Copy);
    make(Rename1, "Rename1", QStringLiteral("Rename..."), nullptr, &TZolPingFrm::Rename1Click);
    Rename1->setIcon(themeIcon(QStringLiteral("edit-rename")));
    Rename1->setShortcut(Qt::Key_F2);
    make(Path1, "Path1", QStringLiteral("Path..."), nullptr, &TZolPingFrm::Path1Click);
    Path1->setIcon(themeIcon(QStringLiteral("network-wired")));
    for (QAction *rowAction : {CopyAddress1, Rename1})
        rowAction->setShortcutContext(Qt::WidgetShortcut); // the ping list's, added to it below
    make(Settings1, "Settings1", QStringLiteral("Settings..."), nullptr,
         &TZolPingFrm::Settings1Click);
    Settings1->setIcon(themeIcon(QStringLiteral("preferences-system")));
}

void TZolPingFrm::createMenus() {
    const QString banner = QStringLiteral("Zol Utils");
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // A line under the bar separates it from the pages, as in a browser.
    bar->setStyleSheet(QStringLiteral("QMenuBar { border-bottom: 1px solid palette(mid); }"));

    Tools1 = new BannerMenu(banner, QStringLiteral("&Tools"), this);
    Tools1->setObjectName(QStringLiteral("Tools1"));
    Tools1->addAction(RemoveIP1);
    Tools1->addAction(DeleteIPList2);
    Tools1->addSeparator();
    Tools1->addAction(MinimizeToTray2);
    Tools1->addSeparator();
    Tools1->addAction(ExportPingLog1);
    Tools1->addAction(ExportList1);
    Tools1->addAction(ImportList1);
    Tools1->addSeparator();
    Tools1->addAction(Settings1);
    bar->addMenu(Tools1);

    Help1 = new BannerMenu(banner, QStringLiteral("&Help"), this);
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->addAction(ZolWebSite3);
    Help1->addAction(About1);
    bar->addMenu(Help1);

    PopupMenu1 = new BannerMenu(banner, QString(), this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setSeparatorsCollapsible(false);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(StoreIp1);
    PopupMenu1->addAction(RemoveIPfromlist1);
    PopupMenu1->addAction(CopyAddress1);
    PopupMenu1->addAction(Rename1);
    PopupMenu1->addAction(DeleteRecordList1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(Minimizetotray1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ZolWebSite2);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(Path1);
    PopupMenu1->addAction(History1);

    PopupMenu2 = new BannerMenu(QStringLiteral("Zol"), QString(), this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->setSeparatorsCollapsible(false);
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(ActivateZol1);
    PopupMenu2->addAction(Close1);
    PopupMenu2->addSeparator();
}

void TZolPingFrm::createPages() {
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    central->setMouseTracking(true);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);
    setMouseTracking(true);

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    layout->addWidget(PageControl1, 1);

    const auto makePage = [this](QWidget *&page, const char *name, const QString &caption,
                                 QTreeWidget *&list) {
        page = new QWidget;
        page->setObjectName(QLatin1String(name));
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        list = new QTreeWidget(page);
        pageLayout->addWidget(list);
        PageControl1->addTab(page, caption);
        list->viewport()->installEventFilter(this); // clicks: ListView1Click
        list->installEventFilter(this);             // keys: the row menu
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &pos) {
            PopupMenu1->popup(list->viewport()->mapToGlobal(pos));
        });
    };
    makePage(TabSheet1, "TabSheet1", QStringLiteral("Ping"), ListView1);
    configureReportList(ListView1, QStringLiteral("ListView1"),
                        {QStringLiteral("Name"), QStringLiteral("Ip"), QStringLiteral("Ping")},
                        {95, 100, 60});
    ListView1->setAccessibleName(QStringLiteral("Ping list"));
    ListView1->addActions({CopyAddress1, Rename1}); // their keys work where the list has focus
    makePage(TabSheet2, "TabSheet2", QStringLiteral("Favourite List"), ListView2);
    configureReportList(ListView2, QStringLiteral("ListView2"),
                        {QStringLiteral("Name"), QStringLiteral("Date Added")}, {152, 102});
    ListView2->setAccessibleName(QStringLiteral("Favourite list"));
}

void TZolPingFrm::createInputPanel() {
    constexpr int labelLeft = 8;
    constexpr int labelGap = 4;
    constexpr int designedFieldLeft = 64;
    constexpr int fieldRight = 241;
    Panel1 = new QWidget(centralWidget());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(76);
    Panel1->setMouseTracking(true);
    centralWidget()->layout()->addWidget(Panel1);

    const auto makeField = [this](Label3D *&label, const char *labelName, const QString &caption,
                                  int labelY, QLineEdit *&edit, const char *editName) {
        label = new Label3D(caption, Panel1);
        label->setObjectName(QLatin1String(labelName));
        label->move(labelLeft, labelY);
        label->adjustSize();
        edit = new QLineEdit(Panel1);
        edit->setObjectName(QLatin1String(editName));
        edit->setAccessibleName(caption);
        edit->installEventFilter(this); // Enter: Edit1KeyPress, Edit2KeyPress
        label->setBuddy(edit);
    };
    makeField(Label3D1, "Label3D1", QStringLiteral("Ip Address"), 8, Edit1, "Edit1");
    makeField(Label3D2, "Label3D2", QStringLiteral("Name"), 32, Edit2, "Edit2");
    // The fields start where designed, or further right where the font standing in for the
    // designed one sets the labels wider; their right edge stays put.
    const int widestLabel = std::max(Label3D1->width(), Label3D2->width());
    const int fieldLeft = std::max(designedFieldLeft, labelLeft + widestLabel + labelGap);
    Edit1->setGeometry(fieldLeft, 4, fieldRight - fieldLeft, 21);
    Edit2->setGeometry(fieldLeft, 24, fieldRight - fieldLeft, 21);

    JPEGImage1 = new QLabel(centralWidget());
    JPEGImage1->setObjectName(QStringLiteral("JPEGImage1"));
    JPEGImage1->setFixedHeight(20);
    JPEGImage1->setScaledContents(true);
    // The strip takes the window's width: a wide picture must not widen the window.
    JPEGImage1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    centralWidget()->layout()->addWidget(JPEGImage1);
}

void TZolPingFrm::createToolBar() {
    ToolBar1 = new QToolBar(Panel1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addStretch(1);
    panelLayout->addWidget(ToolBar1);

    const auto makeButton = [this](QToolButton *&button, const char *name, const QString &caption,
                                   void (TZolPingFrm::*handler)()) {
        button = new QToolButton(ToolBar1);
        button->setObjectName(QLatin1String(name));
        button->setText(caption);
        button->setAccessibleName(caption.trimmed());
        button->setFixedSize(66, 19);
        button->setAutoRaise(true); // a flat bar
        button->setFocusPolicy(Qt::TabFocus);
        ToolBar1->addWidget(button);
        if (handler)
            connectHandler(button, &QToolButton::clicked, handler);
    };
    makeButton(ToolButton1, "ToolButton1", QStringLiteral("Add To List"),
               &TZolPingFrm::ToolButton1Click);
    makeButton(ToolButton2, "ToolButton2", QStringLiteral("   Pause"), nullptr);
    ToolButton2->setCheckable(true);
    // The button's checked state is the pause state, however it changes: a click, Space, or
    // an assistive tool's "Toggle", which toggles without clicking.
    connectHandler(ToolButton2, &QToolButton::toggled, &TZolPingFrm::ToolButton2Toggled);
    makeButton(ToolButton4, "ToolButton4", QStringLiteral("Delete List"),
               &TZolPingFrm::ToolButton4Click);
    makeButton(ToolButton3, "ToolButton3", QStringLiteral("Close"), &TZolPingFrm::ToolButton3Click);

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, ToolButton1);
    setTabOrder(ToolButton1, ToolButton2);
    setTabOrder(ToolButton2, ToolButton4);
    setTabOrder(ToolButton4, ToolButton3);
    // The tab bar, then the shown page's list (the hidden one is skipped). Ordered by the
    // tab bar itself: the page control stands for it, and its lists are its own descendants.
    QTabBar *tabBar = PageControl1->tabBar();
    static const bool tabListNamed = (QAccessible::installFactory(tabListAccessible), true);
    Q_UNUSED(tabListNamed);
    tabBar->setAccessibleName(QStringLiteral("Lists"));
    setTabOrder(ToolButton3, PageControl1);
    setTabOrder(tabBar, ListView1);
    setTabOrder(ListView1, ListView2);
    Edit1->setFocus(); // first in the tab order: ready for typing when the window comes up
}

void TZolPingFrm::createStatusBar() {
    StatusBar1 =
        new StatusPanels({100, 50}, {QStringLiteral("Status"), QStringLiteral("Activity")}, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->OnDrawPanel = [this](QPainter &painter, int index, const QRect &rect) {
        StatusBar1DrawPanel(painter, index, rect);
    };
    setStatusBar(StatusBar1);
}

void TZolPingFrm::createTrayIcon() {
    TrayIcon1 = new TTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->SetIcon(svgIcon("zolping"));
    TrayIcon1->SetToolTip(QStringLiteral("Zol Ping "));
    TrayIcon1->SetPopupMenu(PopupMenu2);
    TrayIcon1->OnTrayLost = guarded(&TZolPingFrm::TrayIcon1TrayLost);
}

// ---------------------------------------------------------------------------------------------
// Start-up, geometry, shut-down

void TZolPingFrm::FormCreate() {
    // A store that cannot be read must not keep the window from starting: the steps after
    // a failure still run, and the message is shown once the window is up.
    QStringList errors;
    const auto step = [&errors](const std::function<void()> &work) {
        try {
            work();
        } catch (const std::exception &error) {
            errors.append(QString::fromStdString(error.what()));
        }
    };
    step([this] { RestoreGeometry(); });
    step([this] { useSettings(readUserSettings(m_store)); });
    StatusText[0] = QStringLiteral("Ready");
    const QString picture = QDir::currentPath() + QStringLiteral("/Rainbar.jpg");
    if (QFile::exists(picture))
        JPEGImage1->setPixmap(QPixmap(picture));
    // One read of the store fills both lists.
    step([this] {
        HostsReadAhead *ahead = std::exchange(m_hostsAhead, nullptr);
        showRecordedHosts(ahead ? ahead->take() : m_store.loadRecordedHosts());
    });
    step([this] { RestoreListOrder(); });
    refreshStatusBar();
    errors.removeDuplicates(); // an unreadable store fails each step the same way
    for (const QString &error : errors)
        QTimer::singleShot(0, this, [this, error] { showError(error); });
}

void TZolPingFrm::setVisible(bool visible) {
    if (visible && !isVisible())
        runHandler([this] { FormShow(); });
    QMainWindow::setVisible(visible);
}

void TZolPingFrm::FormShow() {
    if (Restored != 0)
        return;
    {
        TAboutfrm splash(this);
        splash.exec();
    }
    RestoreGeometry();
}

bool TZolPingFrm::event(QEvent *event) {
    if (event->type() == QEvent::WindowActivate)
        runHandler([this] { FormActivate(); });
    return QMainWindow::event(event);
}

void TZolPingFrm::FormActivate() {
    RestoreGeometry();
}

void TZolPingFrm::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    if (m_place.isUserResize())
        runHandler([this] { FormResize(); });
}

void TZolPingFrm::FormResize() {
    SaveGeometry();
}

void TZolPingFrm::mouseMoveEvent(QMouseEvent *event) {
    QMainWindow::mouseMoveEvent(event);
    runHandler([this] { FormMouseMove(); });
}

void TZolPingFrm::FormMouseMove() {
    SaveGeometry();
}

void TZolPingFrm::SaveGeometry() {
    m_place.save();
}

void TZolPingFrm::RestoreGeometry() {
    m_place.restore();
}

void TZolPingFrm::ToolButton3Click() {
    SaveGeometry();
    close();
}

void TZolPingFrm::closeEvent(QCloseEvent *event) {
    runHandler([this] { FormClose(); });
    event->accept();
    emit closed();
}

void TZolPingFrm::FormClose() {
    TrayIcon1->SetActive(false);
    m_refresh->setPaused(true);
    m_hosts.clear();
}

void TZolPingFrm::ZolWebSite3Click() {
    const QUrl url(webSiteAddress());
    if (!QDesktopServices::openUrl(url))
        throw std::runtime_error(
            QStringLiteral("Could not open %1: no web browser is set up for this desktop.")
                .arg(url.toString())
                .toStdString());
}

void TZolPingFrm::About1Click() {
    // Not modal: several boxes may be open, each frees itself when closed.
    auto *box = new TAboutBox(this, webSiteAddress());
    box->show();
}

// ---------------------------------------------------------------------------------------------
// Tray mode

void TZolPingFrm::MinimizeToTray2Click() {
    if (!TTrayIcon::Available()) {
        // No notification area on this desktop: hiding would leave no way back. Minimize as
        // a normal window instead, which has a task-bar entry to return by.
        Restored = 1;
        m_minimizedWithoutTray = true;
        setToolWindow(false);
        showMinimized();
        return;
    }
    TrayIcon1->SetActive(true);
    hide();
}

void TZolPingFrm::setToolWindow(bool tool) {
    // Window managers minimize only a window that says it may be (mutter refuses a utility
    // window, and any without the minimize function in its Motif hints), so the window is a
    // normal one with a minimize button while minimized. QWidget::setWindowFlags would unmap
    // and map it again: the minimize would race the new map, and the window manager may drop
    // "above" while the window is withdrawn. The native window changes where it stands.
    Qt::WindowFlags flags = (windowFlags() & ~Qt::WindowType_Mask) | (tool ? Qt::Tool : Qt::Window);
    flags.setFlag(Qt::WindowMinimizeButtonHint, !tool);
    overrideWindowFlags(flags);
    if (QWindow *native = windowHandle())
        native->setFlags(flags);
}

void TZolPingFrm::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_minimizedWithoutTray &&
        !(windowState() & Qt::WindowMinimized)) {
        m_minimizedWithoutTray = false;
        setToolWindow(true); // back on screen: a tool window again
    }
}

void TZolPingFrm::ActivateZol1Click() {
    bringBack();
}

void TZolPingFrm::bringBack() {
    if (TrayIcon1->Active() && !isVisible()) {
        Restored = 1;
        show();
        TrayIcon1->SetActive(false);
    } else if (!isVisible()) {
        return; // not shown yet: the splash is up, and the window follows it by itself
    } else if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
}

void TZolPingFrm::TrayIcon1TrayLost(QObject *) {
    // Hidden in a tray that is no more, the window could not be reached: it comes back as
    // "Activate Zol" would bring it.
    if (TrayIcon1->Active() && !isVisible())
        ActivateZol1Click();
}

void TZolPingFrm::Close1Click() {
    close();
}

// ---------------------------------------------------------------------------------------------
// The status bar

void TZolPingFrm::setStatus(int panel, const QString &text) {
    StatusText[panel] = text;
    refreshStatusBar();
}

void TZolPingFrm::refreshStatusBar() {
    StatusBar1->showTexts({StatusText[0], StatusText[1]});
}

void TZolPingFrm::StatusBar1DrawPanel(QPainter &painter, int index, const QRect &rect) {
    static const QIcon panelIcons[] = {svgIcon("status-info"), svgIcon("status-refresh")};
    painter.fillRect(rect, QColor(0xC0, 0xC0, 0xC0));
    panelIcons[index].paint(&painter, QRect(rect.topLeft(), QSize(18, 18)));
    painter.setPen(Qt::black); // fixed with the fill, not from a palette that may be dark
    painter.setFont(font());
    painter.drawText(rect.adjusted(20, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     StatusText[index]);
}

// ---------------------------------------------------------------------------------------------
// Adding an address

bool TZolPingFrm::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && (watched == Edit1 || watched == Edit2)) {
        const auto *press = static_cast<QKeyEvent *>(event);
        if (press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter) {
            QChar key(u'\r');
            runHandler([&] { watched == Edit1 ? Edit1KeyPress(key) : Edit2KeyPress(key); });
            return key.isNull(); // swallowed: no character, no beep
        }
    }
    if (event->type() == QEvent::KeyPress && (watched == ListView1 || watched == ListView2)) {
        // Shift+F10 opens the row menu as the Menu key does; the Menu key is taken here too, so
        // a platform that makes no context-menu event of it still gets the menu, and only once.
        const auto *press = static_cast<QKeyEvent *>(event);
        const auto modifiers = press->modifiers() & ~Qt::KeypadModifier;
        if ((press->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
            (press->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
            auto *list = static_cast<QTreeWidget *>(watched);
            const QTreeWidgetItem *current = list->currentItem();
            const QPoint at = current ? list->visualItemRect(current).center() : QPoint(0, 0);
            emit list->customContextMenuRequested(at);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == ListView1->viewport() || watched == ListView2->viewport()) &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        runHandler([this] { ListView1Click(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TZolPingFrm::Edit1KeyPress(QChar &Key) {
    if (Key != u'\r')
        return;
    setStatus(0, QStringLiteral("Ready"));
    Key = QChar();
    focusNextChild();
    Edit2->setFocus();
}

void TZolPingFrm::Edit2KeyPress(QChar &Key) {
    if (Key != u'\r')
        return;
    setStatus(0, QStringLiteral("Ready"));
    Key = QChar();
    focusNextChild();
    RequestAdd(Edit1->text());
    Edit1->setFocus();
}

void TZolPingFrm::ToolButton1Click() {
    RequestAdd(Edit1->text());
    Edit1->setFocus();
}

void TZolPingFrm::RequestAdd(const QString &text) {
    const QString host = TrimChars(space, text);
    // An IPv6 address may well be short: "::1", "fd::1".
    if (host.size() <= 5 && !hosttext::parseIpv6(host)) {
        MessageBox::show(this, QMessageBox::Information, QStringLiteral("Information"),
                         shortHostMessage, QMessageBox::Retry);
        return;
    }
    const QString name = TrimChars(space, Edit2->text());
    const QString problem = nameProblem(name);
    if (!problem.isEmpty()) {
        MessageBox::show(this, QMessageBox::Warning, QStringLiteral("Name"),
                         QStringLiteral("Not added: %1.").arg(problem), QMessageBox::Ok);
        Edit2->setFocus();
        return;
    }
    // A host name is answered later, from the event loop: the name typed with it goes along,
    // so the fields can be emptied for the next host now.
    m_requestedName = name;
    Ping1->DnsLookup(hosttext::canonicalTarget(host)); // "10.91.0.013" is 10.91.0.13 here
    Edit1->clear();
    Edit2->clear();
}

void TZolPingFrm::Ping1DnsLookupDone(TPing *, quint16 Error) {
    if (Error != 0 || !hosttext::isHostAddress(QStringView(Ping1->DnsResult()))) {
        MessageBox::show(this, QMessageBox::NoIcon, QStringLiteral("LookUp Error on host "),
                         QStringLiteral("Unknown host ip not added to list - Try again?"),
                         QMessageBox::Ok);
        setStatus(0, QStringLiteral("Lookup Error"));
        return;
    }
    Ping1->SetAddress(Ping1->DnsResult());
    Ping1->Ping();
}

void TZolPingFrm::Ping1EchoReply(TICMP *Sender, int Error) {
    if (Error != 0) {
        setStatus(0, QStringLiteral("Ip added"));
        if (IsListed(Sender->HostIP()))
            setStatus(0, QStringLiteral("Rejected"));
        else
            AddRow(Sender->HostIP());
    } else {
        // Nothing is added; the user should still hear that the host did not answer.
        setStatus(0, QStringLiteral("No reply"));
    }
    showPingResult(Sender, Error);
}

void TZolPingFrm::AddRow(const QString &address) {
    m_hosts.add(m_requestedName.isEmpty() ? noNameGiven : m_requestedName, address);
}

bool TZolPingFrm::IsListed(const QString &address) {
    return m_hosts.contains(address);
}

void TZolPingFrm::showPingResult(TICMP *sender, int replies) {
    m_refresh->recordEcho(sender, replies);
}

// ---------------------------------------------------------------------------------------------
// The ping list shows the host list

void TZolPingFrm::connectHostList() {
    m_pingListView = new PingListView(ListView1, m_hosts, this);
    m_favouritesView = new FavouritesView(ListView2, m_favourites, this);
    // Alerts decide when a notice is due; while in the tray the balloon shows it.
    m_alerts = new Alerts(m_hosts, this);
    m_eventSound = new EventSound(this);
    m_trayState = new TrayState(m_hosts, *TrayIcon1, TrayIcon1->Icon(), TrayIcon1->ToolTip(), this);
    connect(TrayIcon1, &TTrayIcon::activeChanged, m_alerts, &Alerts::setInTray);
    connect(m_alerts, &Alerts::noticeDue, m_eventSound, &EventSound::noticeDue);
    connect(m_alerts, &Alerts::noticeDue, this, &TZolPingFrm::showNotice);
    connectHandler(m_pingListView, &PingListView::sortChosen, &TZolPingFrm::ListView1SortChosen);
}

void TZolPingFrm::showNotice(Alerts::Kind kind, const QString &title, const QString &message) {
    if (TrayIcon1->Active()) {
        if (!QSystemTrayIcon::supportsMessages())
            return;
        TrayIcon1->systemTrayIcon()->showMessage(title, message,
                                                 kind == Alerts::Kind::CameBack
                                                     ? QSystemTrayIcon::Information
                                                     : QSystemTrayIcon::Warning);
    } else {
        // Shown (notices asked for while shown): the status bar says it, beside the rows.
        setStatus(0, title);
    }
    emit noticeShown(title, message);
}

void TZolPingFrm::setAlertSettings(const UserSettings &settings) {
    m_alerts->setSettings(settings);
    m_eventSound->setSettings(settings);
    m_trayState->setSettings(settings);
}

// ---------------------------------------------------------------------------------------------
// Refresh and pause

void TZolPingFrm::PingTimerTimer() {
    m_refresh->runPass();
}

void TZolPingFrm::RepeatPingEchoReply(TICMP *Sender, int Error) {
    showPingResult(Sender, Error);
}

void TZolPingFrm::RepeatPingDnsLookupDone(TPing *, quint16) {
    // RepeatPing is only ever given dotted addresses; it has no lookups to report.
}

bool TZolPingFrm::refreshRunning() const {
    return !ToolButton2->isChecked();
}

void TZolPingFrm::ToolButton2Click() {
    ToolButton2->toggle(); // ToolButton2Toggled does the rest
}

void TZolPingFrm::ToolButton2Toggled(bool paused) {
    // Pressed and greyed while paused, yet still there to be pressed again.
    QPalette palette = ToolButton2->palette();
    const QPalette normal = this->palette();
    palette.setColor(QPalette::ButtonText,
                     paused ? normal.color(QPalette::Disabled, QPalette::ButtonText)
                            : normal.color(QPalette::Active, QPalette::ButtonText));
    ToolButton2->setPalette(palette);
    m_refresh->setPaused(paused);
    setStatus(1, paused ? QStringLiteral(" Paused ") : QStringLiteral(" Pause Released"));
}

// ---------------------------------------------------------------------------------------------
// List commands and favourites

void TZolPingFrm::ListView1Click() {
    const qsizetype row = m_pingListView->selectedRow();
    if (row < 0)
        return;
    SelectedName = m_hosts.name(row);
    SelectedAddress = m_hosts.address(row);
}

void TZolPingFrm::RemoveIPfromlist1Click() {
    const qsizetype row = m_pingListView->selectedRow();
    if (row < 0)
        return;
    m_hosts.remove(m_hosts.address(row)); // every row of the address, and its record
    setStatus(0, QStringLiteral("Deleted"));
}

void TZolPingFrm::ToolButton4Click() {
    m_hosts.clear();
}

void TZolPingFrm::DeleteRecordList1Click() {
    // Every favourite goes at once and for good: asked first, No being the safe answer.
    const qsizetype favourites = m_favourites.size();
    if (favourites > 0 &&
        MessageBox::show(this, QMessageBox::Question, QStringLiteral("Delete IP List"),
                         favourites == 1
                             ? QStringLiteral("Delete 1 favourite?")
                             : QStringLiteral("Delete all %1 favourites?").arg(favourites),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    setStatus(1, QStringLiteral("Recorded List Delete"));
    // Nothing deleted stays behind unseen: no address keeps being pinged without a row, and
    // no favourite is shown after it was deleted.
    m_hosts.clear();
    m_favourites.deleteAll();
}

void TZolPingFrm::StoreIp1Click() {
    // Before any row was clicked there is nothing to record: an empty entry would come back
    // at every start as a broken row.
    if (SelectedAddress.isEmpty())
        return;
    // Written first: when the store refuses, the list keeps showing what the store holds.
    m_favourites.record({{SelectedAddress, SelectedName}});
}

// ---------------------------------------------------------------------------------------------
// History, export and import

void TZolPingFrm::History1Click() {
    if (SelectedAddress.isEmpty())
        return; // no row clicked yet
    auto *history = new HistoryWindow(this, m_hosts, SelectedAddress, SelectedName);
    history->show();
}

void TZolPingFrm::ExportPingLog1Click() {
    const QString path = FileDialog::saveFileName(
        this, QStringLiteral("Export Ping Log"),
        QStringLiteral("zolping-log-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"))),
        QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    saveFileAtomically(path, [this](QIODevice &out) { m_hosts.log().writeCsv(out); });
}

void TZolPingFrm::ExportList1Click() {
    const QString path = FileDialog::saveFileName(
        this, QStringLiteral("Export List"), QStringLiteral("zolping-hosts.txt"),
        QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    const QByteArray text =
        formatHostList(m_store.loadRecordedHosts(), QDateTime::currentDateTime());
    saveFileAtomically(path, [&text](QIODevice &out) {
        if (out.write(text) != text.size())
            throw std::runtime_error(out.errorString().toStdString());
    });
}

template <typename Work> auto TZolPingFrm::whileWindowGoesOn(Work &&work) {
    const QScopedValueRollback outermost(m_inHandler, false);
    return doAside(std::forward<Work>(work));
}

void TZolPingFrm::ImportList1Click() {
    const QString path = FileDialog::openFileName(
        this, QStringLiteral("Import List"), QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    const QList<ListedHost> hosts = confirmedImport(path);
    if (hosts.isEmpty())
        return;
    // Thousands of hosts keep the store busy for tens of milliseconds: written aside, on a
    // connection of that thread's own, closed before the rows show.
    m_favourites.merge(whileWindowGoesOn([this, &hosts] {
        const auto closeConnection = qScopeGuard([] { Registry::closeFiles(); });
        return m_store.addFavourites(hosts);
    }));
    {
        const UpdatesPaused paused(ListView1);
        QList<HostList::Entry> entries;
        entries.reserve(hosts.size());
        // The file's hosts are distinct already: an address listed twice in it is one host.
        for (const ListedHost &host : hosts) {
            if (!IsListed(host.address))
                entries.append({host.name, host.address});
        }
        m_hosts.add(entries);
    }
    // What the import freed (the file, its parse, the writing connection's page cache) lies
    // mostly in the worker threads' malloc arenas, which this thread does not reuse: a list
    // of 10,000 would leave 2 MB behind for good. Handed back once the rows are drawn (1 ms).
    QTimer::singleShot(0, this, [] { ::malloc_trim(0); });
}

// The hosts of the file at `path` once the user said yes; none when a line is bad (every line
// is checked first: nothing is imported), when there are none or when the user said no.
QList<ListedHost> TZolPingFrm::confirmedImport(const QString &path) {
    const ParsedHostList parsed =
        whileWindowGoesOn([&path] { return parseHostList(readHostListFile(path)); });
    if (!parsed.errors.isEmpty()) {
        MessageBox::show(this, QMessageBox::Warning, QStringLiteral("Import List"),
                         describeErrors(path, parsed.errors, parsed.unlistedErrors),
                         QMessageBox::Ok);
        return {};
    }
    if (parsed.hosts.isEmpty()) {
        MessageBox::show(this, QMessageBox::Information, QStringLiteral("Import List"),
                         noHostsMessage(path), QMessageBox::Ok);
        return {};
    }
    if (MessageBox::show(this, QMessageBox::Question, QStringLiteral("Import List"),
                         importQuestion(path, parsed.hosts.size()),
                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return {};
    return parsed.hosts;
}

void TZolPingFrm::LoadPingList() {
    addToPingList(m_store.LoadPingList());
}

void TZolPingFrm::LoadFavourites() {
    m_favourites.merge(m_store.loadRecordedHosts());
}

void TZolPingFrm::showRecordedHosts(const QList<DatedHost> &hosts) {
    QList<RecordedHost> pingList;
    pingList.reserve(hosts.size());
    for (const DatedHost &host : hosts)
        pingList.append({host.address, host.name});
    addToPingList(pingList);
    m_favourites.merge(hosts);
}

void TZolPingFrm::addToPingList(const QList<RecordedHost> &hosts) {
    const UpdatesPaused paused(ListView1);
    // In the form echoes come back with: a zone recorded by its index ("fe80::1%2") is named.
    QList<HostList::Entry> entries;
    entries.reserve(hosts.size());
    for (const RecordedHost &host : hosts)
        entries.append({host.name, canonicalAddress(host.address).value_or(host.address)});
    m_hosts.add(entries);
}

// ---------------------------------------------------------------------------------------------
// Errors

void TZolPingFrm::runHandler(const std::function<void()> &handler) {
    if (m_inHandler) {
        handler(); // its exception travels up to the outermost handler
        return;
    }
    QString error;
    try {
        const QScopedValueRollback inHandler(m_inHandler, true);
        handler();
        return;
    } catch (const std::exception &exception) {
        error = QString::fromStdString(exception.what());
    } catch (...) {
        error = QStringLiteral("An unexpected error occurred.");
    }
    // Shown once the handler is over: what runs while the box is open is outermost again.
    showError(error);
}

void TZolPingFrm::showError(const QString &message) {
    MessageBox::show(this, QMessageBox::Critical, QStringLiteral("Zol Ping"), message,
                     QMessageBox::Ok);
}

// ---------------------------------------------------------------------------------------------
// Settings

void TZolPingFrm::Settings1Click() {
    // One dialog at a time: a second "Settings..." brings the open one to the front.
    if (auto *open = findChild<SettingsDialog *>()) {
        open->raise();
        open->activateWindow();
        return;
    }
    const auto apply = [this](const UserSettings &settings) {
        bool applied = false;
        runHandler([&] {
            applySettings(settings);
            applied = true;
        });
        return applied; // a store that refused them was named in a box; the dialog stays
    };
    auto *dialog = new SettingsDialog(m_settings, apply, this);
    dialog->show();
}

void TZolPingFrm::applySettings(const UserSettings &settings) {
    writeUserSettings(m_store, settings); // first: when the store refuses, nothing changes
    useSettings(settings);
}

void TZolPingFrm::useSettings(const UserSettings &settings) {
    m_settings = settings;
    m_refresh->setIntervalMs(settings.refreshIntervalS * 1000);
    m_refresh->setEchoTimeoutMs(settings.echoTimeoutMs);
    m_hosts.setStateRules({quint32(settings.slowMs), quint32(settings.verySlowMs),
                           settings.downAfter, settings.lossWindow});
    setAlertSettings(settings);
    emit settingsApplied(settings);
}
