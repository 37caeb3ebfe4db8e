#pragma once
// TZolPingFrm: the program's main window. It keeps the ping list live (a refresh every six
// seconds), adds hosts that answer, remembers favourites and its own place through the store,
// and can hide in the system tray while the pinging goes on.
//
// Controls, parts and handlers carry the names of the form they were designed on; each
// control's objectName is its name, so tests and assistive technology find them.

#include "hosts/alerts.h"
#include "hosts/favouritelist.h"
#include "hosts/hostlist.h"
#include "hosts/hostlistfile.h"
#include "hosts/refreshengine.h"
#include "monitor/windowplace.h"
#include "store/store.h"
#include "store/usersettings.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>

class BannerMenu;
class FavouritesView;
class HostsReadAhead;
class EventSound;
class Label3D;
class PingListView;
class QAction;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class StatusPanels;
class TICMP;
class TPing;
class TTrayIcon;
class TrayState;

class TZolPingFrm : public QMainWindow {
    Q_OBJECT
    // The listed hosts, whose rows the ping list shows; first, as AddressList refers into it.
    HostList m_hosts;

public:
    static constexpr int designedWidth = 275;
    static constexpr int designedHeight = 396;
    static constexpr int refreshPeriodMs = RefreshEngine::defaultIntervalMs;
    static constexpr int addTimeoutMs = 4000;
    static constexpr int refreshTimeoutMs = RefreshEngine::defaultEchoTimeoutMs;
    static constexpr int echoDataSize = RefreshEngine::echoDataSize;

    // Throws TICMPException when the echo service cannot be had.
    // `hostsAhead`, when given, holds the stored hosts being read meanwhile (for the window's
    // own store file); it is taken during construction.
    explicit TZolPingFrm(QWidget *parent = nullptr, HostsReadAhead *hostsAhead = nullptr);
    ~TZolPingFrm() override;

    // The page the web-site entries open; set at build time (ZOLPING_WEB_SITE).
    static QString webSiteAddress();

    // --- controls ---
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QTreeWidget *ListView1 = nullptr; // the ping list: Name, Ip, Ping
    QTreeWidget *ListView2 = nullptr; // the favourites: Name, Date Added
    QWidget *Panel1 = nullptr;
    Label3D *Label3D1 = nullptr;
    Label3D *Label3D2 = nullptr;
    QLineEdit *Edit1 = nullptr; // the address field
    QLineEdit *Edit2 = nullptr; // the name field
    QToolBar *ToolBar1 = nullptr;
    QToolButton *ToolButton1 = nullptr; // "Add To List"
    QToolButton *ToolButton2 = nullptr; // "   Pause"
    QToolButton *ToolButton4 = nullptr; // "Delete List"
    QToolButton *ToolButton3 = nullptr; // "Close"
    QLabel *JPEGImage1 = nullptr;
    StatusPanels *StatusBar1 = nullptr;

    // --- menus ---
    BannerMenu *Tools1 = nullptr;
    BannerMenu *Help1 = nullptr;
    BannerMenu *PopupMenu1 = nullptr; // both tables
    BannerMenu *PopupMenu2 = nullptr; // the tray icon
    QAction *RemoveIP1 = nullptr;
    QAction *DeleteIPList2 = nullptr;
    QAction *MinimizeToTray2 = nullptr;
    QAction *ZolWebSite3 = nullptr;
    QAction *About1 = nullptr;
    QAction *StoreIp1 = nullptr;
    QAction *RemoveIPfromlist1 = nullptr;
    QAction *DeleteRecordList1 = nullptr;
    QAction *Minimizetotray1 = nullptr;
    QAction *ZolWebSite2 = nullptr;
    QAction *ActivateZol1 = nullptr;
    QAction *Close1 = nullptr;
    // Added at the ends of the list menu and of "Tools".
    QAction *History1 = nullptr;
    QAction *ExportPingLog1 = nullptr;
    QAction *ExportList1 = nullptr;
    QAction *ImportList1 = nullptr;
    // The row menu's "Path...": the clicked row's path, hop by hop.
    QAction *Path1 = nullptr;
    // The row menu's "Copy Address" (Ctrl+C on the ping list) and "Rename..." (F2).
    QAction *CopyAddress1 = nullptr;
    QAction *Rename1 = nullptr;
    // Tools > "Settings...".
    QAction *Settings1 = nullptr;

    // --- parts ---
    TPing *Ping1 = nullptr;      // adds hosts
    TPing *RepeatPing = nullptr; // refreshes them: the refresh engine's
    QTimer *PingTimer = nullptr; // the refresh engine's
    TTrayIcon *TrayIcon1 = nullptr;

    // --- state ---
    const QStringList &AddressList; // what the refresh pings, in order; duplicates allowed
    QString StatusText[2];
    QString SelectedName;
    QString SelectedAddress;
    int Restored = 0; // 1 once the window came back from the tray

    // --- handlers ---
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormResize();
    void FormMouseMove();
    void FormClose();
    void StatusBar1DrawPanel(QPainter &painter, int index, const QRect &rect);
    void ToolButton3Click();
    void ZolWebSite3Click();
    void About1Click();

    void Edit1KeyPress(QChar &Key);
    void Edit2KeyPress(QChar &Key);
    void ToolButton1Click();
    void RequestAdd(const QString &text);
    void Ping1DnsLookupDone(TPing *Sender, quint16 Error);
    void Ping1EchoReply(TICMP *Sender, int Error);
    void AddRow(const QString &address);
    bool IsListed(const QString &address);

