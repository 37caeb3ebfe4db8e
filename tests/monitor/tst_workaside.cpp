// Work done aside while the window goes on, on a real X display: what the work gives or throws
// comes back, the window's events run meanwhile, and keys typed meanwhile reach the window
// once the work is done, in order, none lost.
#include "monitor/workaside.h"

#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

class TestWorkAside : public QObject {
    Q_OBJECT

private slots:
    void givesWhatTheWorkGaveWhileEventsRun() {
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(20);
        const QString result = doAside([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return QStringLiteral("done");
        });
        QCOMPARE(result, QStringLiteral("done"));
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    }

    void throwsWhatTheWorkThrew() {
        try {
            doAside([]() -> int { throw std::runtime_error("the disk is full"); });
            QFAIL("nothing was thrown");
        } catch (const std::runtime_error &error) {
            QCOMPARE(error.what(), "the disk is full");
        }
    }

    void keysTypedMeanwhileArriveAfterwards() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is missing");
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                    QString::number(edit.winId())}),
                 0);
        QTRY_VERIFY(edit.hasFocus());

        int typed = -1;
        waitAside([&typed] {
            // Real key presses from the X server, typed while the work goes on.
            typed = std::system("xdotool type --delay 5 'ab c'");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        QCOMPARE(typed, 0);
        QCOMPARE(edit.text(), QString()); // not yet: they wait for the caller's loop
        QTRY_COMPARE(edit.text(), QStringLiteral("ab c"));
    }
};

QTEST_MAIN(TestWorkAside)
#include "tst_workaside.moc"
