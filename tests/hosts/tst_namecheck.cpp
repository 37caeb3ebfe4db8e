// The rule a host's name keeps, for the Name field and for an import, and how a name recorded
// before the rule is shown.

#include "hosts/namecheck.h"

#include <QTest>

namespace {

const QString accent(QChar(0x301)); // combining acute accent (a non-spacing mark)
// nameProblem returns problem texts that are compared exactly, so each text here must match the
// one it gives, word for word.
const QString tooLong = QStringLiteral("the name is longer than 255 characters");
const QString tooManyMarks =
    QStringLiteral("the name has more than 4 combining marks (accents) on one character");

// Each emoji is one character but two UTF-16 units, so gamepads(255) is 510 units long; rows 35
// and 36 show that the 255 limit counts characters, not QString length.
QString gamepads(int count) {
    return QString::fromUtf8("🎮").repeated(count); // two UTF-16 units each
}

} // namespace

class TestNameCheck : public QObject {
    Q_OBJECT

private slots:
    void nameProblem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        // An empty expected problem means the name keeps the rule.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("plain") << "EU Deathmatch #1"
                               << "";
        QTest::newRow("255 characters") << QString(255, u'n') << "";
        QTest::newRow("256 characters") << QString(256, u'n') << tooLong;
        QTest::newRow("255 characters outside the BMP") << gamepads(255) << "";
        QTest::newRow("256 characters outside the BMP") << gamepads(256) << tooLong;
        QTest::newRow("four marks on a letter") << "h" + accent.repeated(4) << "";
        QTest::newRow("five marks on a letter") << "h" + accent.repeated(5) << tooManyMarks;
        // The limit of four holds per character: the count starts again at each letter.
        QTest::newRow("four marks on each of two letters")
            << "a" + accent.repeated(4) + "b" + accent.repeated(4) << "";
        // Marks with no letter before them still count as a run.
        QTest::newRow("five marks before any letter") << accent.repeated(5) << tooManyMarks;
        // Spacing and enclosing marks count as well.
        QTest::newRow("five marks of three kinds")
            << QString("h") + QChar(0x301) + QChar(0x302) + QChar(0x903) + QChar(0x903) +
                   QChar(0x20DD)
            << tooManyMarks;
        // An 'e' with a dot below and a circumflex carries only two marks, within the limit.
        QTest::newRow("Vietnamese, decomposed")
            << QString("Vi") + QChar(0x65) + QChar(0x323) + QChar(0x302) + QString("t Nam") << "";
        QTest::newRow("keycap emoji") << QString("1") + QChar(0xFE0F) + QChar(0x20E3) << "";
        // A lone surrogate is not reported as a problem.
        QTest::newRow("lone surrogate") << QString("a") + QChar(0xD800) + "b"
                                        << "";
        // A run far past the limit gives the same problem as five marks.
        QTest::newRow("32,766 marks") << "h" + accent.repeated(32766) << tooManyMarks;
    }

    void nameProblem() {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        // The leading :: picks the free function rather than this slot of the same name.
        QCOMPARE(::nameProblem(name), problem);
    }

    void shownName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a name that keeps the rule")
            << "Сервер 東京 " + gamepads(3) << "Сервер 東京 " + gamepads(3);
        QTest::newRow("too long") << QString(300, u'n') << QString(255, u'n');
        QTest::newRow("too long outside the BMP") << gamepads(300) << gamepads(255);
        QTest::newRow("marks past four") << "Ja" + accent.repeated(6) + "ne"
                                         << "Ja" + accent.repeated(4) + "ne";
        QTest::newRow("32,766 marks") << "h" + accent.repeated(32766) << "h" + accent.repeated(4);
        // Marks past four are dropped first (254 + 1 + 4 + 3 = 262 characters), then the cut to
        // 255 leaves 254 'n' and the bare 'e'.
        QTest::newRow("too long, with marks")
            << QString(254, u'n') + "e" + accent.repeated(9) + "xyz" << QString(254, u'n') + "e";
    }

    void shownName() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(::shownName(name), shown);
        // Whatever shownName gives must itself pass nameProblem, so the two functions keep one
        // rule.
        QCOMPARE(::nameProblem(::shownName(name)), QString());
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNameCheck)
#include "tst_namecheck.moc"
