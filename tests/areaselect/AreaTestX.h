#pragma once

// The test's own X connection: plain coloured windows at known places (as
// other programs' windows), and reads of the root's pixels independent of Qt.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

class AreaTestX {
public:
    AreaTestX() {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn)) return;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    }
    ~AreaTestX() {
        DestroyAll();
        xcb_disconnect(m_conn);
    }
    bool Ok() const { return m_screen != nullptr; }
    int Width() const { return m_screen->width_in_pixels; }
    int Height() const { return m_screen->height_in_pixels; }

    // A mapped window filled with rgb (0xRRGGBB), above the others; parts of it
    // may lie off the screen.
    xcb_window_t Window(int x, int y, int w, int h, uint32_t rgb) {
        const xcb_window_t win = xcb_generate_id(m_conn);
        const uint32_t values[] = {rgb, 1};
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, win, m_screen->root, int16_t(x), int16_t(y), uint16_t(w),
                          uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_conn, win);
        m_windows.push_back(win);
        Sync();
        const int px = std::max(x, 0) + 2, py = std::max(y, 0) + 2;
        for (int i = 0; i < 200 && Pixel(px, py) != rgb; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return win;
    }
    void SetColour(xcb_window_t win, uint32_t rgb) {
        xcb_change_window_attributes(m_conn, win, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(m_conn, 0, win, 0, 0, 0, 0);
        Sync();
    }
    void DestroyAll() {
        for (xcb_window_t w : m_windows) xcb_destroy_window(m_conn, w);
        m_windows.clear();
        Sync();
    }
    void Sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

    // 0xRRGGBB pixels of a root rectangle, rows top first.
    std::vector<uint32_t> Pixels(int x, int y, int w, int h) {
        std::vector<uint32_t> out(size_t(w) * size_t(h), 0xffffffff);
        // One request may not exceed the server's maximum size: read in bands.
        const int band = 100;
        for (int top = y; top < y + h; top += band) {
            const int rows = std::min(band, y + h - top);
            auto* reply = xcb_get_image_reply(m_conn,
                                              xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root,
                                                            int16_t(x), int16_t(top), uint16_t(w), uint16_t(rows), ~0u),
                                              nullptr);
            if (!reply) continue;
            const uint8_t* data = xcb_get_image_data(reply);
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < w; ++c) {
                    uint32_t p = 0;
                    std::memcpy(&p, data + (size_t(r) * size_t(w) + size_t(c)) * 4, 4);
                    out[size_t(top - y + r) * size_t(w) + size_t(c)] = p & 0xffffff;
                }
            }
            std::free(reply);
        }
        return out;
    }
    uint32_t Pixel(int x, int y) { return Pixels(x, y, 1, 1)[0]; }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
    std::vector<xcb_window_t> m_windows;
};
