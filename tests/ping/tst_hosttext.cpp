// Reading addresses from text: the classic forms the echo client takes, the four decimal
// parts the window reads the way people write them, and IPv6 addresses.

#include "ping/hosttext.h"
#include "ping/ipstatus.h"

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
        // 256 is one above the 255 that fits in a single part, so the whole text is refused rather
        // than wrapped or clipped.
        QTest::newRow("part too large") << "10.0.0.256"
                                        << "";
        // "0377" has four digits and is refused on length alone; it is never tried as octal, which
        // would give 255.
        QTest::newRow("octal-looking part too large") << "10.0.0.0377"
                                                      << "";
        // "0010" is refused even though its value, 10, would fit: the limit is on the number of
        // digits, not only on the value.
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
        // The "0x" prefix is not taken as hexadecimal here: the part contains a non-digit, so the
        // text is no address.
        QTest::newRow("hexadecimal") << "0x0a.0.0.1"
                                     << "";
        QTest::newRow("sign") << "+1.0.0.1"
                              << "";
        // The text is not trimmed: one leading blank is enough for the parse to fail.
        QTest::newRow("blank") << " 10.0.0.1"
                               << "";
        QTest::newRow("other digits") << QString::fromUtf8("\xd9\xa1\xd9\xa0.0.0.1") << "";
        QTest::newRow("name") << "fast.lab"
                              << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    // Both sides are compared as strings through `shown`, so a refused text (nullopt) has to match
    // the "" of its row.
    void decimalDotted() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QCOMPARE(shown(hosttext::parseDecimalDotted(text)), address);
    }

    // What the window hands to the lookup for what was typed.
    void canonicalTarget_data() {
        // `target` is what `canonicalTarget` returns for `typed`. An empty target means the text
        // is dropped rather than passed on.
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
        // Decimal 377 is too large and has four digits; read as octal it would be 255. The
        // expected "" shows that the text is dropped and not handed to a lookup that might read it
        // the classic way.
        QTest::newRow("too large in decimal, octal 255") << "10.91.0.0377"
                                                         << "";
        QTest::newRow("four digits") << "0010.0.0.1"
                                     << "";
        // Every other text goes on as it was typed, for the lookup's classic forms and names.
        QTest::newRow("three parts") << "10.91.13"
                                     << "10.91.13";
        // This is not four runs of decimal digits, so it passes unchanged. Any classic reading is
        // left to the lookup.
        QTest::newRow("hexadecimal part") << "0x0a.91.0.13"
                                          << "0x0a.91.0.13";
        QTest::newRow("name") << "fast.lab"
                              << "fast.lab";
        // Five labels, the last one a name, make this no dotted address, so it goes on as typed.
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

    // An IPv6 address goes on in its canonical text; a text no address can be goes on as typed,
    // for the lookup to refuse.
    void canonicalIpv6Target_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("target");
        // Each text here is already canonical and must come back unchanged. The zoned row keeps
        // "%lo" because that interface exists on the machine running the test.
        const QStringList canonical = {"fd5a:1::10", "::1", "1:0:2:3:4:5:6:7", "fe80::5a:10%lo"};
        for (const QString &text : canonical)
            QTest::newRow(qPrintable("canonical already: " + text)) << text << text;
        // Leading zeros are dropped from each group, and the run of zero groups becomes "::".
        QTest::newRow("full form") << "fd5a:0001:0000:0000:0000:0000:0000:0010"
                                   << "fd5a:1::10";
        QTest::newRow("capitals") << "FD5A:1::10"
                                  << "fd5a:1::10";
        QTest::newRow("in brackets") << "[fd5a:1::10]"
                                     << "fd5a:1::10";
        QTest::newRow("uncompressed loopback") << "0:0:0:0:0:0:0:1"
                                               << "::1";
        // Here a run of two zero groups and a run of three compete. The run of three is
        // compressed, giving 1:0:0:2::3.
        QTest::newRow("longest run of zeros") << "1:0:0:2:0:0:0:3"
                                              << "1:0:0:2::3";
        // The two zero runs are the same length (two groups each), so only the first becomes "::".
        QTest::newRow("first of two equal runs") << "1:0:0:2:3:0:0:4"
                                                 << "1::2:3:0:0:4";
        QTest::newRow("dotted tail") << "64:ff9b::1.2.3.4"
                                     << "64:ff9b::102:304";
        // An IPv4-mapped address is the IPv4 host it carries.
        QTest::newRow("IPv4-mapped") << "::ffff:198.18.0.10"
                                     << "198.18.0.10";
        QTest::newRow("IPv4-mapped in hexadecimal") << "::FFFF:c612:a"
                                                    << "198.18.0.10";
        // One interface, one zone: its name, however it was written.
        QTest::newRow("zone by index") << "fe80::5a:10%1"
                                       << "fe80::5a:10%lo";
        // The numeric zone "01" is read as index 1. The expected "%lo" relies on interface index 1
        // being lo on the test machine.
        QTest::newRow("zone by index, zero-padded") << "fe80::5a:10%01"
                                                    << "fe80::5a:10%lo";
        // Brackets are removed, capitals lowered and the "0" group merged into the compressed run,
        // while the zone name is kept as written.
        QTest::newRow("zone in brackets") << "[FE80:0::5A:10%lo]"
                                          << "fe80::5a:10%lo";
        // Each of these texts must come back exactly as typed. They include a repeated "::", an
        // oversized group, a zone on a non-link-local address, an unknown or zero zone, unbalanced
        // brackets, an IPv4 address in brackets, a port, a blank, a part of 256, a double zone and
        // empty brackets.
        const QStringList none = {"1::2::3",           "12345::1",         "fd5a:1::10::",
                                  "fe80::1%nosuchif0", "fd5a:1::10%lo",    "fe80::1%",
                                  "fe80::1%0",         "[fd5a:1::10",      "fd5a:1::10]",
                                  "[198.18.0.10]",     "[fd5a:1::10]:80",  "fd5a:1:: 10",
                                  "::ffff:1.2.3.256",  "fd5a:1::10%lo%lo", "[]"};
        for (const QString &text : none)
            QTest::newRow(qPrintable("no address: " + text)) << text << text;
    }

    void canonicalIpv6Target() {
        QFETCH(QString, typed);
        QFETCH(QString, target);
        QCOMPARE(hosttext::canonicalTarget(typed), target);
    }

    // A link-local address whose interface is not there is told apart from a text that is no
    // address, by the zone it names.
    void missingInterface_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("zone"); // empty: none missing
        // The zone names no interface present here, so `missingInterface` returns that zone text.
        QTest::newRow("no such interface") << "fe80::1%wlp2s0"
                                           << "wlp2s0";
        QTest::newRow("in brackets") << "[FE80::1%wlp2s0]"
                                     << "wlp2s0";
        // A numeric zone with no matching interface index is reported the same way, as the digits
        // written.
        QTest::newRow("no such index") << "fe80::1%4000000"
                                       << "4000000";
        // lo exists, so nothing is missing and the result is empty.
        QTest::newRow("an interface of this machine") << "fe80::1%lo"
                                                      << "";
        QTest::newRow("its index") << "fe80::1%1"
                                   << "";
        QTest::newRow("no zone") << "fe80::1"
                                 << "";
        // An empty zone names nothing, so nothing is reported.
        QTest::newRow("empty zone") << "fe80::1%"
                                    << "";
        // Only a link-local address can be missing its interface. A zone on this global address
        // reports nothing.
        QTest::newRow("zone on a global address") << "fd5a:1::10%wlp2s0"
                                                  << "";
        // The text before the zone is no address, so the zone is not reported even though no such
        // interface exists.
        QTest::newRow("not an address") << "fe80::1::2%wlp2s0"
                                        << "";
        QTest::newRow("IPv4") << "198.18.0.10"
                              << "";
    }

    // `value_or` turns "none missing" (nullopt) into "" to match the empty `zone` rows.
    void missingInterface() {
        QFETCH(QString, text);
        QFETCH(QString, zone);
        QCOMPARE(hosttext::missingInterface(text).value_or(QString()), zone);
    }

    // The window tells the two kinds apart and keeps non-hosts out, on the text alone.
    void familyAndHost_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("host");
        using hosttext::Family;
        QTest::newRow("IPv4") << "198.18.0.10" << int(Family::IPv4) << true;
        // `addressFamily` accepts the classic short form "127.1", which `parseDecimalDotted` would
        // refuse.
        QTest::newRow("IPv4 classic form") << "127.1" << int(Family::IPv4) << true;
        QTest::newRow("IPv4 this host") << "0.0.0.0" << int(Family::IPv4) << false;
        QTest::newRow("IPv6") << "fd5a:1::10" << int(Family::IPv6) << true;
        QTest::newRow("IPv6 loopback") << "::1" << int(Family::IPv6) << true;
        QTest::newRow("IPv6 link-local") << "fe80::5a:10%lo" << int(Family::IPv6) << true;
        // The unspecified address and multicast are valid IPv6 but not hosts.
        QTest::newRow("IPv6 unspecified") << "::" << int(Family::IPv6) << false;
        QTest::newRow("IPv6 multicast") << "ff02::1" << int(Family::IPv6) << false;
        // A mapped address reports IPv4, both in family and in the host check, which is applied to
        // the IPv4 address it carries.
        QTest::newRow("IPv4-mapped") << "::ffff:198.18.0.10" << int(Family::IPv4) << true;
        QTest::newRow("IPv4-mapped this host") << "::ffff:0.0.0.0" << int(Family::IPv4) << false;
        QTest::newRow("name") << "fast.lab" << int(Family::None) << false;
        QTest::newRow("bad IPv6") << "1::2::3" << int(Family::None) << false;
        QTest::newRow("empty") << "" << int(Family::None) << false;
    }

    void familyAndHost() {
        QFETCH(QString, text);
        QFETCH(int, family);
        QFETCH(bool, host);
        // Family is compared as an int because the test's column type is int.
        QCOMPARE(int(hosttext::addressFamily(text)), family);
        // This uses the text (`QStringView`) overload of `isHostAddress`. `hostAddresses` tests
        // the numeric overload.
        QCOMPARE(hosttext::isHostAddress(QStringView(text)), host);
    }

    // The echo client keeps the classic reading for its other callers.
    void parseDottedStillReadsOctal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        // `parseDotted` reads a part with a leading zero as octal: 013 is 8 + 3 = 11.
        QTest::newRow("zero-padded part") << "10.91.0.013"
                                          << "10.91.0.11";
        // A leading zero in the first part also means octal: 010 is 8.
        QTest::newRow("zero-padded first part") << "010.0.0.1"
                                                << "8.0.0.1";
        // Octal 0377 is 3·64 + 7·8 + 7 = 255, a text that `parseDecimalDotted` refuses.
        QTest::newRow("octal 255") << "10.91.0.0377"
                                   << "10.91.0.255";
    }

    void parseDottedStillReadsOctal() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        // `parseDotted` returns a plain value, not an optional, so it goes straight to
        // `formatDotted`.
        QCOMPARE(hosttext::formatDotted(hosttext::parseDotted(text)), address);
    }

    // What is asked of the resolver for a text that no dotted or IPv6 reading took: a literal
    // it would read as an address in its own way is no name, and is not asked about.
    void nameQuery_data() {
        QTest::addColumn<QString>("text");
        // `ace` is the ASCII form the resolver would be asked for. `error` is 0 when a query is
        // made.
        QTest::addColumn<QByteArray>("ace"); // empty: not asked
        QTest::addColumn<int>("error");
        const int notFound = lookuperror::hostNotFound;
        QTest::newRow("name") << "fast.lab" << QByteArray("fast.lab") << 0;
        // The query is lowercased.
        QTest::newRow("name in capitals") << "Fast.Lab" << QByteArray("fast.lab") << 0;
        // A non-ASCII label is sent in its IDNA "xn--" form.
        QTest::newRow("non-ASCII name")
            << QStringLiteral(u"b\u00fccher.lab") << QByteArray("xn--bcher-kva.lab") << 0;
        QTest::newRow("digits and a name")
            << "10.91.0.13.example" << QByteArray("10.91.0.13.example") << 0;
        // No dotted or classic reading takes a part of 256, so the text goes to the resolver as a
        // name.
        QTest::newRow("part too large") << "1.2.3.256" << QByteArray("1.2.3.256") << 0;
        QTest::newRow("five parts") << "1.2.3.4.5" << QByteArray("1.2.3.4.5") << 0;
        // Unlike "0x7f.1" further down, this text is still asked about as a name.
        QTest::newRow("hexadecimal-looking name") << "0x7f.lab" << QByteArray("0x7f.lab") << 0;
        // The classic dotted forms.
        QTest::newRow("two parts") << "1.2" << QByteArray() << notFound;
        // These classic forms would be read as addresses by the resolver, so no query is made and
        // `hostNotFound` is reported instead.
        QTest::newRow("hexadecimal part") << "0x7f.1" << QByteArray() << notFound;
        QTest::newRow("one number") << "3232235521" << QByteArray() << notFound;
        QTest::newRow("full-width digits")
            << QStringLiteral(u"\uff11\uff12\uff17.\uff11") << QByteArray() << notFound;
        // IPv6 forms, with a zone the address reading refuses.
        QTest::newRow("IPv4-mapped") << "::ffff:1.2.3.4" << QByteArray() << notFound;
        // The address reading refused these zoned forms. They are still not asked about as names.
        QTest::newRow("zone of no interface") << "fe80::1%nosuchif" << QByteArray() << notFound;
        QTest::newRow("zone by no index") << "fe80::1%4000000" << QByteArray() << notFound;
        QTest::newRow("zone on a global address") << "fd5a:1::10%lo" << QByteArray() << notFound;
        QTest::newRow("empty zone") << "fe80::1%" << QByteArray() << notFound;
        // No host name at all.
        QTest::newRow("leading space") << " 198.18.0.10" << QByteArray() << notFound;
        QTest::newRow("blank inside") << "fast lab" << QByteArray() << notFound;
        QTest::newRow("embedded NUL")
            << QString("fast") + QChar(0) + "lab" << QByteArray() << notFound;
        QTest::newRow("empty") << "" << QByteArray() << notFound;
    }

    void nameQuery() {
        QFETCH(QString, text);
        QFETCH(QByteArray, ace);
        QFETCH(int, error);
        const hosttext::NameQuery query = hosttext::nameQuery(text);
        QCOMPARE(query.ace, ace);
        // The error is compared as an int to match the int column.
        QCOMPARE(int(query.error), error);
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
        // Each row must first parse as decimal dotted. The `QVERIFY` stops the row before the
        // optional is dereferenced.
        const std::optional<std::uint32_t> address = hosttext::parseDecimalDotted(text);
        QVERIFY(address);
        // This uses the numeric overload of `isHostAddress`, on the parsed 32-bit value.
        QCOMPARE(hosttext::isHostAddress(*address), host);
    }
};

// The tests run under a core application with no GUI.
QTEST_GUILESS_MAIN(TestHostText)
#include "tst_hosttext.moc"
