#include "monitor/statuspanels.h"

#include <QPainter>

namespace {

class Panel : public QWidget {
public:
    Panel(StatusPanels *owner, int index, int width, bool last)
        : QWidget(owner), m_owner(owner), m_index(index) {
        // The last panel runs to the bar's right edge, as a status bar's last panel does.
        if (last)
            setMinimumWidth(width);
        else
            setFixedWidth(width);
        setObjectName(QStringLiteral("Panel%1").arg(index));
        setAccessibleDescription(QStringLiteral("Status"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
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

StatusPanels::StatusPanels(const std::vector<int> &widths, QWidget *parent) : QStatusBar(parent) {
    setSizeGripEnabled(true);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const bool last = i + 1 == widths.size();
        auto *panel = new Panel(this, int(i), widths[i], last);
        m_panels.push_back(panel);
        addWidget(panel, last ? 1 : 0);
    }
}

void StatusPanels::showTexts(const QStringList &texts) {
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        m_panels[i]->setAccessibleName(i < std::size_t(texts.size()) ? texts[qsizetype(i)]
                                                                     : QString());
        m_panels[i]->repaint();
    }
}
