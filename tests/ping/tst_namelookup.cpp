// What a resolver's result comes to for the ping component: the address it uses and the error
// it reports. The lookups themselves run in the test network (tst_ping).

#include "ping/ipstatus.h"
#include "ping/namelookup.h"

#include <QTest>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <deque>

namespace {

// A getaddrinfo result list made from address texts: "a.b.c.d", or an IPv6 address with an
// interface index after a '%'.
class FoundList {
public:
    // Builds one addrinfo per text, in the given order, shaped like a getaddrinfo result for
    // answerOf to walk. A text containing ':' becomes an IPv6 entry and any other text an IPv4
    // entry.
    explicit FoundList(const QStringList &texts) {
        for (const QString &text : texts) {
            addrinfo &entry = m_entries.emplace_back();
            const QByteArray ascii = text.toLatin1();
            if (text.contains(u':')) {
                sockaddr_in6 &address = m_ipv6.emplace_back();
                address.sin6_family = AF_INET6;
                // Anything after '%' is read as a number into sin6_scope_id. For example,
                // "fe80::5a:10%1" gets scope id 1, and the zone row expects answerOf to name that
                // interface, giving "%lo".
                const qsizetype percent = ascii.indexOf('%');
                const QByteArray bare = percent < 0 ? ascii : ascii.first(percent);
                inet_pton(AF_INET6, bare.constData(), &address.sin6_addr);
                if (percent >= 0)
                    address.sin6_scope_id = ascii.mid(percent + 1).toUInt();
                entry.ai_family = AF_INET6;
                entry.ai_addr = reinterpret_cast<sockaddr *>(&address);
                entry.ai_addrlen = sizeof address;
            } else {
                sockaddr_in &address = m_ipv4.emplace_back();
                address.sin_family = AF_INET;
                inet_pton(AF_INET, ascii.constData(), &address.sin_addr);
                entry.ai_family = AF_INET;
                entry.ai_addr = reinterpret_cast<sockaddr *>(&address);
                entry.ai_addrlen = sizeof address;
            }
        }
        // Entries are linked only after all are placed. emplace_back on a deque keeps earlier
        // elements where they are, so these ai_next pointers stay valid.
        for (std::size_t i = 1; i < m_entries.size(); ++i)
            m_entries[i - 1].ai_next = &m_entries[i];
    }
    // An empty list gives null, as getaddrinfo gives no list. The row with error 0 and no
    // addresses expects noData from that.
    const addrinfo *first() const { return m_entries.empty() ? nullptr : &m_entries.front(); }

private:
    // Deques: the entries point at each other and at the addresses.
    std::deque<addrinfo> m_entries;
    std::deque<sockaddr_in> m_ipv4;
    std::deque<sockaddr_in6> m_ipv6;
};

} // namespace

class TestNameLookup : public QObject {
    Q_OBJECT

private slots:
    void answerOf_data() {
        QTest::addColumn<int>("gaiError");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4") << 0 << QStringList{"198.18.0.10"} << 0 << "198.18.0.10";
        QTest::newRow("the first IPv4 of several")
            << 0 << QStringList{"198.18.0.10", "198.18.0.11"} << 0 << "198.18.0.10";
        // Order alone does not decide the answer: an IPv4 entry is chosen even when an IPv6 entry
        // comes first.
        QTest::newRow("IPv4 wins over an IPv6 before it")
            << 0 << QStringList{"fd5a:1::10", "198.18.0.11"} << 0 << "198.18.0.11";
        // With IPv6 only, the first entry wins and is reported in canonical form. The upper-case
        // full "FD5A:1:0:0:0:0:0:10" becomes "fd5a:1::10".
        QTest::newRow("IPv6 only, canonical")
            << 0 << QStringList{"FD5A:1:0:0:0:0:0:10", "fd5a:1::11"} << 0 << "fd5a:1::10";
        QTest::newRow("IPv6 with its zone, by name")
            << 0 << QStringList{"fe80::5a:10%1"} << 0 << "fe80::5a:10%lo";
        QTest::newRow("IPv4-mapped, as its IPv4 host")
            << 0 << QStringList{"::ffff:198.18.0.10"} << 0 << "198.18.0.10";
        // The rows map resolver errors into three groups. EAI_NONAME gives hostNotFound.
        // EAI_NODATA, EAI_ADDRFAMILY and an empty success give noData. EAI_AGAIN, EAI_FAIL,
        // EAI_MEMORY and EAI_SYSTEM give tryAgain.
        const int noData = lookuperror::noData;
        QTest::newRow("no address at all") << 0 << QStringList{} << noData << "";
        QTest::newRow("no such name")
            << EAI_NONAME << QStringList{} << int(lookuperror::hostNotFound) << "";
        QTest::newRow("a name without an address") << EAI_NODATA << QStringList{} << noData << "";
        QTest::newRow("no address of the family")
            << EAI_ADDRFAMILY << QStringList{} << noData << "";
        const int tryAgain = lookuperror::tryAgain;
        QTest::newRow("name server busy") << EAI_AGAIN << QStringList{} << tryAgain << "";
        QTest::newRow("name server failed") << EAI_FAIL << QStringList{} << tryAgain << "";
        QTest::newRow("out of memory") << EAI_MEMORY << QStringList{} << tryAgain << "";
        QTest::newRow("system error") << EAI_SYSTEM << QStringList{} << tryAgain << "";
    }

    void answerOf() {
        QFETCH(int, gaiError);
        QFETCH(QStringList, found);
        QFETCH(int, error);
        QFETCH(QString, address);
        // The list must outlive the call, because answerOf reads the addresses through pointers
        // into its deques.
        const FoundList list(found);
        const namelookup::Answer answer = namelookup::answerOf(gaiError, list.first());
        // Both sides are compared as int, since the error column holds plain ints and
        // answer.error's own type may differ.
        QCOMPARE(int(answer.error), error);
        QCOMPARE(answer.address, address);
    }
};

QTEST_GUILESS_MAIN(TestNameLookup)
#include "tst_namelookup.moc"
