#pragma once
// A small tool window with the path to one host, hop by hop: a table of the hops with their
// figures and a latency strip each, and how the path ends. It owns the prober that watches the
// path and the model that counts its probes, and is a view over that model. One per host:
// opening it again raises it. It outlives its row in the ping list, and says so.

#include <QString>
#include <QWidget>

class HostList;
class PathModel;
class PathProber;
class PathStripDelegate;
class QLabel;
class QPushButton;
class QTimer;
class QTreeView;

class PathWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int tickPeriodMs = 1000;     // the strips move on by themselves
    static constexpr int stripMinimumWidth = 120; // a pixel a second

    // The window for `address` among `parent`'s, raised; a new one, probing, when there is none.
    // `list`, which must outlive the window, tells it when the host leaves the list.
    static PathWindow *open(QWidget *parent, const HostList &list, const QString &address,
                            const QString &name);

    // Starts probing `address` at once.
    PathWindow(QWidget *parent, const QString &address, const QString &name);
    ~PathWindow() override;

    QString address() const { return m_address; }
    PathModel &model() { return *m_model; }
    PathProber &prober() { return *m_prober; }

    // The host left the ping list: the path is still watched, and the window says so.
    void hostRemoved();

    // Asks for a file and writes the table there: CSV for a name ending in ".csv", else text.
    void exportTable();

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showEnd();
    void showNotice(const QString &text);
    void tick();

    QString m_address;
    QString m_name;
    PathModel *m_model;
    PathProber *m_prober;
    QTreeView *m_hops;
    PathStripDelegate *m_delegate;
    QLabel *m_notice;
    QLabel *m_end;
    QLabel *m_scale;
    QPushButton *m_export;
    QTimer *m_ticker;
};
