// The platform asked of Qt for each combination of what the session offers and what the user
// chose.

#include "app/platformchoice.h"

#include <QTest>

// Each *_data slot fills a table that the slot of the same name runs once per row.
class TestPlatformChoice : public QObject {
    Q_OBJECT

private slots:
    // Every row where the user chose a platform, by the variable or by -platform or --platform,
    // expects an empty value; unchosen, an X display gives xcb, with wayland after it when a
    // Wayland display is there too, and no X display gives nothing.
    void choice_data() {
        QTest::addColumn<QByteArray>("qtQpaPlatform");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("expected");

        const QStringList none;
        QTest::newRow("X11 session")
            << QByteArray() << none << QByteArray(":0") << QByteArray() << QByteArray("xcb");
        QTest::newRow("Wayland session with XWayland")
            << QByteArray() << none << QByteArray(":0") << QByteArray("wayland-0")
            << QByteArray("xcb;wayland");
        QTest::newRow("Wayland session without XWayland")
            << QByteArray() << none << QByteArray() << QByteArray("wayland-0") << QByteArray();
        QTest::newRow("no display at all")
            << QByteArray() << none << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("user chose wayland") << QByteArray("wayland") << none << QByteArray(":0")
                                            << QByteArray("wayland-0") << QByteArray();
        QTest::newRow("user chose xcb") << QByteArray("xcb") << none << QByteArray(":0")
                                        << QByteArray("wayland-0") << QByteArray();
        QTest::newRow("user chose offscreen")
            << QByteArray("offscreen") << none << QByteArray(":0") << QByteArray() << QByteArray();
        QTest::newRow("-platform wayland")
            << QByteArray() << QStringList{"-platform", "wayland"} << QByteArray(":0")
            << QByteArray("wayland-0") << QByteArray();
        QTest::newRow("--platform wayland")
            << QByteArray() << QStringList{"--platform", "wayland"} << QByteArray(":0")
            << QByteArray("wayland-0") << QByteArray();
        // Other options are no choice: the session alone decides.
        QTest::newRow("other options only")
            << QByteArray() << QStringList{"-style", "fusion", "-reverse"} << QByteArray(":0")
            << QByteArray("wayland-0") << QByteArray("xcb;wayland");
        // The word platform as the value of -style is not read as the option.
        QTest::newRow("platform as another option's value")
            << QByteArray() << QStringList{"-style", "platform"} << QByteArray(":0") << QByteArray()
            << QByteArray("xcb");
    }

    void choice() {
        QFETCH(QByteArray, qtQpaPlatform);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, expected);

        // All three variables are set on every row, so nothing carries over from the row before or
        // from the environment the test ran in.
        qputenv("QT_QPA_PLATFORM", qtQpaPlatform);
        qputenv("DISPLAY", display);
        qputenv("WAYLAND_DISPLAY", waylandDisplay);
        // argv points into storage's bytes, so storage must stay unchanged while argv is used; the
        // first entry stands for the program name, and argc counts it but not the closing null, as
        // a real main gets them.
        QList<QByteArray> storage{"zolping"};
        for (const QString &argument : arguments)
            storage << argument.toLocal8Bit();
        QList<char *> argv;
        for (QByteArray &argument : storage)
            argv << argument.data();
        argv << nullptr;

        QCOMPARE(preferredPlatform(PlatformEnvironment::current(int(storage.size()), argv.data())),
                 expected);
    }

    // The note says what to do for the way the choice came about.
    void waylandNote_data() {
        QTest::addColumn<QByteArray>("qtQpaPlatform");
        QTest::addColumn<bool>("platformArgument");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QString>("advice");
        QTest::newRow("by the variable") << QByteArray("wayland") << false << QByteArray(":0")
                                         << "unset QT_QPA_PLATFORM (or set it to xcb)";
        QTest::newRow("by the argument") << QByteArray() << true << QByteArray(":0")
                                         << "start it without -platform (or with -platform xcb)";
        // With nothing chosen, the note names the missing or silent X display instead of advising
        // on a choice.
        QTest::newRow("no X display, nothing chosen")
            << QByteArray() << false << QByteArray()
            << "no X display was found (DISPLAY is not set)";
        QTest::newRow("an X display that did not answer")
            << QByteArray() << false << QByteArray(":7") << "the X display :7 did not answer";
    }

    void waylandNote() {
        QFETCH(QByteArray, qtQpaPlatform);
        QFETCH(bool, platformArgument);
        QFETCH(QByteArray, display);
        QFETCH(QString, advice);
        // Filled in by hand rather than from current(), so the real environment plays no part; a
        // Wayland display is always there.
        PlatformEnvironment environment;
        environment.qtQpaPlatform = qtQpaPlatform;
        environment.platformArgument = platformArgument;
        environment.display = display;
        environment.waylandDisplay = "wayland-0";
        const QString note = waylandLimitsNote(environment);
        // Every note opens alike; only the advice after it follows from how Wayland came to be
        // used.
        QVERIFY2(note.startsWith("Running as a Wayland client: the window cannot be kept on top"),
                 qPrintable(note));
        QVERIFY2(note.contains(advice), qPrintable(note));
    }

    void waylandPlatforms() {
        QVERIFY(isWaylandPlatform(QStringLiteral("wayland")));
        // wayland-egl counts as Wayland as well as plain wayland.
        QVERIFY(isWaylandPlatform(QStringLiteral("wayland-egl")));
        QVERIFY(!isWaylandPlatform(QStringLiteral("xcb")));
        QVERIFY(!isWaylandPlatform(QStringLiteral("offscreen")));
    }
};

// A QCoreApplication is enough for these checks.
QTEST_GUILESS_MAIN(TestPlatformChoice)
#include "tst_platformchoice.moc"
