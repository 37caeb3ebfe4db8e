/*
 * Builds a status bar of child panel widgets, one per given width, left to right, and hands each
 * panel's drawing to the owner's OnDrawPanel callback with the panel's index and rectangle. The
 * first construction installs an accessibility factory. For this bar and for QToolBar it gives an
 * interface whose children leave out windows, menus, the size grip and a hidden extension button.
 * showTexts puts each panel's text into its accessible description and repaints it at once.
 */
#include "monitor/statuspanels.h"

#include <QAccessibleWidget>
#include <QMenu>
#include <QPainter>
#include <QSizeGrip>
#include <QToolBar>

namespace {

// A bar whose helper widgets stay out of the accessible tree: the size grip is for the mouse
// only, and a tool bar's extension button, nameless, means nothing while it is hidden.
class BarAccessible : public QAccessibleWidget {
public:
    BarAccessible(QWidget *bar, QAccessible::Role role) : QAccessibleWidget(bar, role) {}

    // The child list is rebuilt on each call, so childCount, child and indexOfChild agree on the
    // current children and their order.
    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface *child(int index) const override {
        const QList<QObject *> children = shownChildren();
        return index >= 0 && index < children.size()
                   ? QAccessible::queryAccessibleInterface(children.at(index))
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        // Gives -1 both for a null child and for one that is filtered out or not a child at all.
        return child ? int(shownChildren().indexOf(child->object())) : -1;
    }

private:
    QList<QObject *> shownChildren() const {
        QList<QObject *> shown;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (!child || child->isWindow() || qobject_cast<QMenu *>(child) ||
                qobject_cast<QSizeGrip *>(child) ||
                (child->objectName() == QLatin1String("qt_toolbar_ext_button") &&
                 child->isHidden()))
                continue;
            shown.append(child);
        }
        return shown;
    }
};

// Any other class gets null, which leaves it to other factories or to Qt's own interfaces.
QAccessibleInterface *barAccessible(const QString &className, QObject *object) {
    if (className == QLatin1String("StatusPanels"))
        return new BarAccessible(static_cast<QWidget *>(object), QAccessible::StatusBar);
    if (className == QLatin1String("QToolBar"))
        return new BarAccessible(static_cast<QWidget *>(object), QAccessible::ToolBar);
    return nullptr;
}

class Panel : public QWidget {
public:
    Panel(StatusPanels *owner, int index, int width, const QString &name, bool last)
        : QWidget(owner), m_owner(owner), m_index(index) {
        // The last panel runs to the bar's right edge, as a status bar's last panel does.
        if (last)
            setMinimumWidth(width);
        else
            setFixedWidth(width);
        // Object names run Panel0, Panel1 and so on, so each panel can be found by its index.
        setObjectName(QStringLiteral("Panel%1").arg(index));
        setAccessibleName(name);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // Without a callback the panel paints nothing of its own.
        if (!m_owner->OnDrawPanel)
            return;
        QPainter painter(this);
        m_owner->OnDrawPanel(painter, m_index, rect());
    }

private:
    StatusPanels *m_owner;
    int m_index;
};

} // namespace

StatusPanels::StatusPanels(const std::vector<int> &widths, const QStringList &names,
                           QWidget *parent)
    : QStatusBar(parent) {
    // A function-local static is initialised once, so the factory is installed on the first
    // construction only, however many bars are made.
    static const bool filtering = (QAccessible::installFactory(barAccessible), true);
    Q_UNUSED(filtering);
    setSizeGripEnabled(true);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const bool last = i + 1 == widths.size();
        // names.value yields an empty name when fewer names than widths are given.
        auto *panel = new Panel(this, int(i), widths[i], names.value(qsizetype(i)), last);
        m_panels.push_back(panel);
        // Stretch 1 on the last panel lets it take the width left over, while the others keep
        // their fixed widths.
        addWidget(panel, last ? 1 : 0);
    }
}

void StatusPanels::showTexts(const QStringList &texts) {
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        // A missing text leaves an empty description: two texts for three panels clear the third
        // panel's description.
        m_panels[i]->setAccessibleDescription(texts.value(qsizetype(i)));
        m_panels[i]->repaint();
    }
}
