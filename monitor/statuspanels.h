#pragma once
// The status bar's painted panels. Each panel is a child widget of its own, so that it can be
// repainted alone and so that assistive technology reads it: its role as its name, its text as
// its description.

#include <QStatusBar>
#include <QStringList>

#include <functional>
#include <vector>

class QPainter;

class StatusPanels : public QStatusBar {
    Q_OBJECT
public:
    // Paints panel `index` into `rect`; the owner supplies it.
    using DrawPanel = std::function<void(QPainter &painter, int index, const QRect &rect)>;

    // The panels from left to right, with their widths and the names of their roles ("Status");
    // the last one is at least its width and takes the rest.
    StatusPanels(const std::vector<int> &widths, const QStringList &names,
                 QWidget *parent = nullptr);

    DrawPanel OnDrawPanel;

    int panelCount() const { return int(m_panels.size()); }
    QWidget *panel(int index) const { return m_panels.at(index); }
    // Repaints the panels now, not at the next turn of the event loop: a status text must show
    // even while the thread blocks on an echo right afterwards. `texts` are what they now say.
    void showTexts(const QStringList &texts);

private:
    std::vector<QWidget *> m_panels;
};
