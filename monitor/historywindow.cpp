/*
 * Turns one host's echo history into a picture in three steps: historyScale picks a round ms
 * scale, layoutHistory places samples, ticks and labels in a HistoryPlot without painting, and
 * HistoryWindow paints that plot. On every paint the window looks its host up in the statistics
 * table by address, so it holds no copy of the echoes. A one-second timer repaints it so the time
 * axis moves on by itself. The constructor that takes a HostList also refreshes the window,
 * including its accessible description, on its host's echoes, on removal and on clearing.
 */
#include "monitor/historywindow.h"

#include "hosts/hostlist.h"
#include "hosts/namecheck.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QColor lineColour(0x1f, 0x6f, 0xc5);
const QColor fillColour(0x1f, 0x6f, 0xc5, 0x28);
const QColor failureColour(0xd0, 0x21, 0x21);
const QColor gridColour(0xdd, 0xdd, 0xdd);
const QColor axisColour(0x88, 0x88, 0x88);

constexpr quint32 minimumTopMs = 10;
constexpr quint64 maxIntervals = 5;

QString timeLabel(int minutesAgo) {
    return minutesAgo == 0 ? QStringLiteral("now") : QStringLiteral("-%1 min").arg(minutesAgo);
}

QString captionFor(const QString &address, const QString &name) {
    if (name.isEmpty() || name == address)
        return QStringLiteral("History - %1").arg(address);
    return QStringLiteral("History - %1 (%2)").arg(shownName(name), address);
}

