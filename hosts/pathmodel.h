#pragma once
// The path to one destination, hop by hop, as the path prober's probes tell it: per hop its
// responders (the first on the hop's row, any others as its children), each with its figures,
// the last two minutes of probes for a latency strip, and how the path ends. No widgets: the
// Path window is a tree view over this model.
//
// Probes sent past the end of the path are not hops: the destination answers an echo whatever
// TTL it arrived with, and a router that has no route answers "unreachable" before it looks at
// the TTL. The end is the lowest hop the destination or an "unreachable" answered from.

#include "hosts/pathfigures.h"
#include "ping/pathprobe.h"

#include <QAbstractItemModel>
#include <QList>
#include <QLocale>
#include <QString>

#include <deque>
#include <vector>

class PathModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column {
        HopColumn,
        HostColumn,
        LossColumn,
        SentColumn,
        LastColumn,
        AverageColumn,
        BestColumn,
        WorstColumn,
        JitterColumn,
        StripColumn,
        ColumnCount
    };
    enum Role {
        // bool: the hop's loss is not carried by the hops after it (see limitsReplies)
        LimitsRepliesRole = Qt::UserRole + 1,
        // bool: the hop never answered, while the path goes on past it
        SilentRole,
        // int: the hop (TTL) the row belongs to, children too
        HopRole,
    };

    // How the path ends, from the rounds so far.
    struct End {
        enum class Kind { Probing, Reached, Unreachable, NoAnswer };
        Kind kind = Kind::Probing;
        QString router;  // Unreachable: who said so
        QString reason;  // Unreachable: "host unreachable", ...
        int lastHop = 0; // NoAnswer: the last hop that answered (0: none)
        QString text() const;
    };

    struct StripSample {
        qint64 sentMs;
        qint64 roundTripNs; // -1: lost
    };

    static constexpr qint64 stripSpanMs = 2 * 60 * 1000;
    // This many rounds in a row that ended without the destination (or an "unreachable")
    // answering make the end "No answer beyond hop N"; one lost probe at the end does not.
    static constexpr int silentRoundsForNoAnswer = 3;
    // A hop's loss counts as not carried when it exceeds the least loss of a later hop that
    // answers by this many standard errors (two-proportion test), and by at least
    // minimumUncarriedPercent: so random loss on a lossy link is not taken for rate limiting.
    static constexpr double uncarriedStandardErrors = 3.0;
    static constexpr double minimumUncarriedPercent = 5.0;

    explicit PathModel(const QString &destination, QObject *parent = nullptr);

    const QString &destination() const { return m_destination; }

    // Counts one probe's outcome. Probes for another destination are ignored.
    void addProbe(const PathProbe &probe);
    // A round of the prober ended (PathProber::roundEnded).
    void endRound(quint32 round, int lastHop);

    // The hops shown: up to the end, or up to the last hop that answered while the end is not
    // known. Hops count from 1.
    int hopCount() const { return m_shownHops; }
    // Every probe sent with this hop's TTL.
    const PathFigures &hopFigures(int hop) const;
    // In the order they first answered.
    QStringList responders(int hop) const;
    const PathFigures &responderFigures(int hop, int responder) const;
    // The hop answered, but lost clearly more than a later hop that answers: the router
    // limits its replies, and traffic through it is not lost.
    bool limitsReplies(int hop) const;
    // The hop never answered, while a later one does.
    bool isSilent(int hop) const;
    End end() const;

    // The hop's probes sent in the two minutes up to `nowMs`, oldest first.
    QList<StripSample> strip(int hop, qint64 nowMs) const;
    // The longest round trip on any hop's strip up to `nowMs`, for one scale; 0 when none.
    qint64 stripPeakNs(qint64 nowMs) const;

    // A cell as the view shows it: times in ms with one decimal, loss in % with one.
    QString text(int hop, int responder, Column column, const QLocale &locale = QLocale()) const;
    // The table for a provider: aligned text under `title`, or CSV, with the end as the last
    // line. CSV uses "." for decimals, whatever the locale.
    QString toText(const QString &title, const QLocale &locale = QLocale()) const;
    QString toCsv() const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // The end line may read differently.
    void endChanged();

private:
    struct Responder {
        QString address;
        PathFigures figures;
    };
    struct Hop {
        PathFigures figures;
        std::vector<Responder> responders;
        std::deque<StripSample> recent; // in the order settled; sent times roughly rising
        bool routerAnswered = false;    // a Time Exceeded came from this hop
    };

    Hop &hopAt(int hop);
    const Hop &hopAt(int hop) const;
    int visibleHops() const;
    void record(Hop &hop, const PathProbe &probe);
    // Tells views what changed: hops and children shown, figures of every shown hop.
    void announce(int changedHop);
    void setEnd(const End &end);
    QModelIndex hopIndex(int hop, int column) const;

    QString m_destination;
    bool m_ipv6;
    std::vector<Hop> m_hops;          // by TTL - 1; may hold hops past the end
    std::vector<int> m_shownChildren; // per hop shown: children the views were told of
    int m_shownHops = 0;
    int m_endHop = 0;      // 0 while no end is known
    qint64 m_newestMs = 0; // the latest sent time of a probe recorded
    End m_end;
    End m_lastDecisiveEnd; // the latest Reached or Unreachable
    quint32 m_lastDecisiveRound = 0;
    int m_silentRounds = 0;
    bool m_anyRoundEnded = false;
};
