#pragma once
// A small tool window with one host's last ten minutes: round-trip times as a line, failed
// echoes as marks on the time axis. It reads the host's record from the statistics table each
// time it paints; opened on the host list, it is also told of each of its host's echoes.

#include "hosts/hoststats.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <QtGlobal>

class HostList;
class QTimer;

// Where everything of the plot goes inside the plot area; computed apart from the painting so
// the geometry can be checked without looking at pixels.
struct HistoryPlot {
    struct Tick {
        qreal position; // x for the time axis, y for the ms axis
        QString label;
        // Positions are computed in floating point: a hair's difference is the same place.
        friend bool operator==(const Tick &a, const Tick &b) {
            return qAbs(a.position - b.position) < 1e-6 && a.label == b.label;
        }
    };

    QList<QPolygonF> lines; // runs of answered echoes; a failure or a long pause ends a run
    QList<qreal> failures;  // x of each failed echo
    QList<Tick> timeTicks;  // "-10 min" ... "now", left to right
    QList<Tick> msTicks;    // 0 at the bottom up to topMs at the top
    quint32 topMs = 0;      // the round trip drawn at the top edge

    bool isEmpty() const { return lines.isEmpty() && failures.isEmpty(); }
};

// The scale of the ms axis: a round step (1, 2 or 5 times a power of ten) giving three to five
// intervals up to at least `maxMs`, and at least 10 ms so a quiet LAN is not drawn as noise.
struct HistoryScale {
    quint32 stepMs;
    quint32 topMs;
    friend bool operator==(const HistoryScale &, const HistoryScale &) = default;
};
HistoryScale historyScale(quint32 maxMs);

// Lays out `samples` (oldest first) over the ten minutes before `now` in `area`. Samples
// outside those ten minutes are left out.
HistoryPlot layoutHistory(const QList<EchoSample> &samples, const QDateTime &now,
                          const QRectF &area);

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int tickPeriodMs = 1000; // the time axis moves on by itself
    static constexpr int timeTickMinutes = 2;
    // Two answers further apart than this were not neighbours (the refresh was paused, say),
    // so no line joins them.
    static constexpr qint64 pauseGapMs = 30 * 1000;

    // `table` must outlive the window; the host's record is looked up by `address` on every
    // paint, so a forgotten host just shows no echoes.
    HistoryWindow(QWidget *parent, const HostStatsTable *table, const QString &address,
                  const QString &name);
    // A host of `list`, which must outlive the window: refreshed with each echo the list records
    // for it, and when it leaves the list.
    HistoryWindow(QWidget *parent, const HostList &list, const QString &address,
                  const QString &name);

    QString address() const { return m_address; }

    // Repaints with the latest echoes; call after each refresh pass.
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QList<EchoSample> samples(const QDateTime &now) const;
    QString headline() const;
    void updateDescription();

    const HostStatsTable *m_table;
    QString m_address;
    QTimer *m_ticker;
};