QFont smallerFont(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

// Worked examples: 37 ms tries steps 1, 2 and 5 (37, 19 and 8 intervals), then 10, which gives 4,
// so the scale is {10, 40}; 0 ms is raised to 10, and step 2 gives 5 intervals, so the scale is
// {2, 10}.
HistoryScale historyScale(quint32 maxMs) {
    // Echoes time out within seconds; the upper clamp only keeps the top inside quint32.
    maxMs = std::clamp(maxMs, minimumTopMs, quint32(1) << 31);
    // The smallest of 1, 2, 5 times a power of ten that covers maxMs in at most maxIntervals
    // steps; the next smaller one needs more, so there are at least three.
    for (quint64 magnitude = 1;; magnitude *= 10) {
        for (quint64 factor : {1, 2, 5}) {
            const quint64 step = factor * magnitude;
            // This is ceiling division, so the top is always at least maxMs: 37 with step 10 gives
            // (37 + 9) / 10 = 4 intervals.
            const quint64 intervals = (maxMs + step - 1) / step;
            if (intervals <= maxIntervals)
                return {quint32(step), quint32(intervals * step)};
        }
    }
}

HistoryPlot layoutHistory(const QList<EchoSample> &samples, const QDateTime &now,
                          const QRectF &area) {
    HistoryPlot plot;
    const qint64 endMs = now.toMSecsSinceEpoch();
    const qint64 startMs = endMs - HostStats::historySpanMs;
    // Both ends are inclusive, so an echo stamped exactly at `now` or at the span's start is still
    // plotted.
    const auto inSpan = [&](const EchoSample &s) {
        const qint64 t = s.when.toMSecsSinceEpoch();
        return t >= startMs && t <= endMs;
    };
    // The mapping is linear in time: startMs lands on area.left() and endMs on area.right().
    const auto xOf = [&](qint64 t) {
        return area.left() + area.width() * double(t - startMs) / HostStats::historySpanMs;
    };

    // Only answered echoes inside the span set the scale; with none, maxMs stays 0 and the scale
    // falls to its minimum.
    quint32 maxMs = 0;
    for (const EchoSample &s : samples) {
        if (s.answered && inSpan(s))
            maxMs = std::max(maxMs, s.roundTripMs);
    }
    const HistoryScale scale = historyScale(maxMs);
    plot.topMs = scale.topMs;
    // 0 ms maps to the bottom edge and topMs to the top edge, so no answer is drawn above the
    // area.
    const auto yOf = [&](quint32 ms) {
        return area.bottom() - area.height() * double(ms) / scale.topMs;
    };

    // The loop relies on samples being oldest first. lastAnswerMs is only read while a run is
    // open, so its starting 0 never splits anything.
    QPolygonF run;
    qint64 lastAnswerMs = 0;
    for (const EchoSample &s : samples) {
        if (!inSpan(s))
            continue;
        const qint64 t = s.when.toMSecsSinceEpoch();
        // Example: answers at 0 s and 5 s, then one at 40 s. The 35 s gap exceeds pauseGapMs, so
        // the first two form one line and the third starts a new one.
        const bool pause = !run.isEmpty() && t - lastAnswerMs > HistoryWindow::pauseGapMs;
        if ((!s.answered || pause) && !run.isEmpty()) {
            plot.lines.append(run);
            run.clear();
        }
        if (s.answered) {
            run.append(QPointF(xOf(t), yOf(s.roundTripMs)));
            lastAnswerMs = t;
        } else {
            plot.failures.append(xOf(t));
        }
    }
    if (!run.isEmpty())
        plot.lines.append(run);

    const int spanMinutes = int(HostStats::historySpanMs / 60000);
    // The ticks run from the span's start towards now, left to right; with a ten-minute span and
    // two-minute ticks the labels are "-10 min" through "now".
    for (int ago = spanMinutes; ago >= 0; ago -= HistoryWindow::timeTickMinutes)
        plot.timeTicks.append({xOf(endMs - ago * 60000LL), timeLabel(ago)});
    // topMs is a whole number of steps, so the last tick sits exactly on the top edge: {10, 40}
    // gives 0, 10, 20, 30 and 40.
    for (quint32 ms = 0; ms <= scale.topMs; ms += scale.stepMs)
        plot.msTicks.append({yOf(ms), QString::number(ms)});
    return plot;
}

HistoryWindow::HistoryWindow(QWidget *parent, const HostStatsTable *table, const QString &address,
                             const QString &name)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_table(table), m_address(address),
      m_ticker(new QTimer(this)) {
    setObjectName(QStringLiteral("HistoryWindow"));
    // Closing the window deletes it, so nothing should keep using a pointer to it after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(captionFor(address, name));
    setAccessibleName(windowTitle());
    setMinimumSize(300, 150); // below that the minute labels run into each other
    resize(sizeHint());

    m_ticker->setObjectName(QStringLiteral("HistoryTicker"));
    m_ticker->setInterval(tickPeriodMs);
    // This repaints even when no echo arrives, so old samples slide left and leave the span.
    connect(m_ticker, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_ticker->start();
    updateDescription();
}

// Each connection has `this` as its context, so the connections end with the window. Removal and
// clearing also refresh it, so it redraws from whatever the table then holds.
HistoryWindow::HistoryWindow(QWidget *parent, const HostList &list, const QString &address,
                             const QString &name)
    : HistoryWindow(parent, &list.stats(), address, name) {
    const auto refreshFor = [this](const QString &changed) {
        if (changed == m_address)
            refresh();
    };
    connect(&list, &HostList::echoRecorded, this,
            [refreshFor](const HostList::EchoRecord &echo) { refreshFor(echo.address); });
    connect(&list, &HostList::removed, this,
            [refreshFor](qsizetype, const QString &address) { refreshFor(address); });
    connect(&list, &HostList::cleared, this, &HistoryWindow::refresh);
}

void HistoryWindow::refresh() {
    updateDescription();
    update();
}

QSize HistoryWindow::sizeHint() const {
    return {360, 200};
}

// With no table, or no record for the address, the list is empty and the window shows "No echoes
// yet".
QList<EchoSample> HistoryWindow::samples(const QDateTime &now) const {
    const HostStats *stats = m_table ? m_table->find(m_address) : nullptr;
    return stats ? stats->history(now) : QList<EchoSample>();
}

QString HistoryWindow::headline() const {
    const HostStats *stats = m_table ? m_table->find(m_address) : nullptr;
    // It is empty before the first echo is sent, so the window shows no headline with a loss of 0
    // %.
    if (!stats || stats->sent() == 0)
        return {};
    const QLocale locale;
    QString text = stats->lastRoundTrip()
                       ? QStringLiteral("Last %1 ms").arg(*stats->lastRoundTrip())
                       : QStringLiteral("No answer yet");
    if (const auto average = stats->averageRoundTrip())
        text += QStringLiteral("   avg %1 ms").arg(locale.toString(*average, 'f', 1));
    text += QStringLiteral("   loss %1 %")
                .arg(locale.toString(stats->lossPercent(HostStats::windowCount), 'f', 0));
    if (stats->isDown())
        text += QStringLiteral("   down");
    return text;
}

void HistoryWindow::updateDescription() {
    const HostStats *stats = m_table ? m_table->find(m_address) : nullptr;
    // The description is only recomputed on construction and refresh, not on each timer repaint.
    setAccessibleDescription(stats ? stats->summary(QLocale(), m_table->rules())
                                   : QStringLiteral("Not measured yet"));
}

// A tool window has no close button on every desktop: Escape closes it, as it does a dialog.
void HistoryWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HistoryWindow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(smallerFont(font()));
    const QFontMetricsF fm(p.font());

    // Room for four-digit ms labels on the left, the headline and half the top label above,
    // minute labels below, and half of "now" on the right.
    const qreal left = fm.horizontalAdvance(QStringLiteral("0000")) + 10;
    // The margins come from the painter's smaller font, so the plot area shrinks or grows with the
    // font size.
    const qreal top = fm.height() * 1.5 + 8;
    const qreal right = fm.horizontalAdvance(QStringLiteral("now")) / 2 + 8;
    const qreal bottom = fm.height() + 10;
    const QRectF area = QRectF(rect()).adjusted(left, top, -right, -bottom);

    p.fillRect(rect(), palette().window());
    p.fillRect(area, palette().base());

    const QDateTime now = QDateTime::currentDateTime();
    // The same `now` is used to pick the samples and to lay them out, so both agree on the span's
    // edges.
    const HistoryPlot plot = layoutHistory(samples(now), now, area);

    // Grid and labels.
    p.setPen(QPen(gridColour, 1));
    for (const HistoryPlot::Tick &tick : plot.msTicks)
        p.drawLine(QPointF(area.left(), tick.position), QPointF(area.right(), tick.position));
    for (const HistoryPlot::Tick &tick : plot.timeTicks)
        p.drawLine(QPointF(tick.position, area.top()), QPointF(tick.position, area.bottom()));

    p.setPen(palette().color(QPalette::WindowText));
    // Without an answer the ms scale would be made up, so it goes unlabelled.
    if (!plot.lines.isEmpty()) {
        for (const HistoryPlot::Tick &tick : plot.msTicks) {
            const QRectF box(0, tick.position - fm.height() / 2, left - 5, fm.height());
            p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, tick.label);
        }
        p.drawText(QRectF(0, 4, left - 5, fm.height()), Qt::AlignRight, QStringLiteral("ms"));
    }
    for (const HistoryPlot::Tick &tick : plot.timeTicks) {
        // Centred under its tick, but kept inside the window at both ends.
        const qreal labelWidth = fm.horizontalAdvance(tick.label);
        // Without the clamp, the "-10 min" label centred on the left edge would start left of the
        // window.
        const qreal x = std::clamp(tick.position - labelWidth / 2, 2.0, width() - labelWidth - 2);
        p.drawText(QRectF(x, area.bottom() + 3, labelWidth, fm.height()), Qt::AlignCenter,
                   tick.label);
    }
    p.drawText(QRectF(area.left(), 4, area.width(), fm.height()), Qt::AlignRight, headline());

    p.setPen(QPen(axisColour, 1));
    p.drawLine(area.bottomLeft(), area.bottomRight());
    p.drawLine(area.bottomLeft(), area.topLeft());

    // The axes are still drawn first, so an empty plot keeps its frame and time labels.
    if (plot.isEmpty()) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(area, Qt::AlignCenter, QStringLiteral("No echoes yet"));
        return;
    }

    // Each run of answers: a light fill down to the axis, then the line itself.
    p.save();
    // The clip is 2 px larger than the area, so a 1.6 px line along the top or bottom edge is not
    // cut in half.
    p.setClipRect(area.adjusted(-2, -2, 2, 2));
    for (const QPolygonF &line : plot.lines) {
        // A run of one answer has no segment to draw, so it is shown as a dot of radius 2.
        if (line.size() == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(lineColour);
            p.drawEllipse(line.first(), 2.0, 2.0);
            continue;
        }
        // The fill is closed by dropping from the run's first and last points straight down to the
        // bottom edge.
        QPainterPath under;
        under.moveTo(line.first().x(), area.bottom());
        for (const QPointF &point : line)
            under.lineTo(point);
        under.lineTo(line.last().x(), area.bottom());
        under.closeSubpath();
        p.fillPath(under, fillColour);
        p.setPen(QPen(lineColour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(line);
    }
    p.restore();

    // A cross on the time axis for each failed echo.
    constexpr qreal arm = 3.5;
    p.setPen(QPen(failureColour, 1.8, Qt::SolidLine, Qt::RoundCap));
    // The crosses sit arm + 1 px above the axis, so they never cover the axis line itself.
    const qreal y = area.bottom() - arm - 1;
    for (qreal x : plot.failures) {
        p.drawLine(QPointF(x - arm, y - arm), QPointF(x + arm, y + arm));
        p.drawLine(QPointF(x - arm, y + arm), QPointF(x + arm, y - arm));
    }
}
