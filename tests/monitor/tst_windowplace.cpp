// The main window's place, kept in a real store file: where a stored place goes among the
// screens' available areas, where the window starts, and when its place is saved. The window's
// own tests check the rest through the window.

#include "monitor/windowplace.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

constexpr QSize designed(275, 396);

// The outer rectangle that `store` holds.
QRect storedPlace(const Store &store) {
    QRect place;
    GeometryTarget target;
    target.setWidth = [&place](int width) { place.setWidth(width); };
    target.setHeight = [&place](int height) { place.setHeight(height); };
    target.setTop = [&place](int top) { place.moveTop(top); };
    target.setLeft = [&place](int left) { place.moveLeft(left); };
    store.RestoreGeometry(target);
    return place;
}

// A window that saves its place as the main window does: at each resize of the user's.
class PlacedWindow : public QWidget {
public:
    explicit PlacedWindow(const Store &store) : place(this, store, designed) {}
    WindowPlace place;

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        if (place.isUserResize())
            place.save();
    }
};

} // namespace

class TestWindowPlace : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void onScreen_data() {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("expected");
        const QList<QRect> one{{0, 0, 1024, 768}};
        // A panel along the top: the available area starts below it.
        const QList<QRect> panel{{0, 24, 1024, 744}};
        const QList<QRect> two{{0, 0, 1024, 768}, {1024, 0, 1280, 1024}};

        // Wholly inside the areas: exactly as stored.
        QTest::newRow("on screen") << QRect(100, 100, 300, 420) << one << QRect(100, 100, 300, 420);
        QTest::newRow("filling the screen")
            << QRect(0, 0, 1024, 768) << one << QRect(0, 0, 1024, 768);
        QTest::newRow("on the second screen")
            << QRect(1500, 500, 300, 420) << two << QRect(1500, 500, 300, 420);
        QTest::newRow("across both screens")
            << QRect(900, 100, 300, 420) << two << QRect(900, 100, 300, 420);
        QTest::newRow("no screens")
            << QRect(2600, 50, 300, 420) << QList<QRect>() << QRect(2600, 50, 300, 420);

        // Partly off: moved wholly onto the screen, as little as it takes, its size kept.
        QTest::newRow("partly off the right")
            << QRect(900, 100, 300, 420) << one << QRect(724, 100, 300, 420);
        QTest::newRow("partly off the left")
            << QRect(-250, -300, 300, 420) << one << QRect(0, 0, 300, 420);
        QTest::newRow("one pixel on the screen")
            << QRect(1023, 767, 300, 420) << one << QRect(724, 348, 300, 420);
        QTest::newRow("partly behind the panel")
            << QRect(100, 10, 300, 420) << panel << QRect(100, 24, 300, 420);
        // Stored at scale 1, restored at scale 2: a 1280x800 screen is 640x400 points.
        QTest::newRow("the screen scaled up")
            << QRect(503, 221, 275, 396) << QList<QRect>{{0, 0, 640, 400}}
            << QRect(365, 4, 275, 396);
        // Across both, but below the foot of the shorter first one: onto the second, which
        // shows most of it.
        QTest::newRow("across both, partly off the shorter")
            << QRect(900, 700, 300, 200) << two << QRect(1024, 700, 300, 200);

        // Larger than the area: cut to it, only along the axis where it does not fit.
        QTest::newRow("taller than the screen")
            << QRect(100, -2000, 300, 900) << panel << QRect(100, 24, 300, 744);
        QTest::newRow("larger than the screen")
            << QRect(-10, -10, 2000, 1000) << one << QRect(0, 0, 1024, 768);
        QTest::newRow("wider than the scaled screen")
            << QRect(0, 0, 700, 300) << QList<QRect>{{0, 0, 640, 400}} << QRect(0, 0, 640, 300);

