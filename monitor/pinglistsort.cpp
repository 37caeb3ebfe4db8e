#include "monitor/pinglistsort.h"

#include "hosts/pingtext.h"
#include "ping/hosttext.h"

#include <QByteArray>
#include <QCollator>
#include <QStringList>

#include <array>

namespace {

const QStringList columnWords = {QStringLiteral("Name"), QStringLiteral("Ip"),
                                 QStringLiteral("Ping")};
const QString ascendingWord = QStringLiteral("ascending");
const QString descendingWord = QStringLiteral("descending");

// An address as bytes after its family, so that comparing keys compares addresses.
struct AddressKey {
    int family = 2; // 0: IPv4, 1: IPv6, 2: not an address
    QByteArray bytes;
    QString rest; // the zone, or the whole text when it is no address
};

AddressKey addressKey(const QString &text) {
    if (const auto v4 = hosttext::parseDecimalDotted(text)) {
        const std::uint32_t network = *v4; // network byte order: the bytes as they are written
        return {0, QByteArray(reinterpret_cast<const char *>(&network), 4), QString()};
    }
    if (const auto v6 = hosttext::parseIpv6(text)) {
        return {1, QByteArray(reinterpret_cast<const char *>(v6->bytes.data()), 16), v6->zone};
    }
    return {2, QByteArray(), text};
}

template <typename T> int compareValues(const T &a, const T &b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

QString sortSettingText(const PingListSort &sort) {
    if (sort.column < 0 || sort.column >= columnWords.size())
        return QString();
    return columnWords.at(sort.column) + u' ' +
           (sort.order == Qt::AscendingOrder ? ascendingWord : descendingWord);
}

std::optional<PingListSort> parseSortSetting(const QString &text) {
    if (text.isEmpty())
        return PingListSort{};
    const QStringList words = text.split(u' ');
    if (words.size() != 2 || !columnWords.contains(words[0]) ||
        (words[1] != ascendingWord && words[1] != descendingWord))
        return std::nullopt;
    return PingListSort{int(columnWords.indexOf(words[0])),
                        words[1] == ascendingWord ? Qt::AscendingOrder : Qt::DescendingOrder};
}

PingSortKey pingSortKey(const QString &pingText) {
    static const QString msSuffix = QStringLiteral("< ms");
    if (pingText.endsWith(msSuffix)) {
        bool ok = false;
        const uint ms = pingText.first(pingText.size() - msSuffix.size()).toUInt(&ok);
        if (ok)
            return {PingSortKey::Measured, ms};
    }
    return {pingText == notRefreshedPingText ? PingSortKey::NotMeasured : PingSortKey::Failed};
}

int compareNames(const QString &a, const QString &b) {
    // Made once: a collator is costly to set up, and a sort compares many times.
    static const QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        made.setNumericMode(true); // "Server 2" before "Server 10"
        return made;
    }();
    const int byLocale = collator.compare(a, b);
    return byLocale != 0 ? byLocale : a.compare(b); // names differing in case alone: one order
}

int compareAddresses(const QString &a, const QString &b) {
    const AddressKey left = addressKey(a);
    const AddressKey right = addressKey(b);
    if (const int family = compareValues(left.family, right.family))
        return family;
    if (const int bytes = compareValues(left.bytes, right.bytes))
        return bytes;
    return compareValues(left.rest, right.rest);
}
