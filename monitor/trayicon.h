#pragma once
// TTrayIcon: the program's icon in the desktop's notification area, over QSystemTrayIcon.
// Only the right button does anything for us: it pops the icon's menu up at the cursor.

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

class QMenu;

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject *Sender)>;
    static constexpr int maxToolTipLength = 62;

    explicit TTrayIcon(QObject *owner = nullptr);

    bool Active() const { return m_active; }
    void SetActive(bool active); // shows or removes the icon
    QIcon Icon() const { return m_icon; }
    void SetIcon(const QIcon &icon);
    QString ToolTip() const { return m_toolTip; }
    void SetToolTip(const QString &toolTip); // cut to maxToolTipLength characters
    QMenu *PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu *menu);
    // Cycling through AnimateIcons every AnimateInterval ms while active.
    bool Animate() const { return m_animate; }
    void SetAnimate(bool animate);
    int AnimateInterval() const { return m_animateTimer.interval(); }
    void SetAnimateInterval(int ms) { m_animateTimer.setInterval(ms); }
    QList<QIcon> AnimateIcons;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnRightClick;
    // The notification area went away (its program ended) while the icon was shown in it:
    // the icon has no place until another comes, and gets no clicks meanwhile.
    TNotifyEvent OnTrayLost;
    static constexpr int trayCheckInterval = 1000; // ms, while active

    // Whether this desktop has a notification area to show the icon in.
    static bool Available();
    QSystemTrayIcon *systemTrayIcon() { return &m_trayIcon; }

signals:
    // The icon was shown or removed (SetActive).
    void activeChanged(bool active);

private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void nextAnimationFrame();
    void checkTray();

    QSystemTrayIcon m_trayIcon;
    bool m_active = false;
    QIcon m_icon;
    QString m_toolTip;
    QMenu *m_popupMenu = nullptr;
    bool m_animate = false;
    int m_frame = 0;
    QTimer m_animateTimer;
    QTimer m_trayCheckTimer;
    bool m_trayThere = false; // at the last check
};
