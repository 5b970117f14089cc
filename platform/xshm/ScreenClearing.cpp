/*
 * Follows windows leaving the root and drawing on the screen over a private XCB connection. Open
 * selects substructure events on the root, creates a damage report on it and discards what has
 * arrived by then. Wait drains the event queue through Impl::Read, which turns an event into a
 * notice or drops it. StandingFor and Mapped make round trips on the same connection; events
 * arriving meanwhile stay queued for the next Wait.
 */
#include "platform/xshm/ScreenClearing.h"

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "common/XcbReply.h"

namespace xshm {

struct ScreenClearing::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    int rootWidth = 0;
    int rootHeight = 0;
    uint8_t damageNotify = 0;
    xcb_damage_damage_t damage = 0;

    // Also cleans up after an Open that fails part way: damage stays 0 until the server has
    // accepted the report, so a refused id is not destroyed.
    ~Impl() {
        if (!conn) return;
        if (damage) xcb_damage_destroy(conn, damage);
        xcb_disconnect(conn);
    }

    bool Broken() const { return xcb_connection_has_error(conn) != 0; }

    // One event as a notice; false for the ones that tell nothing here.
    bool Read(const xcb_generic_event_t* e, Notice* notice) const {
        // Sent by clients (a withdrawal told to the window manager), not done.
        if (e->response_type & 0x80) return false;
        const uint8_t type = e->response_type & 0x7f;
        if (type == damageNotify) {
            // gone keeps its 0 here, which is how a reader tells a drawn rectangle from a window
            // that left.
            const auto* n = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
            notice->drawn = Rect{n->area.x, n->area.y, n->area.width, n->area.height};
            return true;
        }
        switch (type) {
            case XCB_UNMAP_NOTIFY: {
                const auto* n = reinterpret_cast<const xcb_unmap_notify_event_t*>(e);
                // event names the window the event was selected on, so this keeps only children of
                // the root.
                if (n->event != root) return false;
                notice->gone = n->window;
                return true;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* n = reinterpret_cast<const xcb_destroy_notify_event_t*>(e);
                if (n->event != root) return false;
                notice->gone = n->window;
                return true;
            }
            case XCB_REPARENT_NOTIFY: {
                const auto* n = reinterpret_cast<const xcb_reparent_notify_event_t*>(e);
                // A reparent to the root is a window arriving there; only a move under another
                // parent takes it off the root.
                if (n->event != root || n->parent == root) return false;
                notice->gone = n->window;
                return true;
            }
            default:
                return false;
        }
    }
};

ScreenClearing::ScreenClearing(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

ScreenClearing::~ScreenClearing() = default;

std::unique_ptr<ScreenClearing> ScreenClearing::Open(std::string* error) {
    auto impl = std::make_unique<Impl>();
    int screenNo = 0;
    impl->conn = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(impl->conn)) {
        *error = "cannot connect to the X server";
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(impl->conn));
    // Walks to the screen that $DISPLAY names; running out of screens first leaves rem at 0.
    for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        *error = "the X server has no such screen";
        return nullptr;
    }
    impl->root = it.data->root;
    impl->rootWidth = it.data->width_in_pixels;
    impl->rootHeight = it.data->height_in_pixels;

    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(impl->conn, &xcb_damage_id);
    // DAMAGE expects the version exchange before its other requests, so this is more than a test
    // of presence.
    XcbReply<xcb_damage_query_version_reply_t> version(
        ext && ext->present
            ? xcb_damage_query_version_reply(impl->conn, xcb_damage_query_version(impl->conn, 1, 1), nullptr)
            : nullptr);
    if (!version) {
        *error = "the X server has no DAMAGE";
        return nullptr;
    }
    // The server assigns first_event, so the event's number is known only at run time.
    impl->damageNotify = ext->first_event + XCB_DAMAGE_NOTIFY;
    // Windows leaving the root, and every drawing on the screen: both come
    // in the server's order.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(impl->conn, impl->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_damage_damage_t damage = xcb_generate_id(impl->conn);
    XcbReply<xcb_generic_error_t> refused(xcb_request_check(
        impl->conn,
        xcb_damage_create_checked(impl->conn, damage, impl->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)));
    if (refused) {
        *error = "the X server refused a damage report";
        return nullptr;
    }
    impl->damage = damage;
    // The server reports the whole screen drawn when the report is made:
    // the reports start after that.
    std::free(xcb_get_input_focus_reply(impl->conn, xcb_get_input_focus(impl->conn), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(impl->conn)) std::free(e);
    return std::unique_ptr<ScreenClearing>(new ScreenClearing(std::move(impl)));
}

int ScreenClearing::RootWidth() const { return d->rootWidth; }

int ScreenClearing::RootHeight() const { return d->rootHeight; }

uint32_t ScreenClearing::StandingFor(uint32_t window) {
    // Climbs one parent per round trip. For window C inside frame F on the root, C's parent is F
    // and F's parent is the root, so F is returned. Starting from the root itself reaches parent 0
    // and gives 0.
    for (xcb_window_t w = window; w;) {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(d->conn, xcb_query_tree(d->conn, w), nullptr));
        if (!tree) return 0;
        if (tree->parent == d->root) return w;
        w = tree->parent;
    }
    return 0;
}

bool ScreenClearing::Mapped(uint32_t window) {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(d->conn, xcb_get_window_attributes(d->conn, window), nullptr));
    // A window that is mapped under an unmapped ancestor is unviewable, not unmapped, and so
    // counts as mapped.
    return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

ScreenClearing::Result ScreenClearing::Wait(int timeoutMs, std::vector<Notice>* notices) {
    notices->clear();
    using Clock = std::chrono::steady_clock;
    // Fixed once, so events that yield no notice cannot stretch the wait. A negative timeout acts
    // as 0: the queue is read once without blocking.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        // XCB may already hold events it has read from the socket, and poll would not wake for
        // those, so the queue is emptied first.
        while (xcb_generic_event_t* e = xcb_poll_for_event(d->conn)) {
            Notice notice;
            if (d->Read(e, &notice)) notices->push_back(notice);
            std::free(e);
        }
        // A lost connection wins over notices already gathered, so the list may be non-empty on
        // kFailed.
        if (d->Broken()) return Result::kFailed;
        if (!notices->empty()) return Result::kNotices;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Result::kTimeout;
        pollfd pfd{xcb_get_file_descriptor(d->conn), POLLIN, 0};
        // An interrupted poll goes round the loop again with the remaining time worked out anew.
        if (poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return Result::kFailed;
    }
}

}  // namespace xshm
