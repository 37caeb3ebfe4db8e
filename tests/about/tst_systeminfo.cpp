/*
 * Checks the texts behind the About box's system lines: memory in whole kilobytes grouped by the
 * locale, the operating system line built from a platform, version, build and service pack, and
 * the Linux version read from a kernel release string and an os-release file's PRETTY_NAME. Table
 * rows give the inputs and the exact expected text; two further checks read the running machine
 * instead.
 */
#include "about/systeminfo.h"

#include <QTest>

#include <sys/utsname.h>

class TestSystemInfo : public QObject {
    Q_OBJECT
private slots:
    void memoryText_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("expected");
        // Kilobytes are grouped by thousands with the locale's separator: a comma under en_US, a
        // full stop under de_DE.
        QTest::newRow("grouped") << "en_US" << quint64(130612) * 1024 << "130,612 KB";
        // Bytes are divided by 1024 with the remainder dropped: 2047 bytes give 1 KB.
        QTest::newRow("part of a kilobyte is dropped") << "en_US" << quint64(2047) << "1 KB";
        QTest::newRow("under a thousand") << "en_US" << quint64(999) * 1024 << "999 KB";
        QTest::newRow("locale separator") << "de_DE" << quint64(16318592) * 1024 << "16.318.592 KB";
        // Zero bytes still read 0 KB rather than an empty text.
        QTest::newRow("unknown") << "en_US" << quint64(0) << "0 KB";
    }

    void memoryText() {
        QFETCH(QString, locale);
        QFETCH(quint64, bytes);
        QFETCH(QString, expected);
        QLocale l(locale);
        l.setNumberOptions(QLocale::OmitGroupSeparator); // the text groups whatever the setting
        QCOMPARE(physicalMemoryText(bytes, l), expected);
    }

    // Reads the running machine, which must report some memory.
    void machineHasMemory() { QVERIFY(totalPhysicalMemory() > 0); }

    void osText_data() {
        QTest::addColumn<OsPlatform>("platform");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<quint32>("build");
        QTest::addColumn<QString>("servicePack");
        QTest::addColumn<QString>("expected");
        // The NT form is "Windows NT major.minor (Build n: pack)", with the colon and pack only
        // when a pack is given.
        QTest::newRow("NT with service pack")
            << OsPlatform::WindowsNT << 4 << 0 << 1381u << "Service Pack 6"
            << "Windows NT 4.0 (Build 1381: Service Pack 6)";
        QTest::newRow("NT without service pack: no colon")
            << OsPlatform::WindowsNT << 5 << 1 << 2600u << ""
            << "Windows NT 5.1 (Build 2600)";
        // The whole 32-bit build is shown: 0x10000 + 1381 gives 66917.
        QTest::newRow("NT keeps the whole build")
            << OsPlatform::WindowsNT << 4 << 0 << 0x10000u + 1381u << ""
            << "Windows NT 4.0 (Build 66917)";
        // 95 puts the version in the build's high word: 0x040A0B6A is 4.10 build 2922.
        QTest::newRow("95 shows the low 16 bits")
            << OsPlatform::Windows95 << 4 << 10 << 0x040A0B6Au << " A "
            << "Windows 95 4.10 (Build 2922:  A )";
        QTest::newRow("95 without service pack")
            << OsPlatform::Windows95 << 4 << 0 << 0x04000395u << ""
            << "Windows 95 4.0 (Build 917)";
        // Any other platform shows only "Windows major.minor"; build and pack are dropped.
        QTest::newRow("other: no build, no service pack")
            << OsPlatform::Other << 3 << 11 << 1234u << "ignored"
            << "Windows 3.11";
        // Linux uses the NT form, with the distribution's name in the pack's place.
        QTest::newRow("Linux with distribution")
            << OsPlatform::Linux << 6 << 1 << 0u << "Debian GNU/Linux 12 (bookworm)"
            << "Linux 6.1 (Build 0: Debian GNU/Linux 12 (bookworm))";
        QTest::newRow("Linux without distribution") << OsPlatform::Linux << 5 << 15 << 167u << ""
                                                    << "Linux 5.15 (Build 167)";
        // The pack text is inserted as given, so "%" and "%1" are not taken as placeholders.
        QTest::newRow("percent signs stay as written")
            << OsPlatform::Linux << 6 << 8 << 0u << "100% %1 distro"
            << "Linux 6.8 (Build 0: 100% %1 distro)";
    }

    void osText() {
        QFETCH(OsPlatform, platform);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(quint32, build);
        QFETCH(QString, servicePack);
        QFETCH(QString, expected);
        // The OsVersion is built in field order: platform, major, minor, build, service pack.
        QCOMPARE(operatingSystemText({platform, major, minor, build, servicePack}), expected);
    }

    void linuxVersion_data() {
        QTest::addColumn<QString>("kernelRelease");
        QTest::addColumn<QString>("osRelease");
        QTest::addColumn<QString>("expected");
        const QString debian = QStringLiteral("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                              "NAME=\"Debian GNU/Linux\"\nID=debian\n");
        // The release's first three numbers give major, minor and build; PRETTY_NAME gives the
        // text after the colon.
        QTest::newRow("Debian") << "6.1.0-18-amd64" << debian
                                << "Linux 6.1 (Build 0: Debian GNU/Linux 12 (bookworm))";
        QTest::newRow("third number is the build")
            << "5.15.167-1-lts" << debian
            << "Linux 5.15 (Build 167: Debian GNU/Linux 12 (bookworm))";
        QTest::newRow("no os-release: no colon") << "6.1.0-18-amd64"
                                                 << ""
                                                 << "Linux 6.1 (Build 0)";
        QTest::newRow("no PRETTY_NAME: no colon") << "6.1.0"
                                                  << "NAME=Arch\nID=arch\n"
                                                  << "Linux 6.1 (Build 0)";
        QTest::newRow("empty PRETTY_NAME") << "6.1.0"
                                           << "PRETTY_NAME=\"\"\n"
                                           << "Linux 6.1 (Build 0)";
        // Single-quoted values are taken as written, backslashes and double quotes included.
        QTest::newRow("single quotes taken literally") << "6.1.0"
                                                       << "PRETTY_NAME='Zol \\ \"Linux\"'"
                                                       << "Linux 6.1 (Build 0: Zol \\ \"Linux\")";
        // Inside double quotes a backslash before a double quote, dollar sign, backslash or
        // backtick is dropped; the next row keeps any other backslash.
        QTest::newRow("escapes in double quotes")
            << "6.1.0"
            << "PRETTY_NAME=\"Zol \\\"Edge\\\" \\$5 \\\\ \\`x\\`\""
            << "Linux 6.1 (Build 0: Zol \"Edge\" $5 \\ `x`)";
        QTest::newRow("other backslashes in double quotes stay") << "6.1.0"
                                                                 << "PRETTY_NAME=\"C:\\new\""
                                                                 << "Linux 6.1 (Build 0: C:\\new)";
        // Unquoted, a backslash keeps the character after it, here a blank, and the trailing
        // comment is dropped.
        QTest::newRow("unquoted with escaped blank and comment")
            << "6.1.0"
            << "PRETTY_NAME=Zol\\ Linux # the name\n"
            << "Linux 6.1 (Build 0: Zol Linux)";
        // Comment lines, blank lines, other keys and a key that only begins with PRETTY_NAME are
        // all skipped; the carriage return before the line end is dropped too.
        QTest::newRow("comments and other keys are skipped")
            << "6.1.0"
            << "# PRETTY_NAME=\"Commented\"\n\n  NAME=\"X\"\nPRETTY_NAMES=\"Near miss\"\n"
               "PRETTY_NAME=\"Real\"\r\n"
            << "Linux 6.1 (Build 0: Real)";
        // When PRETTY_NAME is assigned twice, the last value is used.
        QTest::newRow("later assignment wins") << "6.1.0"
                                               << "PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n"
                                               << "Linux 6.1 (Build 0: Second)";
        // An unclosed quote keeps what follows it, without the line break.
        QTest::newRow("unterminated quote keeps the rest") << "6.1.0"
                                                           << "PRETTY_NAME=\"Half open\n"
                                                           << "Linux 6.1 (Build 0: Half open)";
        // Missing numbers count as 0, and a suffix after a number is ignored.
        QTest::newRow("major only") << "6"
                                    << ""
                                    << "Linux 6.0 (Build 0)";
        QTest::newRow("major and minor") << "5.10"
                                         << ""
                                         << "Linux 5.10 (Build 0)";
        QTest::newRow("minor with suffix") << "5.10-rc3"
                                           << ""
                                           << "Linux 5.10 (Build 0)";
        // A release with no leading number gives 0.0 and build 0.
        QTest::newRow("not a release") << "abc"
                                       << ""
                                       << "Linux 0.0 (Build 0)";
        QTest::newRow("empty release") << ""
                                       << ""
                                       << "Linux 0.0 (Build 0)";
        // A number too large for an int becomes 0, while the numbers after it are still read.
        QTest::newRow("number too large for an int") << "99999999999.2.3"
                                                     << ""
                                                     << "Linux 0.2 (Build 3)";
        // Blanks and line breaks around the release are trimmed first.
        QTest::newRow("surrounding blanks") << " 6.18.44-custom\n"
                                            << ""
                                            << "Linux 6.18 (Build 44)";
    }

    void linuxVersion() {
        QFETCH(QString, kernelRelease);
        QFETCH(QString, osRelease);
        QFETCH(QString, expected);
        const OsVersion version = linuxOsVersion(kernelRelease, osRelease);
        QCOMPARE(version.platform, OsPlatform::Linux);
        QCOMPARE(operatingSystemText(version), expected);
    }

    void currentVersionIsThisKernel() {
        // uname reports the running kernel's release; the version read here must match its
        // "major.minor" start.
        utsname names{};
        QCOMPARE(uname(&names), 0);
        const OsVersion version = currentOsVersion();
        QCOMPARE(version.platform, OsPlatform::Linux);
        QVERIFY(QString::fromLocal8Bit(names.release)
                    .startsWith(QStringLiteral("%1.%2").arg(version.major).arg(version.minor)));
    }
};

// No widgets are built, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
