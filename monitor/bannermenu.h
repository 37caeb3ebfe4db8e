#pragma once
// A menu with a vertical banner down its left edge: the program's name on a shaded strip.

#include <QMenu>

class BannerMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int bannerWidth = 20;
    static constexpr int shadingSteps = 6;
    static constexpr int bannerPadding = 6; // free at each end of the text along the strip

    BannerMenu(const QString &banner, const QString &title = QString(), QWidget *parent = nullptr);

    QString bannerText() const { return m_banner; }
    static QFont bannerFont();
    // Where the banner is painted, down the menu's left edge inside its frame.
    QRect bannerStrip() const;

    // Tall enough for the whole banner, however few the entries: the room left over stays
    // below them.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_banner;
};