    void PingTimerTimer();
    void RepeatPingEchoReply(TICMP *Sender, int Error);
    void RepeatPingDnsLookupDone(TPing *Sender, quint16 Error);
    void ToolButton2Click();              // presses or releases the pause button
    void ToolButton2Toggled(bool paused); // whichever way the button changed
    bool refreshRunning() const;          // the pause button's state: not paused

    void ListView1Click();
    void RemoveIPfromlist1Click();
    void ToolButton4Click();
    void DeleteRecordList1Click();
    void StoreIp1Click();

    void MinimizeToTray2Click(); // also "Minimize to tray" in the list menu
    void ActivateZol1Click();
    // Back on screen and to the front, from the tray or minimized, as "Activate Zol" brings it;
    // a second start of the program asks for this.
    void bringBack();
    void TrayIcon1TrayLost(QObject *Sender); // the tray went away, maybe with the window in it
    void Close1Click();

    // The latency history of the clicked row's host, in a window of its own.
    void History1Click();
    // Every echo since the start, as CSV; the recorded hosts as text, out and in.
    void ExportPingLog1Click();
    void ExportList1Click();
    void ImportList1Click();

    // The clicked row's address to the clipboard; a new name for it (and for its favourite).
    void CopyAddress1Click();
    void Rename1Click();
    // The path to the clicked row's host in a window of its own (PathWindow).
    void Path1Click();
    // A header click sorted the ping list: the order is kept for the next start.
    void ListView1SortChosen(int column, Qt::SortOrder order);
    void RestoreListOrder();

    // The Settings dialog; what it applies is stored and takes effect at once.
    void Settings1Click();
    const UserSettings &settings() const { return m_settings; }
    // Stores `settings` and applies them: refresh, state rules, and whoever follows
    // settingsApplied (notices, the tray icon).
    void applySettings(const UserSettings &settings);
    RefreshEngine &refreshEngine() { return *m_refresh; }

    // The listed hosts, and what was measured: per host, and echo by echo.
    HostList &hostList() { return m_hosts; }
    const HostStatsTable &hostStats() const { return m_hosts.stats(); }
    const PingLog &pingLog() const { return m_hosts.log(); }
    // The favourites, as recorded; ListView2 shows them.
    const FavouriteList &favourites() const { return m_favourites; }

    // The notices (tray balloon, status bar, event sound) and the tray icon's state, following
    // the player's settings.
    void setAlertSettings(const UserSettings &settings);
    Alerts *alerts() const { return m_alerts; }
    EventSound *eventSound() const { return m_eventSound; }
    TrayState *trayState() const { return m_trayState; }

    // The store operations, filling the window's widgets.
    void LoadPingList();
    void LoadFavourites();
    void SaveGeometry();
    void RestoreGeometry();

    // Repaints the status panels at once (see StatusPanels::showTexts).
    void refreshStatusBar();

    // Runs an event handler the way the application's default handler would: an exception
    // that escapes it is shown in a box and the program goes on. Handlers called from inside
    // another handler let their exceptions travel up to the outermost one.
    void runHandler(const std::function<void()> &handler);

signals:
    void closed(); // the window was closed: the program ends
    // A notice was shown: a host went down or came back (or, as chosen in the settings, was
    // slow or lost echoes) and the desktop was told while the window was in the tray; while
    // the window is shown, its status bar says it.
    void noticeShown(const QString &title, const QString &message);
    // The settings in force changed (read at start, or applied from the dialog).
    void settingsApplied(const UserSettings &settings);

protected:
    void setVisible(bool visible) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createPages();
    void createInputPanel();
    void createToolBar();
    void createStatusBar();
    void createPingComponents();
    void createTrayIcon();
    void connectHostList();
    void setStatus(int panel, const QString &text);
    // A tool window (no task-bar entry), or a normal one, without hiding it.
    void setToolWindow(bool tool);
    void showPingResult(TICMP *sender, int replies);
    void showNotice(Alerts::Kind kind, const QString &title, const QString &message);
    // Puts `settings` in force without storing them.
    void useSettings(const UserSettings &settings);
    QList<ListedHost> confirmedImport(const QString &path);
    // `work` done on a thread of its own while the window goes on (doAside); a handler run
    // meanwhile is an outermost one, whose error is shown in a box of its own.
    template <typename Work> auto whileWindowGoesOn(Work &&work);
    // The recorded hosts into the ping list and the favourites.
    void showRecordedHosts(const QList<DatedHost> &hosts);
    void addToPingList(const QList<RecordedHost> &hosts);
    void showError(const QString &message);
    // `handler` as a callable for a signal or an event, run through runHandler with the
    // arguments it is called with.
    template <typename... Args> auto guarded(void (TZolPingFrm::*handler)(Args...));
    // Connects `signal` of `sender` to `handler`, run through runHandler.
    template <typename Sender, typename Signal, typename... Args>
    void connectHandler(const Sender *sender, Signal signal, void (TZolPingFrm::*handler)(Args...));

    Store m_store;
    HostsReadAhead *m_hostsAhead = nullptr; // during construction only
    FavouriteList m_favourites{m_store};
    FavouritesView *m_favouritesView = nullptr; // ListView2 as a view of m_favourites
    RefreshEngine *m_refresh = nullptr;
    UserSettings m_settings;
    PingListView *m_pingListView = nullptr; // ListView1 as a view of the host list
    // The name typed with the latest add request, trimmed; it names the row its answer adds.
    QString m_requestedName;
    WindowPlace m_place{this, m_store, QSize(designedWidth, designedHeight)};
    bool m_inHandler = false; // an outermost handler is running
    bool m_minimizedWithoutTray = false;
    Alerts *m_alerts = nullptr;
    EventSound *m_eventSound = nullptr;
    TrayState *m_trayState = nullptr;
};
