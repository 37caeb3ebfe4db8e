#pragma once
// A menu with a vertical banner down its left edge: the program's name on a shaded strip.

#include <QMenu>

class BannerMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int bannerWidth = 20;
    static constexpr int shadingSteps = 6;

    BannerMenu(const QString &banner, const QString &title = QString(), QWidget *parent = nullptr);

    QString bannerText() const { return m_banner; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_banner;
};
