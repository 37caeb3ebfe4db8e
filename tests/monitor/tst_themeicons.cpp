// Icons made at the first question: the desktop theme's, looked up then and as the theme has
// them, and the style's standard icons, made by the style then and as it makes them.

#include "monitor/deferredicons.h"
#include "monitor/themeicons.h"

#include <QCommonStyle>
#include <QStyleOption>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class TestThemeIcons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A theme of one red 16-pixel icon, "edit-copy".
        QVERIFY(m_themes.isValid());
        const QString theme = m_themes.filePath(QStringLiteral("tiny"));
        QVERIFY(QDir().mkpath(theme + QStringLiteral("/16x16/actions")));
        QFile index(theme + QStringLiteral("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=tiny\nDirectories=16x16/actions\n\n"
                    "[16x16/actions]\nSize=16\nType=Fixed\n");
        index.close();
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(theme + QStringLiteral("/16x16/actions/edit-copy.png")));
        QIcon::setThemeSearchPaths({m_themes.path()});
        QIcon::setThemeName(QStringLiteral("tiny"));
    }

    void asTheThemeHasThem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inTheme");
        QTest::newRow("in the theme") << QStringLiteral("edit-copy") << true;
        QTest::newRow("not in it") << QStringLiteral("no-such-icon") << false;
    }

    void asTheThemeHasThem() {
        QFETCH(QString, name);
        QFETCH(bool, inTheme);
        const QIcon icon = themeIcon(name);
        QCOMPARE(icon.isNull(), !inTheme);
        QCOMPARE(icon.isNull(), QIcon::fromTheme(name).isNull());
        QCOMPARE(icon.name(), name);
        const QImage drawn = icon.pixmap(16, 16).toImage();
        QCOMPARE(drawn.isNull(), !inTheme);
        if (inTheme) {
            QCOMPARE(drawn.size(), QSize(16, 16));
            QCOMPARE(drawn.pixelColor(8, 8), QColor(Qt::red));
        }
    }

    // The style's standard icons: nothing made until the first question, then the base style's
    // own icon (with the direction of the option given, if any), made once however often it is
    // asked for or copied; one asked for with a richer option is made at once.
    void standardIconsOfTheStyle() {
        class CountingStyle : public QCommonStyle {
        public:
            mutable int made = 0;
            QIcon standardIcon(StandardPixmap icon, const QStyleOption *option,
                               const QWidget *widget) const override {
                ++made;
                return QCommonStyle::standardIcon(icon, option, widget);
            }
        };
        auto *base = new CountingStyle;
        DeferredIconStyle style(base); // takes `base`
        const auto image = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage(); };
        QStyleOption rightToLeft;
        rightToLeft.direction = Qt::RightToLeft;
        const QStyleOption *options[] = {nullptr, &rightToLeft};
        for (const QStyleOption *option : options) {
            const int before = base->made;
            const QIcon icon = style.standardIcon(QStyle::SP_ArrowForward, option);
            const QIcon copy = icon;
            QCOMPARE(base->made, before);
            const QImage drawn = image(copy);
            QCOMPARE(base->made, before + 1);
            QVERIFY(!icon.isNull());
            QCOMPARE(image(icon), drawn);
            QCOMPARE(drawn, image(QCommonStyle().standardIcon(QStyle::SP_ArrowForward, option)));
            QCOMPARE(base->made, before + 1);
        }
        QVERIFY(image(style.standardIcon(QStyle::SP_ArrowForward)) !=
                image(style.standardIcon(QStyle::SP_ArrowForward, &rightToLeft)));

        const int before = base->made;
        const QStyleOptionButton button;
        style.standardIcon(QStyle::SP_DialogOkButton, &button);
        QCOMPARE(base->made, before + 1);
    }

private:
    QTemporaryDir m_themes;
};

QTEST_MAIN(TestThemeIcons)
#include "tst_themeicons.moc"
