/*
 * Builds a tool window for one host's path. A tree view shows a PathModel, and PathStripDelegate
 * paints its strip column. The window's PathProber feeds the model with probe reports and round
 * ends, and its failures become a notice. The model's end changes refresh the footer label. A
 * one-second timer reads the model's strip peak, picks a scale and hands the delegate the current
 * time and that scale before repainting, so strips move even without new probes. open reuses a
 * visible window for the same address and ties the window to the host list's removals. exportTable
 * writes the table as CSV or text.
 */
#include "monitor/pathwindow.h"

#include "hosts/hostlist.h"
#include "hosts/namecheck.h"
#include "hosts/pathmodel.h"
#include "hosts/savefile.h"
#include "monitor/filedialog.h"
#include "monitor/historywindow.h"
#include "monitor/messagebox.h"
#include "ping/pathprober.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Bars for answered probes and marks for losses, used only on hops that are not greyed.
const QColor stripColour(0x1f, 0x6f, 0xc5);
const QColor lossColour(0xd0, 0x21, 0x21);

QString captionFor(const QString &address, const QString &name) {
    if (name.isEmpty() || name == address)
        return QStringLiteral("Path - %1").arg(address);
    return QStringLiteral("Path - %1 (%2)").arg(shownName(name), address);
}

} // namespace

// Greys the hops whose loss is not loss, and draws each hop's latency strip: the last two
// minutes, one bar per answered probe on the scale every strip shares, a red mark for a loss.
class PathStripDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference to the model and reads each hop's strip from it at paint time, so it
    // stores no samples itself.
    PathStripDelegate(const PathModel &model, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model) {}

    // tick calls this before each repaint. A topMs of zero makes paint stop after the cell's
    // background.
    void setView(qint64 nowMs, quint32 topMs) {
        m_nowMs = nowMs;
        m_topMs = topMs;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Other columns and child rows (further responders of a hop) paint as ordinary text. Their
        // grey comes from initStyleOption.
        if (index.column() != PathModel::StripColumn || index.parent().isValid()) {
            QStyledItemDelegate::paint(painter, opt, index);
            return;
        }
        // The background and selection as for any cell, then the strip over it.
        opt.text.clear();
        QStyledItemDelegate::paint(painter, opt, index);
        // Insets of 2 px at the sides and 3 px at the top and bottom. Below 4 px of width, or with
        // no scale, nothing more is drawn.
        const QRectF area = QRectF(opt.rect).adjusted(2, 3, -2, -3);
        if (area.width() < 4 || m_topMs == 0)
            return;
        const int hop = index.data(PathModel::HopRole).toInt();
        const bool greyed = index.data(PathModel::LimitsRepliesRole).toBool() ||
                            index.data(PathModel::SilentRole).toBool();
        const qint64 startMs = m_nowMs - PathModel::stripSpanMs;
        // One second's share of the width, and never under a pixel. For example, a 120 s span over
        // 240 px gives bars 2 px wide.
        const qreal barWidth = std::max(1.0, area.width() / (PathModel::stripSpanMs / 1000.0));
        painter->save();
        // Antialiasing is off so that bars fall on whole pixels. save/restore gives later cells
        // the painter unchanged.
        painter->setRenderHint(QPainter::Antialiasing, false);
        for (const PathModel::StripSample &sample : m_model.strip(hop, m_nowMs)) {
            // The sent time is placed linearly in the span ending now: a probe sent halfway
            // through the span lands at the area's middle.
            const qreal x = area.left() + area.width() * double(sample.sentMs - startMs) /
                                              double(PathModel::stripSpanMs);
            // A negative round trip marks a lost probe.
            if (sample.roundTripNs < 0) {
                // A loss: a thin mark the full height, in red unless the loss is not loss.
                painter->fillRect(QRectF(x, area.top(), 1.0, area.height()),
                                  greyed ? opt.palette.color(QPalette::Disabled, QPalette::Text)
                                         : lossColour);
                continue;
            }
            // The scale is in ms and times are in ns, hence the factor of 1e6. A 30 ms reply on a
            // 50 ms scale fills 60% of the height; anything above the scale is clipped to full
            // height.
            const qreal fraction = std::min(1.0, double(sample.roundTripNs) / (m_topMs * 1e6));
            // At least one pixel high, so even a very short time shows.
            const qreal height = std::max(1.0, area.height() * fraction);
            painter->fillRect(QRectF(x, area.bottom() - height, barWidth, height),
                              greyed ? opt.palette.color(QPalette::Disabled, QPalette::Text)
                                     : stripColour);
        }
        painter->restore();
    }

