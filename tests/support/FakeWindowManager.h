#pragma once

// A window manager the test drives step by step, on a connection of its own,
// for a display of the test's own (Desktop, bare): it takes the map requests
// of other clients' windows and frames them as a reparenting manager does
// (a new frame at the root's corner first, the window put into it, the frame
// moved to its place and shown afterwards), each step when the test asks, so
// that the moments between the steps can be looked at. Also a plain client
// connection whose windows it takes. Header only. One thread.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace testsupport {

class XClient {
public:
    XClient() {
        m_conn = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(m_conn)) m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    virtual ~XClient() { xcb_disconnect(m_conn); }

    bool Ok() const { return m_screen != nullptr; }
    xcb_connection_t* Connection() const { return m_conn; }
    xcb_window_t Root() const { return m_screen->root; }
    void Sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

    // A window a window manager may take, filled with rgb (0xRRGGBB), not
    // mapped yet.
    xcb_window_t Window(int x, int y, int w, int h, uint32_t rgb, xcb_window_t parent = 0) {
        const xcb_window_t win = xcb_generate_id(m_conn);
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, win, parent ? parent : Root(), int16_t(x), int16_t(y),
                          uint16_t(w), uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_BACK_PIXEL, &rgb);
        Sync();
        return win;
    }
    void Map(xcb_window_t win) {
        xcb_map_window(m_conn, win);
        Sync();
    }
    void Unmap(xcb_window_t win) {
        xcb_unmap_window(m_conn, win);
        Sync();
    }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
};

class FakeWindowManager : public XClient {
public:
    // Ok() only when it holds the root's redirection (no other manager runs).
    FakeWindowManager() {
        if (!XClient::Ok()) return;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* refused =
            xcb_request_check(Connection(), xcb_change_window_attributes_checked(Connection(), Root(),
                                                                                  XCB_CW_EVENT_MASK, &mask));
        m_managing = refused == nullptr;
        std::free(refused);
    }
    bool Ok() const { return XClient::Ok() && m_managing; }

    // The next window whose map request came (at most 10 s); 0 without one.
    xcb_window_t NextMapRequest() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(Connection())) {
                const bool request = (e->response_type & 0x7f) == XCB_MAP_REQUEST;
                const xcb_window_t win = request ? reinterpret_cast<xcb_map_request_event_t*>(e)->window : 0;
                std::free(e);
                if (win) return win;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }

    // Gives window the size w x h of the manager's choice where it is, then
    // takes it into a new, unmapped black frame of that size at the root's
    // corner and maps it there: the window is not shown yet. The frame.
    xcb_window_t Frame(xcb_window_t window, int w, int h) {
        const uint32_t size[] = {uint32_t(w), uint32_t(h)};
        xcb_configure_window(Connection(), window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        const xcb_window_t frame = Window(0, 0, w, h, 0x000000);
        xcb_change_save_set(Connection(), XCB_SET_MODE_INSERT, window);
        xcb_reparent_window(Connection(), window, frame, 0, 0);
        xcb_map_window(Connection(), window);
        Sync();
        return frame;
    }
    // Moves the frame to x, y and shows it, telling the window nothing (it
    // did not move inside its frame).
    void Show(xcb_window_t frame, int x, int y) {
        const uint32_t place[] = {uint32_t(x), uint32_t(y)};
        xcb_configure_window(Connection(), frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        Map(frame);
    }
    // Gives window back to the root and destroys its frame, as a manager
    // does once the window has hidden itself.
    void Release(xcb_window_t window, xcb_window_t frame) {
        xcb_reparent_window(Connection(), window, Root(), 0, 0);
        xcb_destroy_window(Connection(), frame);
        Sync();
    }

private:
    bool m_managing = false;
};

}  // namespace testsupport
