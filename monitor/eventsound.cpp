#include "monitor/eventsound.h"

#include <QMetaObject>

#include <canberra.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace {

// libcanberra and the audio libraries under it are loaded at the first sound, not at start-up:
// most players never turn sound on, and the window's first frame should not wait for them.
struct Canberra {
    decltype(&ca_context_create) contextCreate;
    decltype(&ca_context_destroy) contextDestroy;
    decltype(&ca_context_change_props) contextChangeProps;
    decltype(&ca_context_play_full) contextPlayFull;
    decltype(&ca_proplist_create) proplistCreate;
    decltype(&ca_proplist_sets) proplistSets;
    decltype(&ca_proplist_destroy) proplistDestroy;
    decltype(&ca_strerror) strerror;
};

// The library's calls, or nullptr when it cannot be loaded (`why` says why). Loaded once and
// never unloaded: its threads may still be running callbacks.
const Canberra *canberra(const char **why) {
    static const char *failure = nullptr;
    static const Canberra *loaded = []() -> const Canberra * {
        void *library = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            failure = dlerror();
            return nullptr;
        }
        static Canberra calls{};
        const char *missing = nullptr;
        const auto resolve = [library, &missing](auto &slot, const char *name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
            if (!slot && !missing)
                missing = name;
        };
        resolve(calls.contextCreate, "ca_context_create");
        resolve(calls.contextDestroy, "ca_context_destroy");
        resolve(calls.contextChangeProps, "ca_context_change_props");
        resolve(calls.contextPlayFull, "ca_context_play_full");
        resolve(calls.proplistCreate, "ca_proplist_create");
        resolve(calls.proplistSets, "ca_proplist_sets");
        resolve(calls.proplistDestroy, "ca_proplist_destroy");
        resolve(calls.strerror, "ca_strerror");
        if (missing) {
            static const std::string lacking =
                std::string("libcanberra.so.0 lacks ") + missing + ", which this program uses";
            failure = lacking.c_str();
            return nullptr;
        }
        return &calls;
    }();
    if (why)
        *why = failure;
    return loaded;
}

} // namespace

EventSound::EventSound(QObject *parent) : QObject(parent) {}

EventSound::~EventSound() {
    // Ends what is still playing; its callbacks come from in here, to a sound still whole.
    if (m_context)
        canberra(nullptr)->contextDestroy(m_context);
}

QString EventSound::soundName(Alerts::Kind kind) {
    return kind == Alerts::Kind::CameBack ? QStringLiteral("network-connectivity-established")
                                          : QStringLiteral("network-connectivity-lost");
}

void EventSound::noticeDue(Alerts::Kind kind, const QString &title) {
    if (!m_enabled)
        return;
    const char *why = nullptr;
    const Canberra *ca = canberra(&why);
    if (!ca) {
        reportFailure(why);
        return;
    }
    if (!m_context) {
        if (const int error = ca->contextCreate(&m_context); error != CA_SUCCESS) {
            m_context = nullptr;
            reportFailure(error);
            return;
        }
        ca->contextChangeProps(m_context, CA_PROP_APPLICATION_NAME, "Zol Ping",
                               CA_PROP_APPLICATION_ID, "zolping", CA_PROP_APPLICATION_ICON_NAME,
                               "zolping", nullptr);
    }
    ca_proplist *properties = nullptr;
    if (ca->proplistCreate(&properties) != CA_SUCCESS)
        return;
    ca->proplistSets(properties, CA_PROP_EVENT_ID, soundName(kind).toUtf8().constData());
    ca->proplistSets(properties, CA_PROP_EVENT_DESCRIPTION, title.toUtf8().constData());
    const int error =
        ca->contextPlayFull(m_context, m_nextId++, properties, &EventSound::playFinished, this);
    ca->proplistDestroy(properties);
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
    reportFailure(canberra(nullptr)->strerror(error));
}

void EventSound::reportFailure(const char *why) {
    // Once: a desktop without sound stays so, and each notice would say it again.
    if (!m_failureReported.exchange(true))
        std::fprintf(stderr, "zolping: no event sound: %s\n", why);
}
