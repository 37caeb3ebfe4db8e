// Reading addresses from text: the classic forms the echo client takes, and the four decimal
// parts the window reads the way people write them.

#include "ping/hosttext.h"

#include <QTest>

#include <arpa/inet.h>

namespace {

// "" for no address, else the address as a.b.c.d.
QString shown(std::optional<std::uint32_t> address) {
    return address ? hosttext::formatDotted(*address) : QString();
}

} // namespace

class TestHostText : public QObject {
    Q_OBJECT

private slots:
    void decimalDotted_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // "" when it is none
        QTest::newRow("plain") << "10.91.0.13"
                               << "10.91.0.13";
        QTest::newRow("zero-padded part") << "10.91.0.013"
                                          << "10.91.0.13";
        QTest::newRow("zero-padded everywhere") << "010.091.000.013"
                                                << "10.91.0.13";
        QTest::newRow("a leading zero is not octal") << "010.0.0.8"
                                                     << "10.0.0.8";
        QTest::newRow("lowest") << "0.0.0.0"
                                << "0.0.0.0";
        QTest::newRow("highest") << "255.255.255.255"
                                 << "255.255.255.255";
        QTest::newRow("part too large") << "10.0.0.256"
                                        << "";
        QTest::newRow("octal-looking part too large") << "10.0.0.0377"
                                                      << "";
        QTest::newRow("four digits") << "0010.0.0.1"
                                     << "";
        QTest::newRow("three parts") << "10.0.1"
                                     << "";
        QTest::newRow("five parts") << "10.0.0.1.2"
                                    << "";
        QTest::newRow("empty part") << "10..0.1"
                                    << "";
        QTest::newRow("trailing dot") << "10.0.0.1."
                                      << "";
        QTest::newRow("hexadecimal") << "0x0a.0.0.1"
                                     << "";
        QTest::newRow("sign") << "+1.0.0.1"
                              << "";
        QTest::newRow("blank") << " 10.0.0.1"
                               << "";
        QTest::newRow("other digits") << QString::fromUtf8("\xd9\xa1\xd9\xa0.0.0.1") << "";
        QTest::newRow("name") << "fast.lab"
                              << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void decimalDotted() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QCOMPARE(shown(hosttext::parseDecimalDotted(text)), address);
    }

    // What the window hands to the lookup for what was typed.
    void canonicalTarget_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("target");
        QTest::newRow("canonical already") << "10.91.0.13"
                                           << "10.91.0.13";
        QTest::newRow("zero-padded") << "10.91.0.013"
                                     << "10.91.0.13";
        QTest::newRow("zero-padded everywhere") << "010.091.000.013"
                                                << "10.91.0.13";
        // Four runs of digits are decimal or no address: never read in octal instead.
        QTest::newRow("part too large") << "10.0.0.256"
                                        << "";
        QTest::newRow("too large in decimal, octal 255") << "10.91.0.0377"
                                                         << "";
        QTest::newRow("four digits") << "0010.0.0.1"
                                     << "";
        // Every other text goes on as it was typed, for the lookup's classic forms and names.
        QTest::newRow("three parts") << "10.91.13"
                                     << "10.91.13";
        QTest::newRow("hexadecimal part") << "0x0a.91.0.13"
                                          << "0x0a.91.0.13";
        QTest::newRow("name") << "fast.lab"
                              << "fast.lab";
        QTest::newRow("name with digits") << "10.91.0.13.example"
                                          << "10.91.0.13.example";
        QTest::newRow("empty") << ""
                               << "";
    }

    void canonicalTarget() {
        QFETCH(QString, typed);
        QFETCH(QString, target);
        QCOMPARE(hosttext::canonicalTarget(typed), target);
    }

    // The echo client keeps the classic reading for its other callers.
    void parseDottedStillReadsOctal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::newRow("zero-padded part") << "10.91.0.013"
                                          << "10.91.0.11";
        QTest::newRow("zero-padded first part") << "010.0.0.1"
                                                << "8.0.0.1";
        QTest::newRow("octal 255") << "10.91.0.0377"
                                   << "10.91.0.255";
    }

    void parseDottedStillReadsOctal() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QCOMPARE(hosttext::formatDotted(hosttext::parseDotted(text)), address);
    }

    void hostAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("host");
        QTest::newRow("this host") << "0.0.0.0" << false;
        QTest::newRow("broadcast") << "255.255.255.255" << false;
        QTest::newRow("lowest other") << "0.0.0.1" << true;
        QTest::newRow("highest other") << "255.255.255.254" << true;
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("test host") << "198.18.0.10" << true;
    }

    void hostAddresses() {
        QFETCH(QString, text);
        QFETCH(bool, host);
        const std::optional<std::uint32_t> address = hosttext::parseDecimalDotted(text);
        QVERIFY(address);
        QCOMPARE(hosttext::isHostAddress(*address), host);
    }
};

QTEST_GUILESS_MAIN(TestHostText)
#include "tst_hosttext.moc"
