// The window's SVG icons: drawn when first asked for, at every size and scale.

#include "monitor/svgicons.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// Pixels that are not wholly transparent.
int inked(const QImage &image) {
    int count = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

} // namespace

class TestSvgIcons : public QObject {
    Q_OBJECT
private slots:
    void drawn_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("program, 16") << QByteArray("zolping") << 16 << 1.0;
        QTest::newRow("program, 64") << QByteArray("zolping") << 64 << 1.0;
        QTest::newRow("menu, 16 at 2x") << QByteArray("menu-remove") << 16 << 2.0;
        QTest::newRow("status, 24") << QByteArray("status-refresh") << 24 << 1.0;
        QTest::newRow("row, 16") << QByteArray("row-favourite") << 16 << 1.0;
    }

    void drawn() {
        QFETCH(QByteArray, name);
        QFETCH(int, size);
        QFETCH(qreal, scale);
        const QIcon icon = svgIcon(name.constData());
        QVERIFY(!icon.isNull());
        const QPixmap pixmap = icon.pixmap(QSize(size, size), scale);
        QCOMPARE(pixmap.size(), QSize(size, size) * scale);
        QVERIFY(inked(pixmap.toImage()) > 0);
        // Painted into a rectangle, as a menu or a list draws it.
        QImage painted(QSize(size, size), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            QPainter painter(&painted);
            icon.paint(&painter, painted.rect());
        }
        QVERIFY(inked(painted) > 0);
        // The disabled look differs from the normal one.
        QVERIFY(icon.pixmap(QSize(size, size), scale, QIcon::Disabled).toImage() !=
                pixmap.toImage());
    }

    void missingIconIsNull() { QVERIFY(svgIcon("no-such-icon").isNull()); }
};

QTEST_MAIN(TestSvgIcons)
#include "tst_svgicons.moc"
