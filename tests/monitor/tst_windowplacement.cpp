// Where a window with a stored place goes, among the screens' available areas.

#include "monitor/windowplacement.h"

#include <QTest>

// Checks WindowPlacement::place(stored, screens). A stored rectangle that meets any available area
// comes back unchanged, even when it hangs off an edge. One that meets none is shifted into the
// nearest area, its size kept.
class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void place_data() {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("expected");
        const QList<QRect> one{{0, 0, 1024, 768}};
        // A panel along the top: the available area starts below it.
        const QList<QRect> panel{{0, 24, 1024, 744}};
        const QList<QRect> two{{0, 0, 1024, 768}, {1024, 0, 1280, 1024}};

        // Meets an area: exactly as stored.
        QTest::newRow("on screen") << QRect(100, 100, 300, 420) << one << QRect(100, 100, 300, 420);
        // This overlaps the screen for x 900..1023, so it counts as meeting it and is left where
        // it is.
        QTest::newRow("partly off the right")
            << QRect(900, 100, 300, 420) << one << QRect(900, 100, 300, 420);
        QTest::newRow("partly off the left")
            << QRect(-250, -300, 300, 420) << one << QRect(-250, -300, 300, 420);
        QTest::newRow("one pixel on the screen")
            << QRect(1023, 767, 300, 420) << one << QRect(1023, 767, 300, 420);
        QTest::newRow("on the second screen")
            << QRect(1500, 700, 300, 420) << two << QRect(1500, 700, 300, 420);
        QTest::newRow("across both screens")
            << QRect(900, 100, 300, 420) << two << QRect(900, 100, 300, 420);
        // With no areas there is nowhere to move it, so the stored place comes back as it was.
        QTest::newRow("no screens")
            << QRect(2600, 50, 300, 420) << QList<QRect>() << QRect(2600, 50, 300, 420);

        // Meets none: moved into the nearest as little as it takes, its size kept.
        QTest::newRow("off to the right")
            << QRect(2600, 50, 300, 420) << one << QRect(724, 50, 300, 420);
        // Its left, 1024, is one past the area's last column, 1023, so they do not meet. It is
        // moved to 1024 - 300 = 724.
        QTest::newRow("touching the right edge")
            << QRect(1024, 50, 300, 420) << one << QRect(724, 50, 300, 420);
        QTest::newRow("off to the left")
            << QRect(-400, 50, 300, 420) << one << QRect(0, 50, 300, 420);
        // This meets no area and is moved up until its foot is on the area's last row: 768 - 420 =
        // 348.
        QTest::newRow("below") << QRect(100, 900, 300, 420) << one << QRect(100, 348, 300, 420);
        QTest::newRow("above") << QRect(100, -500, 300, 420) << one << QRect(100, 0, 300, 420);
        QTest::newRow("off a corner")
            << QRect(5000, 5000, 300, 420) << one << QRect(724, 348, 300, 420);
        QTest::newRow("behind the panel")
            << QRect(100, 0, 300, 20) << panel << QRect(100, 24, 300, 20);
        // Taller than the area, it is moved only until its top is on it, to y 24. Its height of
        // 900 is kept, so it runs past the bottom.
        QTest::newRow("taller than the screen: its top on it")
            << QRect(100, -2000, 300, 900) << panel << QRect(100, 24, 300, 900);
        QTest::newRow("second screen unplugged")
            << QRect(1500, 700, 300, 420) << one << QRect(724, 348, 300, 420);
        // The second screen ends at 1024 + 1280 = 2304, so x becomes 2304 - 300 = 2004, and y
        // stays at 100.
        QTest::newRow("past the second screen")
            << QRect(2600, 100, 300, 420) << two << QRect(2004, 100, 300, 420);
        QTest::newRow("left of the first screen")
            << QRect(-500, 100, 300, 420) << two << QRect(0, 100, 300, 420);
        // Below both; the second reaches lower, so it is nearer although listed later.
        QTest::newRow("nearest, not first")
            << QRect(1000, 1100, 300, 420) << two << QRect(1024, 604, 300, 420);
        // With no width there is nothing to fit, so the rectangle is moved onto the area's last
        // column, 1023.
        QTest::newRow("no size") << QRect(2600, 50, 0, 0) << one
                                 << QRect(QPoint(1023, 50), QSize(0, 0));
        // Coordinates near the int limits still give 724 and 0, which shows the shift into the
        // area does not overflow.
        QTest::newRow("far out") << QRect(2147483000, -2147483000, 300, 420) << one
                                 << QRect(724, 0, 300, 420);
    }

    void place() {
        QFETCH(QRect, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, expected);
        QCOMPARE(WindowPlacement::place(stored, screens), expected);
    }
};

// Runs with no application object, because place works on plain rectangles only.
QTEST_APPLESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
