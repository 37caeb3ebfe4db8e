#pragma once
// One running copy per store: a second start over the same configuration folder asks the first
// to bring its window back and ends. The copies meet on a local socket in the user's runtime
// folder, named after the configuration folder, so a start with another folder is another copy.

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        First,      // no copy ran over this folder: we answer the next starts
        HandedOver, // a running copy was asked to come to the front: this start is done
        Alone,      // no place to meet: run without the hand-over
    };

    // `configFolder` is the folder of the store's file.
    explicit SingleInstance(const QString &configFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the first copy over the folder, or hands over to the one that is. Two starts at
    // the same moment take turns, so only one of them can become the first.
    Role claim();

    // Stops answering: a start from now on is a first start again.
    void stop();

    // The socket's path; "" without a folder or a private runtime folder to hold it.
    QString socketPath() const { return m_socketPath; }

    // What a second start sends; a connection that sends anything else is dropped unheard.
    static constexpr QByteArrayView handOverMessage = "zolping: come to the front\n";

signals:
    // A second start over our folder asked for the window.
    void activationRequested();

private:
    bool handOver();
    void takeConnections();
    void readFrom(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};
