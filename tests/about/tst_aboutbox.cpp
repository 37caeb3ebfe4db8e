/*
 * Checks the About box end to end: its fixed pixel layout, the machine details it shows, that
 * every text fits inside the panel, that it frees itself when closed, and that its link opens the
 * given address. Each test builds its own box. Boxes made with new are watched through QPointer,
 * which turns null once the box has deleted itself. Opened URLs never reach the desktop: init
 * routes every https URL to the catcher and cleanup undoes that, so each test starts with an empty
 * list of opened addresses.
 */
#include "about/aboutbox.h"
#include "about/systeminfo.h"
#include "about/urllabel.h"
#include "tests/support/urlcatcher.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {
// The address every box is given; the link tests expect exactly this URL to be opened and shown as
// the link's text.
const QString address = QStringLiteral("https://zol.example/ping");

// What a label says: its whole text, also when the label shows it cut short.
QString wholeText(const QLabel *label) {
    // A label that shows its text cut short keeps its whole text as its accessible name, so that
    // name wins when it is set; otherwise the shown text is taken as the whole.
    return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
}
// How many pixels of `image` are `colour`, give or take a little.
int pixelsOf(const QImage &image, const QColor &colour) {
    // Each channel may differ by up to 8 either way, so blended edge pixels near the colour still
    // count; for example a pixel (0x05, 0x03, 0xf8) counts as blue (0, 0, 0xff), since 5, 3 and 7
    // are all at most 8.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) <= 8 &&
                qAbs(pixel.green() - colour.green()) <= 8 &&
                qAbs(pixel.blue() - colour.blue()) <= 8)
                ++count;
        }
    }
    return count;
}
} // namespace

