#include "monitor/trayicon.h"

#include <QMenu>

TTrayIcon::TTrayIcon(QObject *owner) : QObject(owner), m_trayIcon(this) {
    m_animateTimer.setInterval(100);
    connect(&m_animateTimer, &QTimer::timeout, this, &TTrayIcon::nextAnimationFrame);
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this, &TTrayIcon::activated);
    // Qt says nothing when the tray goes away (on X11 its icon just hides itself), so while
    // the icon is shown we ask. With the tray there the answer is one Qt keeps at hand.
    m_trayCheckTimer.setInterval(trayCheckInterval);
    connect(&m_trayCheckTimer, &QTimer::timeout, this, &TTrayIcon::checkTray);
}

bool TTrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    m_trayIcon.setVisible(active);
    if (active && m_animate)
        m_animateTimer.start();
    else
        m_animateTimer.stop();
    if (active) {
        m_trayThere = Available();
        m_trayCheckTimer.start();
    } else {
        m_trayCheckTimer.stop();
    }
    emit activeChanged(active);
}

void TTrayIcon::checkTray() {
    const bool wasThere = m_trayThere;
    m_trayThere = Available();
    if (wasThere && !m_trayThere && OnTrayLost)
        OnTrayLost(this);
}

void TTrayIcon::SetIcon(const QIcon &icon) {
    m_icon = icon;
    m_trayIcon.setIcon(icon);
}

void TTrayIcon::SetToolTip(const QString &toolTip) {
    m_toolTip = toolTip.left(maxToolTipLength);
    m_trayIcon.setToolTip(m_toolTip);
}

void TTrayIcon::SetPopupMenu(QMenu *menu) {
    m_popupMenu = menu;
    // The tray shows the menu itself on a right click, at the cursor, whether it is an
    // XEmbed tray or one that takes the menu over D-Bus.
    m_trayIcon.setContextMenu(menu);
}

void TTrayIcon::SetAnimate(bool animate) {
    m_animate = animate;
    if (animate && m_active)
        m_animateTimer.start();
    else {
        m_animateTimer.stop();
        m_trayIcon.setIcon(m_icon);
    }
}

void TTrayIcon::nextAnimationFrame() {
    if (AnimateIcons.isEmpty())
        return;
    m_frame = (m_frame + 1) % int(AnimateIcons.size());
    m_trayIcon.setIcon(AnimateIcons[m_frame]);
}

void TTrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Context:
        if (OnRightClick)
            OnRightClick(this);
        break;
    case QSystemTrayIcon::Trigger:
        if (OnClick)
            OnClick(this);
        break;
    case QSystemTrayIcon::DoubleClick:
        if (OnDblClick)
            OnDblClick(this);
        break;
    default:
        break;
    }
}
