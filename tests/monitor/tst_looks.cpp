// Text the window shows is shown whole: the field labels beside their fields, the banner down
// each menu. Run at the designed scale and again at twice it (QT_SCALE_FACTOR=2, see
// CMakeLists.txt), in each of Qt's styles here. No echo is sent.

#include "monitor/bannermenu.h"
#include "monitor/label3d.h"
#include "monitor/zolpingfrm.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// Each test function's _data calls styles(), so every check runs once per style row; makeWindow
// reads that row's style column and can only be called from such a test function.
class TestLooks : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    // The style the application started with, recorded in initTestCase before any row sets
    // another. The "default" row names no style, so this restores it after an earlier row changed
    // the application-wide style.
    QString m_defaultStyle;

    // Applies the current row's style before building the window. Returns nullptr if the window is
    // not exposed in time, and callers turn that into a failure with QVERIFY.
    std::unique_ptr<TZolPingFrm> makeWindow() {
        QFETCH(QString, style);
        QApplication::setStyle(style.isEmpty() ? m_defaultStyle : style);
        auto frm = std::make_unique<TZolPingFrm>();
        frm->PingTimer->stop();
        frm->Restored = 1; // no splash
        frm->show();
        if (!QTest::qWaitForWindowExposed(frm.get()))
            return nullptr;
        return frm;
    }

    // One row per style key QStyleFactory reports, plus a "default" row whose empty string means
    // the style recorded at start.
    void styles() {
        QTest::addColumn<QString>("style");
        QTest::newRow("default") << QString();
        for (const QString &style : QStyleFactory::keys())
            QTest::newRow(qPrintable(style)) << style;
    }

private slots:
    void initTestCase() {
        // Set before any window is built, so configuration the window keeps under this variable
        // goes to the temporary folder, which is removed with the test object.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_defaultStyle = QApplication::style()->name();
    }

    void labelsShowTheirTextWhole_data() { styles(); }
    void labelsShowTheirTextWhole() {
        const auto frm = makeWindow();
        QVERIFY(frm);
        for (const auto &[label, field] :
             {std::pair{frm->Label3D1, frm->Edit1}, std::pair{frm->Label3D2, frm->Edit2}}) {
            // The text and its light edge (a pixel right of it) inside the label...
            const int text = label->fontMetrics().horizontalAdvance(label->text()) + 1;
            // For example, a text advancing 52 pixels needs 53, counting its edge, and fails on a
            // contents rectangle 52 wide.
            QVERIFY2(text <= label->contentsRect().width(),
                     qPrintable(QStringLiteral("%1: text %2, label %3")
                                    .arg(label->text())
                                    .arg(text)
                                    .arg(label->contentsRect().width())));
            // ...and the label clear of its field.
            QVERIFY2(label->geometry().right() < field->geometry().left(),
                     qPrintable(QStringLiteral("%1 ends at %2, its field starts at %3")
                                    .arg(label->text())
                                    .arg(label->geometry().right())
                                    .arg(field->geometry().left())));
            // right() is left + width - 1, so a strict comparison with the parent's width keeps
            // the field's last pixel column inside the parent.
            QVERIFY(field->geometry().right() < field->parentWidget()->width());
        }
    }

    void bannersShowTheirTextWhole_data() { styles(); }
    void bannersShowTheirTextWhole() {
        const auto frm = makeWindow();
        QVERIFY(frm);
        for (BannerMenu *menu : {frm->Tools1, frm->Help1, frm->PopupMenu1, frm->PopupMenu2}) {
            // Both figures are read while the menu is shown, and the menu is closed before any
            // check, so a failing check does not leave it open.
            menu->popup(frm->geometry().topLeft());
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            const int text =
                QFontMetrics(BannerMenu::bannerFont()).horizontalAdvance(menu->bannerText());
            const QRect strip = menu->bannerStrip();
            menu->close();
            // The banner runs down the menu, so the text's advance is measured against the strip's
            // height, not its width.
            QVERIFY2(text <= strip.height(),
                     qPrintable(QStringLiteral("%1: banner %2 long, strip %3")
                                    .arg(menu->objectName())
                                    .arg(text)
                                    .arg(strip.height())));
            // The strip keeps the same fixed width in every style.
            QCOMPARE(strip.width(), BannerMenu::bannerWidth);
        }
    }
};

QTEST_MAIN(TestLooks)
#include "tst_looks.moc"
