#pragma once
// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP: a shutdown, Ctrl+C, the end of
// the session), turned into a Qt signal on the event loop, so that the program ends the way
// closing its window ends it. A second one ends the program at once, as it would without us.

#include <QList>
#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT

public:
    // Catches the signals from now on, until this object is gone; those ignored when the
    // program started stay ignored. One object at a time.
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    void received(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
    QList<int> m_caught;
};
