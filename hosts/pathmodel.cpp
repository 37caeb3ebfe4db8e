/*
 * Turns probes toward one destination into a Qt tree model: one top-level row per hop, whose first
 * responder shares the hop's row, and a child row for each further responder. addProbe drops
 * probes for other destinations, tracks the hop where the path ends, records figures on the hop
 * and on the responder, and notes a reached or unreachable end. It then calls announce(), which
 * tells views which rows appeared, went or changed. endRound() picks the end text shown below the
 * table, text() builds every cell for data(), toText() and toCsv(), and strip() and stripPeakNs()
 * read each hop's recent probes.
 */
#include "hosts/pathmodel.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// IPv4 type 3 and IPv6 type 1 look the code up in a table indexed by code, and IPv6 type 2 is
// always "packet too big". Anything else, including a code past its table, falls through to the
// generic text: IPv6 type 4 code 0 gives "ICMPv6 type 4 code 0", and IPv4 leaves out the "v6".
QString unreachableReason(bool ipv6, quint8 type, quint8 code) {
    if (!ipv6 && type == 3) {
        static const std::array<const char *, 16> codes = {"network unreachable",
                                                           "host unreachable",
                                                           "protocol unreachable",
                                                           "port unreachable",
                                                           "fragmentation needed",
                                                           "source route failed",
                                                           "network unknown",
                                                           "host unknown",
                                                           "source host isolated",
                                                           "network prohibited",
                                                           "host prohibited",
                                                           "network unreachable for the service",
                                                           "host unreachable for the service",
                                                           "prohibited by the administrator",
                                                           "precedence violation",
                                                           "precedence cut off"};
        // A code beyond the sixteen named ones falls through to the generic text.
        if (code < codes.size())
            return QString::fromLatin1(codes[code]);
    }
    if (ipv6 && type == 1) {
        static const std::array<const char *, 8> codes = {"no route",
                                                          "prohibited by the administrator",
                                                          "beyond the scope of the source address",
                                                          "address unreachable",
                                                          "port unreachable",
                                                          "source address failed the policy",
                                                          "route rejected",
                                                          "error in the source routing header"};
        if (code < codes.size())
            return QString::fromLatin1(codes[code]);
    }
    if (ipv6 && type == 2)
        return QStringLiteral("packet too big");
    return QStringLiteral("ICMP%1 type %2 code %3")
        .arg(ipv6 ? QStringLiteral("v6") : QString())
        .arg(type)
        .arg(code);
}

