#include "monitor/eventsound.h"

#include <QMetaObject>

#include <canberra.h>

#include <cstdio>

EventSound::EventSound(QObject *parent) : QObject(parent) {}

EventSound::~EventSound() {
    // Ends what is still playing; its callbacks come from in here, to a sound still whole.
    if (m_context)
        ca_context_destroy(m_context);
}

QString EventSound::soundName(Alerts::Kind kind) {
    return kind == Alerts::Kind::CameBack ? QStringLiteral("network-connectivity-established")
                                          : QStringLiteral("network-connectivity-lost");
}

void EventSound::noticeDue(Alerts::Kind kind, const QString &title) {
    if (!m_enabled)
        return;
    if (!m_context) {
        if (const int error = ca_context_create(&m_context); error != CA_SUCCESS) {
            m_context = nullptr;
            reportFailure(error);
            return;
        }
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Zol Ping",
                                CA_PROP_APPLICATION_ID, "zolping", CA_PROP_APPLICATION_ICON_NAME,
                                "zolping", nullptr);
    }
    ca_proplist *properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS)
        return;
    ca_proplist_sets(properties, CA_PROP_EVENT_ID, soundName(kind).toUtf8().constData());
    ca_proplist_sets(properties, CA_PROP_EVENT_DESCRIPTION, title.toUtf8().constData());
    const int error =
        ca_context_play_full(m_context, m_nextId++, properties, &EventSound::playFinished, this);
    ca_proplist_destroy(properties);
    if (error != CA_SUCCESS) {
        reportFailure(error);
        emit finished(false);
    }
}

void EventSound::playFinished(ca_context *, quint32, int error, void *self) {
    // On libcanberra's own thread: the rest happens on ours.
    auto *sound = static_cast<EventSound *>(self);
    if (error != CA_SUCCESS && error != CA_ERROR_CANCELED && error != CA_ERROR_DESTROYED)
        sound->reportFailure(error);
    QMetaObject::invokeMethod(
        sound, [sound, error] { emit sound->finished(error == CA_SUCCESS); }, Qt::QueuedConnection);
}

void EventSound::reportFailure(int error) {
    // Once: a desktop without sound stays so, and each notice would say it again.
    if (!m_failureReported.exchange(true))
        std::fprintf(stderr, "zolping: no event sound: %s\n", ca_strerror(error));
}
