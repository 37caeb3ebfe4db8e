// Prints the start-up notices (_NET_STARTUP_INFO messages) sent on the X display, one whole
// message a line, as a desktop's launcher feedback would see them. Runs until killed; prints
// "listening" once it is.
//
//   startupnotices > notices.txt &

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Interns the atom, creating it if the server has none of that name yet; the reply is freed
// through the unique_ptr, and a failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, false, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

int main() {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "startupnotices: cannot open the display\n");
        return 2;
    }
    // A notice sent to the root reaches only clients that selected one of the event types it was
    // sent with; selecting property changes on the first screen's root is what lets these through.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // Flushed before "listening" is printed, so the selection has been sent by the time anyone
    // reads that line.
    xcb_flush(connection);
    std::printf("listening\n");
    std::fflush(stdout);

    std::string message;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        // The top bit marks an event delivered by SendEvent, as every client message is; masked
        // off, the type compares equal.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (client->format == 8 && (client->type == begin || client->type == more)) {
                if (client->type == begin)
                    message.clear();
                const char *data = reinterpret_cast<const char *>(client->data.data8);
                // Each event carries 20 bytes with no terminator when full, so the length is
                // bounded: a 45-byte message comes as 20, 20 and 5 bytes, and only the third,
                // holding its NUL, prints it.
                const size_t length = strnlen(data, 20);
                message.append(data, length);
                if (length < 20) { // its NUL: the message is whole
                    std::printf("%s\n", message.c_str());
                    std::fflush(stdout);
                    message.clear();
                }
            }
        }
        // Every event from xcb_wait_for_event is the caller's to free; a null one, when the
        // connection fails, ends the loop.
        std::free(event);
    }
    return 0;
}
