#pragma once
// One running copy per store: a second start over the same configuration folder asks the first
// to bring its window back and ends. The copies meet on a local socket in the user's runtime
// folder, named after the configuration folder, so a start with another folder is another copy.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class FileLock;
class QSocketNotifier;

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        First,        // no copy ran over this folder: we answer the next starts
        HandedOver,   // a running copy was asked to come to the front and said it would
        NotAnswering, // a copy runs over this folder but does not answer (stopped, stuck)
        Alone,        // no place to meet: run without the hand-over
    };

    // `configFolder` is the folder of the store's file.
    explicit SingleInstance(const QString &configFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The id of this start's start-up notice (DESKTOP_STARTUP_ID on X11, XDG_ACTIVATION_TOKEN on
    // Wayland), or "" when the launcher gave none or an unusable one. Read it before the
    // application object exists: Qt takes these from the environment.
    static QByteArray startupIdOfThisStart();

    // Becomes the first copy over the folder, or hands over to the one that is, passing
    // `startupId` for it to finish this start's notice. Two starts at the same moment take
    // turns, so only one of them can become the first.
    Role claim(const QByteArray &startupId = {});

    // Stops answering: a start from now on is a first start again.
    void stop();

    // The socket's path; "" without a folder or a private runtime folder to hold it.
    QString socketPath() const { return m_socketPath; }

    // After NotAnswering: the running copy's process id, or 0 when it cannot be told.
    qint64 runningPid() const { return m_runningPid; }

    // What a second start sends, with its start-up id (if any) after a space before the line
    // ends; a connection that sends anything else is dropped unheard.
    static constexpr QByteArrayView handOverMessage = "zolping: come to the front\n";
    // The first copy's answer, from its event loop: a copy that is stopped or stuck never
    // sends it, although the kernel takes the connection and the message on its behalf.
    static constexpr QByteArrayView answer = "zolping: coming\n";
    // How long a second start waits for the answer.
    static constexpr int answerTimeoutMs = 2000;
    // How long the first copy keeps a connection that has not sent a whole message.
    static constexpr int idleTimeoutMs = 3000;

signals:
    // A second start over our folder asked for the window; `startupId` may be "".
    void activationRequested(const QByteArray &startupId);

private:
    enum class Reply { NoCopy, Answered, Silent };
    Reply handOver(const QByteArray &startupId);
    bool listen();
    void acceptConnections();
    void take(int fd);

    QString m_socketPath;
    int m_listenFd = -1;
    QSocketNotifier *m_listener = nullptr;
    std::unique_ptr<FileLock> m_running; // held while we are the first copy: names our pid
    qint64 m_runningPid = 0;
};
