// Icons from the desktop's theme: looked up at the first question, and then as the theme has them.

#include "monitor/themeicons.h"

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

private:
    QTemporaryDir m_themes;
};

QTEST_MAIN(TestThemeIcons)
#include "tst_themeicons.moc"
