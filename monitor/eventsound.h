#pragma once
// EventSound: the desktop's event sound with each notice, the freedesktop way (libcanberra), so
// the player's sound theme and volume apply. Off unless the settings ask for it. Where there
// is no sound server, no theme, no device or no libcanberra it stays silent: one line on stderr,
// nothing more.

#include "hosts/alerts.h"
#include "store/usersettings.h"

#include <QObject>
#include <QString>

#include <atomic>

struct ca_context;

class EventSound : public QObject {
    Q_OBJECT
public:
    explicit EventSound(QObject *parent = nullptr);
    ~EventSound() override;

    // Only `sound` matters here.
    void setSettings(const UserSettings &settings) { m_enabled = settings.sound; }
    bool enabled() const { return m_enabled; }

    // The theme's sound for a notice of this kind: "network-connectivity-established" for a
    // host back up, "network-connectivity-lost" for the others.
    static QString soundName(Alerts::Kind kind);
    // Plays it when enabled; the title describes it to whoever asks what is playing.
    void noticeDue(Alerts::Kind kind, const QString &title);

signals:
    // A sound ended (played whole, or failed: then `ok` is false and stderr said why once).
    void finished(bool ok);

private:
    static void playFinished(ca_context *context, quint32 id, int error, void *self);
    void reportFailure(int error);
    void reportFailure(const char *why);

    bool m_enabled = false;
    ca_context *m_context = nullptr; // made at the first sound
    quint32 m_nextId = 1;
    std::atomic<bool> m_failureReported = false;
};
