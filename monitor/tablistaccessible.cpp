/*
 * Presents a tab bar to accessibility as a page-tab list whose children are per-tab interfaces,
 * since tabs have no QObject of their own. The list makes a tab's interface the first time a
 * client asks for it, registers it with Qt and keeps its id by tab index. Later calls for the same
 * index then return the same object, which lets indexOfChild match it by pointer, and the list's
 * destructor deletes them. Each tab interface reads its name, tip, geometry and state from the bar
 * on every call, and its press action makes the tab current.
 */
#include "monitor/tablistaccessible.h"

#include <QAccessibleWidget>
#include <QTabBar>

#include <vector>

namespace {

// Strips mnemonic markers: "&File" becomes "File", "Save && Quit" becomes "Save & Quit", and a
// trailing lone '&' is kept.
QString withoutMnemonic(QString text) {
    for (qsizetype i = text.indexOf(u'&'); i >= 0 && i + 1 < text.size();
         i = text.indexOf(u'&', i + 1))
        text.remove(i, 1); // "&&" leaves one '&', skipped by the next search
    return text;
}

// One tab: named by its text, selected when current, pressed to become current.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(QTabBar *bar, int index) : m_bar(bar), m_index(index) {}

    // The guarded pointer turns null when the bar is destroyed, so from then on every query
    // reports an invalid tab.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    // No QObject stands behind a tab, so Qt knows it only through its registered interface.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface *parent() const override {
        return QAccessible::queryAccessibleInterface(m_bar.data());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name: {
            const QString name = m_bar->accessibleTabName(m_index);
            // An explicit accessible tab name wins; otherwise the visible text is used without its
            // mnemonic markers.
            return name.isEmpty() ? withoutMnemonic(m_bar->tabText(m_index)) : name;
        }
        case QAccessible::Description:
            return m_bar->tabToolTip(m_index);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect tab = m_bar->tabRect(m_index);
        // Tab rectangles are in the bar's coordinates, while accessibility expects screen
        // coordinates.
        return QRect(m_bar->mapToGlobal(tab.topLeft()), tab.size());
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = m_index == m_bar->currentIndex();
        state.focused = state.selected && m_bar->hasFocus();
        state.disabled = !m_bar->isTabEnabled(m_index);
        state.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
        // Offscreen marks a tab scrolled out of the bar's visible area.
        state.offscreen = !m_bar->rect().intersects(m_bar->tabRect(m_index));
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override {
        // Pressing a disabled tab, or asking for any other action name, does nothing.
        if (name == pressAction() && isValid() && m_bar->isTabEnabled(m_index))
            m_bar->setCurrentIndex(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

class TabListAccessible : public QAccessibleWidget {
public:
    explicit TabListAccessible(QTabBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

    ~TabListAccessible() override {
        for (QAccessible::Id id : m_tabIds)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->count(); }

    QAccessibleInterface *child(int index) const override {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        // Zero marks an index whose interface has not been made yet.
        if (m_tabIds.size() <= std::size_t(index))
            m_tabIds.resize(std::size_t(index) + 1, 0);
        QAccessible::Id &id = m_tabIds[std::size_t(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new TabAccessible(bar(), index));
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface *child) const override {
        for (std::size_t i = 0; i < m_tabIds.size(); ++i)
            if (m_tabIds[i] && QAccessible::accessibleInterface(m_tabIds[i]) == child)
                return int(i);
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override {
        // Accessibility passes screen coordinates, so they are mapped into the bar before tabAt.
        const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }

private:
    QTabBar *bar() const { return static_cast<QTabBar *>(widget()); }

    mutable std::vector<QAccessible::Id> m_tabIds; // by tab index, made when first asked for
};

} // namespace

QAccessibleInterface *tabListAccessible(const QString &className, QObject *object) {
    // Any other class gets null, leaving it to other factories or to Qt's own interfaces.
    if (className == QLatin1String("QTabBar"))
        return new TabListAccessible(static_cast<QTabBar *>(object));
    return nullptr;
}
