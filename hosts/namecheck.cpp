#include "hosts/namecheck.h"

namespace {

// The code point at `text[i]`, moving `i` past it; a lone surrogate is a character of its own.
char32_t nextCodePoint(QStringView text, qsizetype &i) {
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}

bool isCombiningMark(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// Below U+0300 no character is a combining mark: a short name of such characters (most names)
// keeps the rule without its characters being looked up.
bool keepsRuleAtSight(QStringView name) {
    if (name.size() > maxNameLength)
        return false;
    for (const QChar c : name) {
        if (c.unicode() >= 0x300)
            return false;
    }
    return true;
}

} // namespace

QString nameProblem(QStringView name) {
    if (keepsRuleAtSight(name))
        return QString();
    qsizetype length = 0;
    int marks = 0; // on the character before them
    for (qsizetype i = 0; i < name.size();) {
        const char32_t c = nextCodePoint(name, i);
        if (++length > maxNameLength)
            return QStringLiteral("the name is longer than %1 characters").arg(maxNameLength);
        marks = isCombiningMark(c) ? marks + 1 : 0;
        if (marks > maxCombiningMarks)
            return QStringLiteral("the name has more than %1 combining marks (accents) on one "
                                  "character")
                .arg(maxCombiningMarks);
    }
    return QString();
}

QString shownName(const QString &name) {
    if (nameProblem(name).isEmpty())
        return name;
    QString shown;
    qsizetype length = 0;
    int marks = 0;
    for (qsizetype i = 0; i < name.size() && length < maxNameLength;) {
        const qsizetype start = i;
        const char32_t c = nextCodePoint(name, i);
        marks = isCombiningMark(c) ? marks + 1 : 0;
        if (marks > maxCombiningMarks)
            continue;
        shown += QStringView(name).sliced(start, i - start);
        ++length;
    }
    return shown;
}
