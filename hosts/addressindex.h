#pragma once
// Where the first row of each address is, so that a refresh over many rows finds each row
// without walking the whole list. Rows are only ever appended at the end one at a time; any
// other change (a removal, a clear) goes through rebuild().

#include <QHash>
#include <QString>
#include <QStringList>

class AddressIndex {
public:
    // The position of the first row holding `address`, or -1.
    qsizetype firstRow(const QString &address) const { return m_first.value(address, -1); }
    bool contains(const QString &address) const { return m_first.contains(address); }

    // A row holding `address` was appended at position `row`.
    void appended(const QString &address, qsizetype row) {
        if (!m_first.contains(address))
            m_first.insert(address, row);
    }
    // Room for `count` addresses in all, ahead of a batch.
    void reserve(qsizetype count) { m_first.reserve(count); }
    // The rows now hold `addresses`, in order.
    void rebuild(const QStringList &addresses);

private:
    QHash<QString, qsizetype> m_first;
};
