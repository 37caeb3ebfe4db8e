#pragma once
// What a host's name may be, one rule for the Name field and for an import. A name of a letter
// under thousands of combining accents takes seconds to lay out each time a list shows it, and
// favourites are shown at every start: such a name is refused, and one recorded before it was
// is shown cut down to what the rule allows.

#include <QString>
#include <QStringView>

// In characters (Unicode code points), as long as any server's name needs to be.
inline constexpr qsizetype maxNameLength = 255;
// Combining marks (accents and the like) on one character: enough for any script's stacks.
inline constexpr int maxCombiningMarks = 4;

// Why `name` cannot name a host, as a message part ("the name is longer than 255
// characters"); empty when it can.
QString nameProblem(QStringView name);

// `name` as the lists show it: its first maxNameLength characters, each with at most
// maxCombiningMarks marks; a name that keeps the rule comes back unchanged.
QString shownName(const QString &name);
