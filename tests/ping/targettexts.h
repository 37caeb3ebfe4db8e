#pragma once
// One table of target texts for the echo client and the ping component, which must read each
// text the same way: the classic dotted forms as addresses, anything else as a host name in
// its ACE form. `address` is what the text stands for, empty where it names no host. (IPv6 texts
// here are canonical: the echo client's Address is the canonical text of what it was given.)

#include "tests/netlab/labhosts.h"

#include <QTest>

inline void addTargetTextRows() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::newRow("dotted") << lab::Fast << lab::Fast;
    QTest::newRow("three parts") << "1.2.3"
                                 << "1.2.0.3";
    QTest::newRow("two parts") << "10.1"
                               << "10.0.0.1";
    QTest::newRow("hexadecimal part") << "0x7f.1"
                                      << "127.0.0.1";
    QTest::newRow("octal part") << "010.0.0.1"
                                << "8.0.0.1";
    // The classic reading for the echo client's callers; only the window reads it as decimal.
    QTest::newRow("zero-padded part") << "198.18.0.012" << lab::Fast;
    QTest::newRow("one number") << "3232235521"
                                << "192.168.0.1";
    QTest::newRow("name") << lab::FastName << lab::Fast;
    QTest::newRow("name in capitals") << QString(lab::FastName).toUpper() << lab::Fast;
    QTest::newRow("non-ASCII name") << lab::IdnName << lab::Fast;
    QTest::newRow("leading space") << u' ' + QString(lab::Fast) << "";
    QTest::newRow("trailing space") << QString(lab::Fast) + u' ' << "";
    QTest::newRow("embedded NUL") << QString(lab::Fast) + QChar(0) + "x"
                                  << "";
    QTest::newRow("part too large") << "1.2.3.256"
                                    << "";
    QTest::newRow("five parts") << "1.2.3.4.5"
                                << "";
    QTest::newRow("unknown name") << lab::UnknownName << "";
    QTest::newRow("IPv6 only name") << lab::V6OnlyName << lab::V6OnlyAddress;
    QTest::newRow("name with both kinds") << lab::DualName << lab::Fast;
    QTest::newRow("IPv6 address") << "::1"
                                  << "::1";
    QTest::newRow("IPv6 link-local with zone") << "fe80::5a:10%lo"
                                               << "fe80::5a:10%lo";
    QTest::newRow("IPv4-mapped") << QString("::ffff:") + lab::Fast << lab::Fast;
    QTest::newRow("no IPv6 address") << "fd5a:1::10::"
                                     << "";
    QTest::newRow("zone of no interface") << "fe80::5a:10%nosuchif0"
                                          << "";
    QTest::newRow("empty") << ""
                           << "";
}
