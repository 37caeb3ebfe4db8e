// The event sound for real: a PulseAudio server of the test's own, with a null sink whose
// monitor is recorded, while a host of the test network goes down under the window's eyes.
// With sound on there are samples; with it off, or without a server or a theme, silence.

#include "monitor/eventsound.h"
#include "monitor/zolpingfrm.h"
#include "ping/ping.h"
#include "tests/netlab/labhosts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include <signal.h>
#include <sys/prctl.h>

namespace {

constexpr int sampleRate = 8000; // mono, 16 bits: enough to tell sound from silence
constexpr int bytesPerSecond = sampleRate * 2;

// Waits, events running, until `done` holds or `ms` have passed.
bool waitFor(const std::function<bool()> &done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// A PulseAudio server in a folder of its own (its runtime folder and HOME there too), whose
// only sink is a null sink, and parec recording that sink's monitor.
class PulseSession {
public:
    ~PulseSession() {
        for (QProcess *process : {&m_recorder, &m_server}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
        }
    }

    // Both end with the test, even one that crashes.
    PulseSession() {
        for (QProcess *process : {&m_recorder, &m_server})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }

    QString socket() const { return m_dir.filePath("run/native"); }

    bool start() {
        QDir(m_dir.path()).mkpath("run");
        QDir(m_dir.path()).mkpath("home");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_dir.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        env.remove("PULSE_SERVER");
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Not a system server, though run as root in CI: no daemon, no autospawn, no D-Bus.
        m_server.start("pulseaudio",
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--system=no", "--disable-shm=yes", "--log-level=error", "-L",
                        "module-null-sink sink_name=zolnull rate=44100", "-L",
                        "module-native-protocol-unix auth-anonymous=1 socket=" + socket()});
        if (!m_server.waitForStarted())
            return false;
        env.insert("PULSE_SERVER", "unix:" + socket());
        const auto answers = [&env] {
            QProcess info;
            info.setProcessEnvironment(env);
            info.start("pactl", {"info"});
            return info.waitForFinished() && info.exitCode() == 0;
        };
        if (!waitFor(answers))
            return false;
        m_recorder.setProcessEnvironment(env);
        // Into a file, so that the recording goes on in time while the test blocks on echoes.
        m_recorder.setStandardOutputFile(m_dir.filePath("recording.raw"));
        m_recorder.start("parec", {"--raw", "--format=s16le", "--channels=1",
                                   "--rate=" + QString::number(sampleRate), "--latency-msec=20",
                                   "--device=zolnull.monitor"});
        // Recording once the first samples (silence) come.
        return m_recorder.waitForStarted() && waitFor([this] { return recorded() > 0; });
    }

    // How many bytes were recorded so far.
    qsizetype recorded() {
        QFile file(m_dir.filePath("recording.raw"));
        if (file.open(QIODevice::ReadOnly))
            m_samples = file.readAll();
        return m_samples.size();
    }
    // Waits until `seconds` more of sound were recorded.
    bool recordFor(double seconds) {
        const qsizetype until = recorded() + qsizetype(seconds * bytesPerSecond);
        return waitFor([&] { return recorded() >= until; });
    }
    // Samples from byte `from` to `to` that are not silence.
    int loudSamples(qsizetype from, qsizetype to) const {
        int loud = 0;
        for (qsizetype i = from & ~qsizetype(1); i + 1 < std::min(to, m_samples.size()); i += 2) {
            const auto sample = qint16(quint8(m_samples[i]) | (quint8(m_samples[i + 1]) << 8));
            if (std::abs(sample) > 64)
                ++loud;
        }
        return loud;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_recorder;
    QByteArray m_samples; // the recording as read last
};

} // namespace

class TestEventSound : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    std::unique_ptr<PulseSession> m_pulse;

private slots:
    void initTestCase() {
        if (!lab::Active())
            QSKIP("needs the private test network: run through tests/netlab/lab.sh");
        for (const char *tool : {"pulseaudio", "parec", "pactl"})
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                     "scripts/install-deps.sh --tests installs PulseAudio");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        // libcanberra keeps where it found each sound in a cache of its own: the test's.
        qputenv("XDG_CACHE_HOME", m_config.filePath("cache").toUtf8());
        m_pulse = std::make_unique<PulseSession>();
        QVERIFY(m_pulse->start());
        qputenv("PULSE_SERVER", ("unix:" + m_pulse->socket()).toUtf8());
    }

    void cleanupTestCase() { m_pulse.reset(); }

    void theNames() {
        QCOMPARE(EventSound::soundName(Alerts::Kind::WentDown), "network-connectivity-lost");
        QCOMPARE(EventSound::soundName(Alerts::Kind::Slow), "network-connectivity-lost");
        QCOMPARE(EventSound::soundName(Alerts::Kind::Loss), "network-connectivity-lost");
        QCOMPARE(EventSound::soundName(Alerts::Kind::CameBack), "network-connectivity-established");
    }

    // No server or no theme: silence, the sound says it failed, nothing else happens.
    void silenceWhereSoundCannotBe_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::newRow("no sound server") << "PULSE_SERVER"
                                         << "unix:/nonexistent/zolping/native";
        QTest::newRow("no sound theme") << "XDG_DATA_DIRS"
                                        << "/nonexistent/zolping";
    }
    void silenceWhereSoundCannotBe() {
        // libcanberra keeps, for the whole process, where it found each sound or that it found
        // none: each row runs in a process of its own, this test program run again for it.
        if (!qEnvironmentVariableIsSet("ZOLPING_SOUND_ROW")) {
            QProcess row;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("ZOLPING_SOUND_ROW", "1");
            row.setProcessEnvironment(env);
            row.setProcessChannelMode(QProcess::ForwardedChannels);
            row.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("silenceWhereSoundCannotBe:") + QTest::currentDataTag()});
            QVERIFY(row.waitForStarted());
            QVERIFY(row.waitForFinished(60000));
            QCOMPARE(row.exitStatus(), QProcess::NormalExit);
            QCOMPARE(row.exitCode(), 0);
            return;
        }
        QFETCH(QString, variable);
        QFETCH(QString, value);
        qputenv(variable.toUtf8().constData(), value.toUtf8());
        qputenv("XDG_DATA_HOME", "/nonexistent/zolping"); // nor a theme of HOME's own
        EventSound sound;
        UserSettings settings;
        settings.sound = true;
        sound.setSettings(settings);
        QSignalSpy finished(&sound, &EventSound::finished);
        const qsizetype start = m_pulse->recorded();
        for (Alerts::Kind kind : {Alerts::Kind::WentDown, Alerts::Kind::CameBack}) {
            sound.noticeDue(kind, "Server down");
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), kind == Alerts::Kind::WentDown ? 1 : 2,
                                      10000);
            QCOMPARE(finished.last()[0].toBool(), false);
        }
        QVERIFY(m_pulse->recordFor(1.0));
        QCOMPARE(m_pulse->loudSamples(start, m_pulse->recorded()), 0);
    }

    // The window with a host that never answers: down at the third pass. First with sound off
    // (the notice comes, and silence), then on (the notice and the sound).
    void aHostGoingDownSoundsOnlyWithSoundOn() {
        TZolPingFrm frm;
        frm.PingTimer->stop();
        frm.RepeatPing->SetTimeout(200);
        UserSettings settings;
        settings.noticesWhenShown = true; // no tray here: the window is shown
        frm.setAlertSettings(settings);
        QSignalSpy notices(&frm, &TZolPingFrm::noticeShown);
        QSignalSpy sounds(frm.eventSound(), &EventSound::finished);

        const qsizetype start = m_pulse->recorded();
        frm.hostList().add("Silent", lab::Silent);
        for (int pass = 0; pass < 3; ++pass)
            frm.PingTimerTimer();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), QString("Server down"));
        QCOMPARE(frm.StatusText[0], QString("Server down")); // shown: in the status bar
        // The sound is shorter than this; had it played, it would be in the recording.
        QVERIFY(m_pulse->recordFor(2.0));
        const qsizetype silenceEnd = m_pulse->recorded();
        QCOMPARE(m_pulse->loudSamples(start, silenceEnd), 0);
        QVERIFY(sounds.isEmpty());

        settings.sound = true;
        frm.setAlertSettings(settings);
        frm.hostList().remove(lab::Silent); // forgotten: it goes down anew
        frm.hostList().add("Silent", lab::Silent);
        for (int pass = 0; pass < 3; ++pass)
            frm.PingTimerTimer();
        QCOMPARE(notices.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!sounds.isEmpty(), 10000);
        QCOMPARE(sounds[0][0].toBool(), true);
        QVERIFY(m_pulse->recordFor(0.5)); // what was still on its way
        // The theme's sound lasts a fifth of a second, its loud part some 60 ms: more than a click.
        const int loud = m_pulse->loudSamples(silenceEnd, m_pulse->recorded());
        QVERIFY2(loud > sampleRate / 50, qPrintable(QString::number(loud)));
    }
};

QTEST_MAIN(TestEventSound)
#include "tst_eventsound.moc"