class TestAboutBox : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test: https URLs go to the catcher's open slot instead of the desktop, so
    // clicks are recorded and nothing is launched.
    void init() { QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open"); }
    // Runs after each test, so neither the handler nor an opened URL carries into the next one.
    void cleanup() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        m_catcher.opened.clear();
    }

    void windowAsDescribed() {
        QWidget owner;
        TAboutBox box(&owner, address);
        box.setAttribute(Qt::WA_DeleteOnClose, false); // on the stack here
        QCOMPARE(box.windowTitle(), QStringLiteral("About Zol Software.........."));
        QCOMPARE(box.parentWidget(), &owner);
        QCOMPARE(box.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint);
        // A system line that wraps adds its extra lines below it (systemLineShowsWhole).
        const int wrapped = box.Label4->y() - 224;
        QCOMPARE(box.size(), QSize(268, 293 + wrapped));

        auto *panel = box.findChild<QFrame *>("Panel1");
        QCOMPARE(panel->geometry(), QRect(8, 8, 257, 241 + wrapped));
        QCOMPARE(panel->frameShadow(), QFrame::Sunken);
        QCOMPARE(box.findChild<QLabel *>("ProgramIcon")->geometry(), QRect(8, 8, 113, 81));
        QVERIFY(!box.ProgramIcon->pixmap().isNull());

        auto *product = panel->findChild<QLabel *>("ProductName");
        QCOMPARE(product->pos(), QPoint(128, 16));
        QCOMPARE(wholeText(product), QStringLiteral("Product Name : Zol Ping"));
        QCOMPARE(panel->findChild<QLabel *>("Version")->text(), QStringLiteral("Version V1.0"));
        QCOMPARE(panel->findChild<QLabel *>("Label1")->pos(), QPoint(24, 120));
        auto *memoryCaption = panel->findChild<QLabel *>("Label4");
        QCOMPARE(memoryCaption->pos(), QPoint(6, 224 + wrapped));
        QCOMPARE(wholeText(memoryCaption), QStringLiteral("Memory Available to Windows:"));
        QCOMPARE(panel->findChild<QLabel *>("PhysMem")->pos(), QPoint(168, 224 + wrapped));
        QCOMPARE(panel->findChild<QLabel *>("os")->pos(), QPoint(8, 208));
        QCOMPARE(panel->findChild<QFrame *>("Bevel1")->pos(), QPoint(24, 200));

        auto *ok = box.findChild<QPushButton *>("OKButton");
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(ok->geometry(), QRect(118, 266 + wrapped, 65, 26));
        QVERIFY(ok->isDefault());
    }

    void showsThisMachine() {
        QPointer<TAboutBox> box = new TAboutBox(nullptr, address);
        QCOMPARE(wholeText(box->os), operatingSystemText(currentOsVersion()));
        QVERIFY(wholeText(box->os).startsWith(QStringLiteral("Linux ")));
        QCOMPARE(box->PhysMem->text(), physicalMemoryText(totalPhysicalMemory()));
        QVERIFY(box->PhysMem->text().endsWith(QStringLiteral(" KB")));
        delete box;
    }

    // Fonts on Linux run wider than the layout was made for: no text may run past the panel
    // or into its neighbour, and a text cut short still tells its whole self.
    void textsStayInsideThePanel() {
        QPointer<TAboutBox> box = new TAboutBox(nullptr, address);
        const int right = box->Panel1->contentsRect().right();
        const auto labels = box->Panel1->findChildren<QLabel *>();
        // The panel has exactly 12 labels among its children; adding or removing one there changes
        // this count.
        QCOMPARE(labels.size(), 12);
        for (const QLabel *label : labels) {
            const QString name = label->objectName();
            QVERIFY2(label->geometry().right() <= right, qPrintable(name));
            // A picture label has no text to measure, so only its right edge is checked.
            if (!label->pixmap().isNull())
                continue;
            // A wrapping label must be tall enough for all its lines at its width; any other label
            // must be wide enough for its single line.
            if (label->wordWrap())
                QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                         qPrintable(name));
            else
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                         qPrintable(name));
            // A shown text that differs from the whole text was cut short: it must end in an
            // ellipsis (U+2026) and carry the whole text as its tooltip.
            if (label->text() != wholeText(label)) {
                QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(name));
                QCOMPARE(label->toolTip(), wholeText(label));
            }
        }
        // The memory caption must end to the left of the value beside it.
        QVERIFY(box->Label4->geometry().right() < box->PhysMem->x());
        delete box;
    }

    // The system line wraps inside the panel: all of it shows, nothing overlaps, and what
    // lies below it moved down by the lines it added.
    void systemLineShowsWhole() {
        QPointer<TAboutBox> box = new TAboutBox(nullptr, address);
        QCOMPARE(box->os->text(), operatingSystemText(currentOsVersion()));
        QVERIFY(box->os->wordWrap());
        QVERIFY(box->os->height() >= box->os->heightForWidth(box->os->width()));
        QVERIFY(box->os->geometry().right() <= box->Panel1->contentsRect().right());
        const int extra = box->Label4->y() - 224;
        // Extra space appears exactly when the system line holds more than one line, taken as
        // taller than one and a half line heights; with a 16-pixel font that means taller than 24
        // pixels.
        QCOMPARE(extra > 0, box->os->height() > box->os->fontMetrics().height() * 3 / 2);
        QVERIFY(box->os->geometry().bottom() < box->Label4->y());
        QCOMPARE(box->Panel1->height(), 241 + extra);
        QCOMPARE(box->height(), 293 + extra);
        QCOMPARE(box->OKButton->y(), 266 + extra);
        QCOMPARE(box->PhysMem->y(), box->Label4->y());
        QVERIFY(box->PhysMem->geometry().bottom() <= box->Panel1->contentsRect().bottom());
        QVERIFY(box->Panel1->geometry().bottom() < box->OKButton->y());
        QVERIFY(box->OKButton->geometry().bottom() < box->height());
        delete box;
    }

    void okClosesAndFreesTheBox() {
        QWidget owner;
        QPointer<TAboutBox> box = new TAboutBox(&owner, address);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->focusWidget(), box->OKButton);
        // The box opens centred on the screen's available area; two pixels of slack cover rounding
        // when a size is halved.
        const QPoint offset =
            box->frameGeometry().center() - box->screen()->availableGeometry().center();
        QVERIFY(offset.manhattanLength() <= 2);

        QSignalSpy finished(box.data(), &QDialog::finished);
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        // Deletion on close is deferred, so the test waits until the QPointer turns null.
        QTRY_VERIFY(box.isNull());
    }

    // Closing one of two boxes with the same owner frees only that box; the other stays shown
    // until it is closed itself.
    void severalBoxesEachFreeItself() {
        QWidget owner;
        QPointer<TAboutBox> first = new TAboutBox(&owner, address);
        QPointer<TAboutBox> second = new TAboutBox(&owner, address);
        first->show();
        second->show();
        QTest::keyClick(second, Qt::Key_Return); // Enter presses the default button
        QTRY_VERIFY(second.isNull());
        QVERIFY(first && first->isVisible());
        first->close();
        QTRY_VERIFY(first.isNull());
    }

    void linkOpensTheAddress() {
        QPointer<TAboutBox> box = new TAboutBox(nullptr, address);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        UrlLabel *link = box->URL2;
        QCOMPARE(link->pos(), QPoint(24, 184));
        QCOMPARE(link->text(), address);
        QCOMPARE(link->accessibleName(), address);
        QVERIFY(link->font().underline());
        QCOMPARE(link->foregroundRole(), QPalette::Link); // the palette's link colour
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseClick(link, Qt::LeftButton);
        // One click opens the address once, through the catcher.
        QCOMPARE(m_catcher.opened, QList<QUrl>{QUrl(address)});
        QVERIFY(box); // the box stays open

        link->setFocus();
        // Space on the focused link opens it as well, making the second recorded URL.
        QTest::keyClick(link, Qt::Key_Space);
        QCOMPARE(m_catcher.opened.size(), 2);
        delete box;
    }

    // The link takes its colours from the palette, so a dark theme's link stays readable; once
    // opened it shows as visited.
    void linkColoursFollowThePalette_data() {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("link");
        QTest::addColumn<QColor>("visited");
        QTest::newRow("light") << QColor(0xef, 0xef, 0xef) << QColor(0x00, 0x00, 0xff)
                               << QColor(0xff, 0x00, 0xff);
        QTest::newRow("dark") << QColor(0x35, 0x35, 0x35) << QColor(0x8a, 0xb4, 0xf8)
                              << QColor(0xc5, 0x8a, 0xf9);
    }

    void linkColoursFollowThePalette() {
        QFETCH(QColor, window);
        QFETCH(QColor, link);
        QFETCH(QColor, visited);
        const QPalette before = QApplication::palette();
        // Puts the application palette back when the test ends, an early failure included, so
        // later rows and tests see the usual colours.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QPalette palette = before;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Link, link);
        palette.setColor(QPalette::LinkVisited, visited);
        QApplication::setPalette(palette);

        TAboutBox box(nullptr, address);
        box.setAttribute(Qt::WA_DeleteOnClose, false); // on the stack here
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        UrlLabel *label = box.URL2;
        // Grabbing renders the label, so the palette's link colour must appear among its pixels.
        QCOMPARE(pixelsOf(label->grab().toImage(), link) > 0, true);
        // Pure blue may appear only when the palette's link colour is blue itself; in the dark row
        // any blue pixel would mean a colour not taken from the palette.
        QCOMPARE(pixelsOf(label->grab().toImage(), QColor(Qt::blue)) > 0, link == QColor(Qt::blue));

        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(m_catcher.opened.size(), 1);
        // After the click the label draws in the palette's visited-link colour.
        QCOMPARE(pixelsOf(label->grab().toImage(), visited) > 0, true);
    }

    void pressDraggedOffTheLinkOpensNothing() {
        QPointer<TAboutBox> box = new TAboutBox(nullptr, address);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTest::mousePress(box->URL2, Qt::LeftButton);
        // A press on the link released at (-5, -5), just outside its top-left corner, must not
        // open the address.
        QTest::mouseRelease(box->URL2, Qt::LeftButton, {}, QPoint(-5, -5));
        QVERIFY(m_catcher.opened.isEmpty());
        delete box;
    }

private:
    UrlCatcher m_catcher;
};

// Builds the QApplication that the widgets and palettes need and runs each slot above.
QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