        // Meets none: into the nearest area.
        QTest::newRow("off to the right")
            << QRect(2600, 50, 300, 420) << one << QRect(724, 50, 300, 420);
        QTest::newRow("touching the right edge")
            << QRect(1024, 50, 300, 420) << one << QRect(724, 50, 300, 420);
        QTest::newRow("off to the left")
            << QRect(-400, 50, 300, 420) << one << QRect(0, 50, 300, 420);
        QTest::newRow("below") << QRect(100, 900, 300, 420) << one << QRect(100, 348, 300, 420);
        QTest::newRow("above") << QRect(100, -500, 300, 420) << one << QRect(100, 0, 300, 420);
        QTest::newRow("off a corner")
            << QRect(5000, 5000, 300, 420) << one << QRect(724, 348, 300, 420);
        QTest::newRow("behind the panel")
            << QRect(100, 0, 300, 20) << panel << QRect(100, 24, 300, 20);
        QTest::newRow("second screen unplugged")
            << QRect(1500, 700, 300, 420) << one << QRect(724, 348, 300, 420);
        QTest::newRow("past the second screen")
            << QRect(2600, 100, 300, 420) << two << QRect(2004, 100, 300, 420);
        QTest::newRow("left of the first screen")
            << QRect(-500, 100, 300, 420) << two << QRect(0, 100, 300, 420);
        // Below both; the second reaches lower, so it is nearer although listed later.
        QTest::newRow("nearest, not first")
            << QRect(1000, 1100, 300, 420) << two << QRect(1024, 604, 300, 420);
        QTest::newRow("no size") << QRect(2600, 50, 0, 0) << one
                                 << QRect(QPoint(1023, 50), QSize(0, 0));
        QTest::newRow("far out") << QRect(2147483000, -2147483000, 300, 420) << one
                                 << QRect(724, 0, 300, 420);
        QTest::newRow("huge") << QRect(-2000000000, 0, 2147483647, 420) << one
                              << QRect(0, 0, 1024, 420);
    }

    void onScreen() {
        QFETCH(QRect, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, expected);
        QCOMPARE(WindowPlace::onScreen(stored, screens), expected);
    }

    void theDesignedSizeStartsInTheMiddle() {
        const Store store(m_dir->filePath("registry.db"));
        QWidget window;
        WindowPlace place(&window, store, designed);
        place.applyDesigned();
        const QRect outer = window.frameGeometry();
        QCOMPARE(outer.size(), designed);
        // The centres meet, give or take a pixel of rounding.
        const QPoint apart = outer.center() - window.screen()->availableGeometry().center();
        QVERIFY2(qAbs(apart.x()) <= 1 && qAbs(apart.y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(apart.x()).arg(apart.y())));
    }

    void aRestoreUnderWayIsNotSaved() {
        const Store store(m_dir->filePath("registry.db"));
        PlacedWindow window(store);
        window.place.applyDesigned();
        QVERIFY(!window.place.isUserResize()); // the window being built
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.place.isUserResize());

        // Width and height come back one at a time: a save between them would store the old
        // height over the one still to be read.
        const QRect stored(30, 40, 300, 420);
        store.SaveGeometry(stored.width(), stored.height(), stored.left(), stored.top());
        window.place.restore();
        QCOMPARE(window.frameGeometry(), stored);
        QCOMPARE(storedPlace(store), stored);

        window.resize(310, 430); // the user's: saved
        QCOMPARE(storedPlace(store), window.frameGeometry());
    }

    void aPlacePartlyOffComesWhollyOnScreen() {
        const Store store(m_dir->filePath("registry.db"));
        PlacedWindow window(store);
        window.place.applyDesigned();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.screen()->availableGeometry();

        // Hanging over the right and bottom edges, and taller than the screen.
        const QRect stored(area.right() - 100, area.top() + 50, 300, area.height() + 200);
        store.SaveGeometry(stored.width(), stored.height(), stored.left(), stored.top());
        window.place.restore();
        QCOMPARE(window.frameGeometry(), QRect(area.right() - 299, area.top(), 300, area.height()));
        QCOMPARE(storedPlace(store), stored); // until the user moves it
    }

    void aSaveErrorIsReportedOnceUntilASaveWorks() {
        // A file where the store's folder should be: nothing can be written.
        const QString folder = m_dir->filePath("config");
        const auto block = [&folder] { return QFile(folder).open(QIODevice::WriteOnly); };
        const Store store(folder + "/registry.db");
        QWidget window;
        WindowPlace place(&window, store, designed);
        place.applyDesigned();

        QVERIFY(block());
        QVERIFY_THROWS_EXCEPTION(std::exception, place.save());
        place.save(); // every mouse movement: quiet after the first
        place.save();

        QVERIFY(QFile::remove(folder));
        place.save();
        QCOMPARE(storedPlace(store), window.frameGeometry());

        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(block());
        QVERIFY_THROWS_EXCEPTION(std::exception, place.save()); // a new failure is heard of
    }
};

QTEST_MAIN(TestWindowPlace)
#include "tst_windowplace.moc"