protected:
    // Hops that limit replies or stay silent get the disabled text colour. Setting HighlightedText
    // as well keeps them grey in a selected row.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(PathModel::LimitsRepliesRole).toBool() ||
            index.data(PathModel::SilentRole).toBool()) {
            const QColor grey = option->palette.color(QPalette::Disabled, QPalette::Text);
            option->palette.setColor(QPalette::Text, grey);
            option->palette.setColor(QPalette::HighlightedText, grey);
        }
    }

private:
    const PathModel &m_model;
    qint64 m_nowMs = 0;
    quint32 m_topMs = 0;
};

PathWindow *PathWindow::open(QWidget *parent, const HostList &list, const QString &address,
                             const QString &name) {
    for (PathWindow *window : parent->findChildren<PathWindow *>(Qt::FindDirectChildrenOnly)) {
        // A closed one is only waiting to be deleted.
        if (window->address() == address && window->isVisible()) {
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    auto *window = new PathWindow(parent, address, name);
    // Runs on every removal or clear. The address may still be in the list on another row, so the
    // notice appears only once it is absent.
    const auto leftList = [window, &list]() {
        if (!list.contains(window->address()))
            window->hostRemoved();
    };
    // The window is the context object, so these connections end when it is deleted.
    connect(&list, &HostList::removed, window, leftList);
    connect(&list, &HostList::cleared, window, leftList);
    window->show();
    return window;
}

PathWindow::PathWindow(QWidget *parent, const QString &address, const QString &name)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_address(address), m_name(name),
      m_model(new PathModel(address, this)), m_prober(new PathProber(address, this)),
      m_hops(new QTreeView(this)), m_delegate(new PathStripDelegate(*m_model, this)),
      m_notice(new QLabel(this)), m_end(new QLabel(this)), m_scale(new QLabel(this)),
      m_export(new QPushButton(QStringLiteral("Export..."), this)), m_ticker(new QTimer(this)) {
    setObjectName(QStringLiteral("PathWindow"));
    // Closing deletes the window, and with it its prober, model and widgets.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(captionFor(address, name));
    setAccessibleName(windowTitle());

    m_notice->setObjectName(QStringLiteral("PathNotice"));
    m_notice->setWordWrap(true);
    m_notice->hide();

    m_hops->setObjectName(QStringLiteral("PathHops"));
    m_hops->setAccessibleName(QStringLiteral("Hops"));
    m_hops->setModel(m_model);
    m_hops->setItemDelegate(m_delegate);
    m_hops->setRootIsDecorated(false);
    m_hops->setItemsExpandable(false);
    m_hops->setUniformRowHeights(true);
    // Together with SingleSelection, one whole hop row is selected and focused at a time.
    m_hops->setAllColumnsShowFocus(true);
    m_hops->setSelectionMode(QAbstractItemView::SingleSelection);
    m_hops->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Room for the headings and for times up to 999.9 ms; wider ones widen by hand. The
    // strip takes what is left.
    QHeaderView *header = m_hops->header();
    header->setStretchLastSection(true);
    // Sections can be narrowed by hand down to a quarter of the strip's minimum width, which is 30
    // px.
    header->setMinimumSectionSize(stripMinimumWidth / 4);
    const QFontMetrics fm(font());
    // The text's advance plus 10 px of padding.
    const auto widthFor = [&](const QString &text) { return fm.horizontalAdvance(text) + 10; };
    // Each column before the strip is sized for the wider of its heading and a time such as
    // "888.8". The Hop and Host columns are then overridden below.
    for (int column = 0; column < PathModel::StripColumn; ++column) {
        const QString heading = m_model->headerData(column, Qt::Horizontal).toString();
        m_hops->setColumnWidth(column,
                               std::max(widthFor(heading), widthFor(QStringLiteral("888.8"))));
    }
    m_hops->setColumnWidth(PathModel::HopColumn, widthFor(QStringLiteral("Hop")));
    m_hops->setColumnWidth(PathModel::HostColumn, widthFor(QStringLiteral("888.888.888.888")));
    // Children (further responders of a hop) are always shown.
    connect(m_model, &QAbstractItemModel::rowsInserted, m_hops,
            [this](const QModelIndex &parent, int first, int last) {
                // New responders under a hop expand that hop at once.
                if (parent.isValid()) {
                    m_hops->expand(parent);
                    return;
                }
                // A hop shown again after the end moved comes with its children.
                for (int row = first; row <= last; ++row)
                    m_hops->expand(m_model->index(row, 0));
            });

    m_end->setObjectName(QStringLiteral("PathEnd"));
    m_end->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_scale->setObjectName(QStringLiteral("PathScale"));
    // The placeholder colour makes the scale text read as secondary.
    m_scale->setForegroundRole(QPalette::PlaceholderText);
    m_export->setObjectName(QStringLiteral("PathExport"));
    m_export->setAutoDefault(false);
    connect(m_export, &QPushButton::clicked, this, &PathWindow::exportTable);

    auto *footer = new QHBoxLayout;
    footer->addWidget(m_end, 1);
    footer->addWidget(m_scale);
    footer->addWidget(m_export);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_notice);
    layout->addWidget(m_hops, 1);
    layout->addLayout(footer);
    // This runs after the columns have their widths, because sizeHint adds them up.
    resize(sizeHint());

    // The connections are made before the prober starts, so no report comes before the model
    // listens.
    connect(m_prober, &PathProber::probed, m_model, &PathModel::addProbe);
    connect(m_prober, &PathProber::roundEnded, m_model, &PathModel::endRound);
    connect(m_prober, &PathProber::failed, this, &PathWindow::showNotice);
    connect(m_model, &PathModel::endChanged, this, &PathWindow::showEnd);
    m_ticker->setObjectName(QStringLiteral("PathTicker"));
    m_ticker->setInterval(tickPeriodMs);
    connect(m_ticker, &QTimer::timeout, this, &PathWindow::tick);
    m_ticker->start();
    // The end label and the scale are filled once before the first probe instead of waiting a
    // tick.
    showEnd();
    tick();
    m_prober->start();
}

PathWindow::~PathWindow() {
    // No probe report may reach the model while the window's children go.
    m_prober->stop();
}

void PathWindow::hostRemoved() {
    const QString who = m_name.isEmpty() ? m_address : shownName(m_name);
    showNotice(QStringLiteral("%1 was removed from the ping list; its path is still watched "
                              "while this window is open.")
                   .arg(who));
}

// The notice stays shown once shown; a later notice replaces its text.
void PathWindow::showNotice(const QString &text) {
    m_notice->setText(text);
    m_notice->show();
}

void PathWindow::showEnd() {
    m_end->setText(m_model->end().text());
}

void PathWindow::tick() {
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // For example, a peak of 12300000 ns becomes 13 ms before historyScale rounds it.
    const qint64 peakNs = m_model->stripPeakNs(nowMs);
    // The history window's round scale, so both read alike.
    const quint32 topMs = historyScale(quint32(std::ceil(double(peakNs) / 1e6))).topMs;
    // With no answered probe in the span, the scale is zero: the delegate draws no strips and the
    // scale label empties.
    m_delegate->setView(nowMs, peakNs > 0 ? topMs : 0);
    m_scale->setText(peakNs > 0 ? QStringLiteral("Strips: last 2 min, 0-%1 ms").arg(topMs)
                                : QString());
    m_hops->viewport()->update();
}

void PathWindow::exportTable() {
    // Colons are not allowed in file names on some systems, so an IPv6 address such as
    // "2001:db8::1" becomes "2001-db8--1". The local time is added to the name.
    const QString path = FileDialog::saveFileName(
        this, QStringLiteral("Export Path"),
        QStringLiteral("zolping-path-%1-%2.txt")
            .arg(QString(m_address).replace(QLatin1Char(':'), QLatin1Char('-')),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"))),
        QStringLiteral("Text files (*.txt);;CSV files (*.csv);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // The format follows the chosen name's extension, case aside. The text form is headed by the
    // caption and the ISO time.
    const QByteArray content =
        (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)
             ? m_model->toCsv()
             : m_model->toText(QStringLiteral("%1, %2").arg(
                   windowTitle(), QDateTime::currentDateTime().toString(Qt::ISODate))))
            .toUtf8();
    try {
        // A short write throws with the device's error. Any std::exception from the save ends in a
        // warning box, not in the caller.
        saveFileAtomically(path, [&content](QIODevice &out) {
            if (out.write(content) != content.size())
                throw std::runtime_error(out.errorString().toStdString());
        });
    } catch (const std::exception &e) {
        MessageBox::show(this, QMessageBox::Warning, QStringLiteral("Export Path"),
                         QString::fromStdString(e.what()), QMessageBox::Ok);
    }
}

// The strip's 120 px plus the columns before it, plus 12 px of layout margins and 24 px for the
// view's frame and scroll bar. The height is a fixed 300 px.
QSize PathWindow::sizeHint() const {
    int width = stripMinimumWidth;
    for (int column = 0; column < PathModel::StripColumn; ++column)
        width += m_hops->columnWidth(column);
    // The view's frame and scroll bar, and the window's margins.
    return {width + 2 * 6 + 24, 300};
}

// A tool window has no close button on every desktop: Escape closes it, as it does a dialog.
void PathWindow::keyPressEvent(QKeyEvent *event) {
    // Only Escape with no modifier closes the window; every other key goes to QWidget's handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