// Nanoseconds shown as milliseconds with one decimal in the given locale: 1234567 ns gives "1.2"
// in the C locale.
QString milliseconds(const QLocale &locale, double ns) {
    return locale.toString(ns / 1e6, 'f', 1);
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
QString csvField(const QString &text) {
    // A field without a comma, quote or line break goes out as it is. Otherwise its quotes are
    // doubled and the whole is wrapped, so a"b becomes "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The loss of `later` is clearly less than that of `hop`: more than sampling explains.
bool clearlyLess(const PathFigures &later, const PathFigures &hop) {
    // This is a two-proportion test. The difference in loss rates must reach
    // minimumUncarriedPercent points and must also exceed uncarriedStandardErrors times the pooled
    // standard error. Example: the hop lost 50 of 100 and the later hop 0 of 100, so the
    // difference is 0.5, pooled is 0.25, and error is sqrt(0.25 * 0.75 * 0.02), about 0.061, some
    // eight errors.
    const double n1 = double(hop.sent());
    const double n2 = double(later.sent());
    // With nothing sent on either side there is no rate to compare.
    if (n1 == 0 || n2 == 0)
        return false;
    const double p1 = double(hop.lost()) / n1;
    const double p2 = double(later.lost()) / n2;
    const double difference = p1 - p2;
    // Counted in percentage points. A later hop that lost more gives a negative difference and
    // stops here.
    if (difference * 100.0 < PathModel::minimumUncarriedPercent)
        return false;
    const double pooled = double(hop.lost() + later.lost()) / (n1 + n2);
    const double error = std::sqrt(pooled * (1.0 - pooled) * (1.0 / n1 + 1.0 / n2));
    return difference > PathModel::uncarriedStandardErrors * error;
}

// Returned by reference for a hop or responder out of range, so callers get figures with nothing
// sent and every round-trip figure empty.
const PathFigures noFigures;

} // namespace

// Example: Unreachable gives "Unreachable from <router> (<reason>)", and NoAnswer with lastHop 0
// gives "No answer from any hop".
QString PathModel::End::text() const {
    switch (kind) {
    case Kind::Probing:
        return QStringLiteral("Probing...");
    case Kind::Reached:
        return QStringLiteral("Reached");
    case Kind::Unreachable:
        return QStringLiteral("Unreachable from %1 (%2)").arg(router, reason);
    case Kind::NoAnswer:
        return lastHop > 0 ? QStringLiteral("No answer beyond hop %1").arg(lastHop)
                           : QStringLiteral("No answer from any hop");
    }
    return {};
}

// A destination containing a colon counts as IPv6, which selects the ICMPv6 names in
// unreachableReason.
PathModel::PathModel(const QString &destination, QObject *parent)
    : QAbstractItemModel(parent), m_destination(destination),
      m_ipv6(destination.contains(QLatin1Char(':'))) {}

// Hops count from 1 while m_hops counts from 0; callers check that the hop lies within
// 1..m_hops.size() first.
PathModel::Hop &PathModel::hopAt(int hop) {
    return m_hops[std::size_t(hop - 1)];
}

const PathModel::Hop &PathModel::hopAt(int hop) const {
    return m_hops[std::size_t(hop - 1)];
}

// m_endHop is the lowest hop that reached the destination or reported it unreachable, and 0 while
// no such hop is known.
void PathModel::addProbe(const PathProbe &probe) {
    if (probe.destination != m_destination || probe.hop < 1)
        return;
    const bool ends = probe.outcome == PathProbe::Outcome::Reached ||
                      probe.outcome == PathProbe::Outcome::Unreachable;
    // An end only ever moves lower. If hop 9 reached and then hop 7, the end becomes 7. A later
    // Reached at hop 10 is past the end and is dropped by the return below.
    if (ends && (m_endHop == 0 || probe.hop < m_endHop))
        m_endHop = probe.hop;
    // A router answered from past the end: the path grew longer (a route came back).
    if (m_endHop != 0 && probe.hop > m_endHop && probe.outcome == PathProbe::Outcome::TimeExceeded)
        m_endHop = 0;
    // Past the end: an echo that the end answered in place of a hop further on, or one lost
    // where there is no hop.
    if (m_endHop != 0 && probe.hop > m_endHop)
        return;
    // By here the hop is at most the end hop, or no end is known. Growing adds empty hops below
    // it, so probing hop 12 first creates hops 1 to 11 with nothing recorded.
    if (m_hops.size() < std::size_t(probe.hop))
        m_hops.resize(std::size_t(probe.hop));
    record(hopAt(probe.hop), probe);

    // Only Reached and Unreachable are decisive. Their round is kept so that endRound for the same
    // round confirms this end instead of counting a silent round.
    if (probe.outcome == PathProbe::Outcome::Reached) {
        m_lastDecisiveEnd = {End::Kind::Reached, {}, {}, 0};
        m_lastDecisiveRound = probe.round;
        m_silentRounds = 0;
        setEnd(m_lastDecisiveEnd);
    } else if (probe.outcome == PathProbe::Outcome::Unreachable) {
        m_lastDecisiveEnd = {End::Kind::Unreachable, probe.responder,
                             unreachableReason(m_ipv6, probe.icmpType, probe.icmpCode), 0};
        m_lastDecisiveRound = probe.round;
        m_silentRounds = 0;
        setEnd(m_lastDecisiveEnd);
    }
    // Called for every accepted probe, because even without new rows each hop's figures and
    // greying may change.
    announce(probe.hop);
}

void PathModel::record(Hop &hop, const PathProbe &probe) {
    // An answer needs an outcome other than Lost, a round trip of at least zero and a responder
    // address. Anything else is a loss on the hop alone, so a responder's sent always equals its
    // answered.
    const bool answered = probe.outcome != PathProbe::Outcome::Lost && probe.roundTripNs >= 0 &&
                          !probe.responder.isEmpty();
    if (!answered) {
        hop.figures.recordLoss();
    } else {
        hop.figures.recordAnswer(probe.roundTripNs);
        auto it = std::find_if(hop.responders.begin(), hop.responders.end(),
                               [&](const Responder &r) { return r.address == probe.responder; });
        // Responders stay in the order they first answered; the first one fills the hop's own row,
        // and later ones become children.
        if (it == hop.responders.end())
            it = hop.responders.insert(hop.responders.end(), {probe.responder, {}});
        it->figures.recordAnswer(probe.roundTripNs);
        // Only a router's time-exceeded reply marks the hop. The destination's own answer does
        // not, so endRound counts only routers for "No answer beyond hop".
        if (probe.outcome == PathProbe::Outcome::TimeExceeded)
            hop.routerAnswered = true;
    }

    // m_newestMs is the newest send time over all hops, so every hop's recent list is trimmed
    // against the same clock. A loss is stored with round trip -1.
    m_newestMs = std::max(m_newestMs, probe.sentMsecsSinceEpoch);
    hop.recent.push_back({probe.sentMsecsSinceEpoch, answered ? probe.roundTripNs : -1});
    while (!hop.recent.empty() && hop.recent.front().sentMs < m_newestMs - stripSpanMs)
        hop.recent.pop_front();
}

// If the round that ended is the one that brought a reached or unreachable end, that end is shown
// again and the silent count restarts.
void PathModel::endRound(quint32 round, int lastHop) {
    Q_UNUSED(lastHop) // the hops that answered say the same, and the model keeps them
    m_anyRoundEnded = true;
    if (round == m_lastDecisiveRound && m_lastDecisiveEnd.kind != End::Kind::Probing) {
        m_silentRounds = 0;
        setEnd(m_lastDecisiveEnd);
        return;
    }
    ++m_silentRounds;
    // A known decisive end stays until silentRoundsForNoAnswer rounds in a row end without one.
    // While the last decisive end is still Probing, the first such round already shows NoAnswer.
    // Later silent rounds recompute it, and setEnd drops the repeats.
    if (m_lastDecisiveEnd.kind != End::Kind::Probing && m_silentRounds < silentRoundsForNoAnswer)
        return;
    End end{End::Kind::NoAnswer, {}, {}, 0};
    // lastHop is the highest hop a router answered from. With routers at hops 1 to 5 and 7 it is
    // 7, and with none it is 0.
    for (int hop = int(m_hops.size()); hop >= 1; --hop) {
        if (hopAt(hop).routerAnswered) {
            end.lastHop = hop;
            break;
        }
    }
    setEnd(end);
}

// Views hear endChanged only when some field differs, so rounds that end the same way stay quiet.
void PathModel::setEnd(const End &end) {
    if (end.kind == m_end.kind && end.router == m_end.router && end.reason == m_end.reason &&
        end.lastHop == m_end.lastHop)
        return;
    m_end = end;
    emit endChanged();
}

PathModel::End PathModel::end() const {
    return m_end;
}

// With a known end, rows stop at the end hop. Without one, they stop at the highest hop with any
// responder, hiding trailing hops that only lost: hops 1 to 9 probed with responders up to 6 give
// 6 rows.
int PathModel::visibleHops() const {
    if (m_endHop != 0)
        return std::min(m_endHop, int(m_hops.size()));
    for (int hop = int(m_hops.size()); hop >= 1; --hop) {
        if (!hopAt(hop).responders.empty())
            return hop;
    }
    return 0;
}

// Brings the view's rows in line with visibleHops(). It inserts or removes top-level rows and
// keeps m_shownChildren, one entry per shown hop, as the child counts the view was told. That
// count is responders minus one, because the first responder shares the hop's row.
void PathModel::announce(int changedHop) {
    const int visible = visibleHops();
    if (visible < m_shownHops) {
        beginRemoveRows({}, visible, m_shownHops - 1);
        m_shownHops = visible;
        m_shownChildren.resize(std::size_t(visible));
        endRemoveRows();
    } else if (visible > m_shownHops) {
        beginInsertRows({}, m_shownHops, visible - 1);
        for (int hop = m_shownHops + 1; hop <= visible; ++hop)
            m_shownChildren.push_back(std::max(0, int(hopAt(hop).responders.size()) - 1));
        m_shownHops = visible;
        endInsertRows();
    }
    if (changedHop >= 1 && changedHop <= m_shownHops) {
        // Responders are never removed from a hop, so only inserts are needed here; the existing
        // children are then refreshed.
        const int children = std::max(0, int(hopAt(changedHop).responders.size()) - 1);
        int &shown = m_shownChildren[std::size_t(changedHop - 1)];
        if (children > shown) {
            beginInsertRows(hopIndex(changedHop, 0), shown, children - 1);
            shown = children;
            endInsertRows();
        }
        if (shown > 0)
            emit dataChanged(index(0, 0, hopIndex(changedHop, 0)),
                             index(shown - 1, ColumnCount - 1, hopIndex(changedHop, 0)));
    }
    // One hop's loss can grey or clear any hop before it.
    if (m_shownHops > 0)
        emit dataChanged(hopIndex(1, 0), hopIndex(m_shownHops, ColumnCount - 1));
}

// A hop out of range gets noFigures, not an error.
const PathFigures &PathModel::hopFigures(int hop) const {
    return hop >= 1 && hop <= int(m_hops.size()) ? hopAt(hop).figures : noFigures;
}

QStringList PathModel::responders(int hop) const {
    QStringList addresses;
    if (hop >= 1 && hop <= int(m_hops.size())) {
        for (const Responder &responder : hopAt(hop).responders)
            addresses << responder.address;
    }
    return addresses;
}

const PathFigures &PathModel::responderFigures(int hop, int responder) const {
    if (hop < 1 || hop > int(m_hops.size()) || responder < 0 ||
        responder >= int(hopAt(hop).responders.size()))
        return noFigures;
    return hopAt(hop).responders[std::size_t(responder)].figures;
}

// A hop is flagged when it answered and lost probes but some later answered hop lost clearly less.
// The loss does not carry on down the path, so this router is dropping its own replies.
bool PathModel::limitsReplies(int hop) const {
    // The last shown hop has nothing after it to compare with.
    if (hop < 1 || hop >= m_shownHops || hopAt(hop).responders.empty() ||
        hopAt(hop).figures.lost() == 0)
        return false;
    for (int later = hop + 1; later <= m_shownHops; ++later) {
        if (!hopAt(later).responders.empty() &&
            clearlyLess(hopAt(later).figures, hopAt(hop).figures))
            return true;
    }
    return false;
}

// A hop before the last shown one that never got an answer, while a later hop did; the last row is
// never called silent.
bool PathModel::isSilent(int hop) const {
    return hop >= 1 && hop < m_shownHops && hopAt(hop).responders.empty();
}

QList<PathModel::StripSample> PathModel::strip(int hop, qint64 nowMs) const {
    QList<StripSample> samples;
    if (hop < 1 || hop > int(m_hops.size()))
        return samples;
    // Keeps samples sent in the window (nowMs - stripSpanMs, nowMs], ends exclusive and inclusive
    // respectively; stable_sort keeps equal send times in the order recorded.
    for (const StripSample &sample : hopAt(hop).recent) {
        if (sample.sentMs > nowMs - stripSpanMs && sample.sentMs <= nowMs)
            samples.append(sample);
    }
    // Lost probes are settled seconds after those sent later: in the order sent.
    std::stable_sort(
        samples.begin(), samples.end(),
        [](const StripSample &a, const StripSample &b) { return a.sentMs < b.sentMs; });
    return samples;
}

// The largest round trip over all shown hops in the same window, giving every strip one scale.
// Losses stored as -1 never raise it, so it stays 0 while nothing answered.
qint64 PathModel::stripPeakNs(qint64 nowMs) const {
    qint64 peak = 0;
    for (int hop = 1; hop <= m_shownHops; ++hop) {
        for (const StripSample &sample : hopAt(hop).recent) {
            if (sample.sentMs > nowMs - stripSpanMs && sample.sentMs <= nowMs)
                peak = std::max(peak, sample.roundTripNs);
        }
    }
    return peak;
}

// Responder 0 is the hop's own row, and n is the n-th child's responder. On the hop's row, times
// come from the first responder, while Loss and Sent come from the whole hop.
QString PathModel::text(int hop, int responder, Column column, const QLocale &locale) const {
    if (hop < 1 || hop > int(m_hops.size()))
        return {};
    const Hop &h = hopAt(hop);
    const bool child = responder > 0;
    if (responder >= int(std::max<std::size_t>(1, h.responders.size())))
        return {};
    // The hop's own row carries the hop's sent and loss: a lost probe has no responder to be
    // counted against. Its times, and a child's, are the responder's.
    const PathFigures &figures =
        h.responders.empty() ? h.figures : h.responders[std::size_t(responder)].figures;
    const auto time = [&](const std::optional<double> &ns) {
        return ns ? milliseconds(locale, *ns) : QString();
    };
    switch (column) {
    case HopColumn:
        return child ? QString() : locale.toString(hop);
    case HostColumn:
        return h.responders.empty() ? QStringLiteral("???")
                                    : h.responders[std::size_t(responder)].address;
    case LossColumn:
        return child ? QString() : locale.toString(h.figures.lossPercent(), 'f', 1);
    case SentColumn:
        // A child's Sent is its responder's count, which grows only on answers; the hop row's Sent
        // includes losses.
        return locale.toString(child ? figures.sent() : h.figures.sent());
    case LastColumn:
        return time(figures.lastNs());
    case AverageColumn:
        return time(figures.averageNs());
    case BestColumn:
        return time(figures.bestNs());
    case WorstColumn:
        return time(figures.worstNs());
    case JitterColumn:
        return time(figures.jitterNs());
    // The strip column has no text.
    case StripColumn:
    case ColumnCount:
        break;
    }
    return {};
}

namespace {

// One title per text column, indexed by Column value, so the text columns must come first, from 0,
// ending just before StripColumn.
const std::array<const char *, PathModel::StripColumn> columnTitles = {
    "Hop", "Host", "Loss %", "Sent", "Last", "Avg", "Best", "Worst", "Jitter"};

} // namespace

// Every cell is built first so that each column's width is known. The host column is
// left-justified and the rest right-justified, two spaces apart. The output is the title, a blank
// line, the rows, a blank line and the end text.
QString PathModel::toText(const QString &title, const QLocale &locale) const {
    QList<QStringList> rows;
    QStringList heading;
    for (const char *name : columnTitles)
        heading << QString::fromLatin1(name);
    rows << heading;
    for (int hop = 1; hop <= m_shownHops; ++hop) {
        const int count = std::max<int>(1, int(hopAt(hop).responders.size()));
        for (int responder = 0; responder < count; ++responder) {
            QStringList row;
            for (int column = HopColumn; column < StripColumn; ++column)
                row << text(hop, responder, Column(column), locale);
            rows << row;
        }
    }
    // Each width is the longest cell in its column, heading included.
    std::array<qsizetype, StripColumn> widths{};
    for (const QStringList &row : rows) {
        for (int column = 0; column < StripColumn; ++column)
            widths[std::size_t(column)] = std::max(widths[std::size_t(column)], row[column].size());
    }
    QStringList lines{title, QString()};
    for (const QStringList &row : rows) {
        QStringList cells;
        for (int column = 0; column < StripColumn; ++column) {
            const int width = int(widths[std::size_t(column)]);
            cells << (column == HostColumn ? row[column].leftJustified(width)
                                           : row[column].rightJustified(width));
        }
        QString line = cells.join(QStringLiteral("  "));
        // Empty last cells, such as a child without jitter, leave padding that is trimmed here.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines << line;
    }
    lines << QString() << m_end.text();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The C locale gives a decimal point and no group separators whatever the user's locale. Columns
// from Last on get " (ms)" in the heading, and the last line is "End," followed by the end text.
QString PathModel::toCsv() const {
    const QLocale c = QLocale::c();
    QStringList lines;
    QStringList heading;
    for (int column = 0; column < StripColumn; ++column) {
        const QString name = QString::fromLatin1(columnTitles[std::size_t(column)]);
        heading << (column >= LastColumn ? name + QStringLiteral(" (ms)") : name);
    }
    lines << heading.join(QLatin1Char(','));
    for (int hop = 1; hop <= m_shownHops; ++hop) {
        const int count = std::max<int>(1, int(hopAt(hop).responders.size()));
        // The hop number is written directly because text() leaves the Hop column empty on child
        // rows.
        for (int responder = 0; responder < count; ++responder) {
            QStringList fields;
            for (int column = HopColumn; column < StripColumn; ++column) {
                // Every line names its hop, so a spreadsheet can sort and filter them.
                fields << csvField(column == HopColumn ? c.toString(hop)
                                                       : text(hop, responder, Column(column), c));
            }
            lines << fields.join(QLatin1Char(','));
        }
    }
    lines << QStringLiteral("End,") + csvField(m_end.text());
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A hop's row has internal id 0 and row hop - 1.
QModelIndex PathModel::hopIndex(int hop, int column) const {
    return createIndex(hop - 1, column, quintptr(0));
}

// Rows beyond rowCount are refused, so no index points past what views were told. Since rowCount
// of a child is 0, children never get children.
QModelIndex PathModel::index(int row, int column, const QModelIndex &parent) const {
    if (column < 0 || column >= ColumnCount || row < 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    // A child's internal id is its hop; a hop's own row has 0.
    return createIndex(row, column, quintptr(parent.row() + 1));
}

// A child's internal id is its hop, so its parent is row id - 1 with id 0.
QModelIndex PathModel::parent(const QModelIndex &child) const {
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId()) - 1, 0, quintptr(0));
}

// Only column 0 of a hop row has children. The count comes from m_shownChildren rather than from
// the responders, so it changes only through announce's insert calls.
int PathModel::rowCount(const QModelIndex &parent) const {
    if (!parent.isValid())
        return m_shownHops;
    if (parent.internalId() != 0 || parent.column() != 0 || parent.row() >= m_shownHops)
        return 0;
    return m_shownChildren[std::size_t(parent.row())];
}

int PathModel::columnCount(const QModelIndex &) const {
    return ColumnCount;
}

// A child at row r with internal id h is responder r + 1 of hop h: the second child of hop 4 has
// id 4 and row 1, so it is responder 2.
QVariant PathModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return {};
    const bool child = index.internalId() != 0;
    const int hop = child ? int(index.internalId()) : index.row() + 1;
    const int responder = child ? index.row() + 1 : 0;
    switch (role) {
    case Qt::DisplayRole:
        return text(hop, responder, Column(index.column()));
    case Qt::TextAlignmentRole:
        return index.column() == HostColumn || index.column() == StripColumn
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        // Checked by hop, so a hop's children carry the same warning. A router that limits replies
        // takes precedence over a silent one.
        if (limitsReplies(hop))
            return QStringLiteral("this router limits its replies; traffic through it is not lost");
        if (isSilent(hop))
            return QStringLiteral("this router does not answer; traffic through it is not lost");
        if (child)
            return QStringLiteral("Answers for hop %1 too; a lost probe is counted on the "
                                  "hop's first line")
                .arg(hop);
        return {};
    case LimitsRepliesRole:
        return limitsReplies(hop);
    case SilentRole:
        return isSilent(hop);
    case HopRole:
        return hop;
    default:
        return {};
    }
}

// Only horizontal headers have text or alignment, and their alignment matches the cells'. The
// strip column has its own title because columnTitles ends before it.
QVariant PathModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::TextAlignmentRole)
        return section == HostColumn || section == StripColumn
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    if (section == StripColumn)
        return QStringLiteral("Last 2 min");
    return QString::fromLatin1(columnTitles[std::size_t(section)]);
}
