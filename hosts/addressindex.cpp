/*
 * Rebuilds the index by replaying each row as appended, so each address keeps its first row.
 */
#include "hosts/addressindex.h"

void AddressIndex::rebuild(const QStringList &addresses) {
    m_first.clear();
    m_first.reserve(addresses.size());
    for (qsizetype row = 0; row < addresses.size(); ++row)
        appended(addresses[row], row);
}
