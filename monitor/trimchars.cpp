/*
 * Moves two indices inward past characters in the set; a text made only of such characters gives
 * an empty string.
 */
#include "monitor/trimchars.h"

QString TrimChars(QStringView set, const QString &text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && set.contains(text[begin]))
        ++begin;
    while (end > begin && set.contains(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}
