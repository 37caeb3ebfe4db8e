#include "app/x11activation.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    const ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, false, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window that `window`'s _NET_SUPPORTING_WM_CHECK names, or none.
xcb_window_t checkWindow(xcb_connection_t *connection, xcb_window_t window) {
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, false, window,
                                                atom(connection, "_NET_SUPPORTING_WM_CHECK"),
                                                XCB_ATOM_WINDOW, 0, 1),
                               nullptr),
        &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) != sizeof(xcb_window_t))
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
}

// A running window manager names its check window on the root, and the window names itself;
// a manager that has gone may leave the root's name behind.
bool windowManagerRuns(xcb_connection_t *connection, xcb_window_t root) {
    const xcb_window_t check = checkWindow(connection, root);
    return check != XCB_WINDOW_NONE && checkWindow(connection, check) == check;
}

// Start-up notices are messages of 20 bytes at a time to the root window, the text ending in
// a NUL byte: the first typed _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO.
void sendStartupMessage(xcb_connection_t *connection, const QByteArray &text) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 8;
    message.window = root;
    message.type = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const qsizetype length = text.size() + 1; // with its NUL
    for (qsizetype sent = 0; sent < length; sent += 20) {
        if (sent > 0)
            message.type = atom(connection, "_NET_STARTUP_INFO");
        std::memset(message.data.data8, 0, sizeof message.data.data8);
        std::memcpy(message.data.data8, text.constData() + sent,
                    std::min<qsizetype>(20, text.size() - sent));
        xcb_send_event(connection, false, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&message));
    }
}

void giveFocus(xcb_connection_t *connection, xcb_window_t id) {
    // Qt's own request carries the time of the last X event we saw, older than the user's last
    // click elsewhere, so the server (or the window manager's focus-stealing guard) ignores it.
    // The user did ask, by starting us again: say so, with the current time.
    const ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr), &std::free);
    if (!tree)
        return;
    if (windowManagerRuns(connection, tree->root)) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = atom(connection, "_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2; // from a pager, i.e. on the user's behalf
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, false, tree->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    } else {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    }
}

} // namespace

void useActivationToken(const QByteArray &id) {
    // Qt's Wayland window takes the token from here when it asks to be activated.
    if (!id.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", id);
}

void activateOnX11(QWidget *window, const QByteArray &startupId) {
    // A token the window did not take (it was not up yet) is not for a later activation, nor
    // for the programs we start.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    // Other platforms may offer the X11 interface without a connection (offscreen does).
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    if (window->isVisible())
        giveFocus(connection, static_cast<xcb_window_t>(window->winId()));
    // Qt ends only the notice of our own start, when the first window shows; a start handed
    // over to us has shown nothing. Ended even while the window is not up yet (the splash is):
    // the program has started.
    if (!startupId.isEmpty())
        sendStartupMessage(connection, QByteArrayLiteral("remove: ID=") + startupId);
    xcb_flush(connection);
}
