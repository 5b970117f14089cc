#pragma once

// A test's own connection to the X server of $DISPLAY: plain coloured windows
// at known places (as other programs' windows), the pointer, and reads of the
// screen and the cursor independent of Qt. Header only: the tests that link
// no Qt widgets use it as well. One thread.

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace testsupport {

// Root colour the test services paint.
constexpr uint32_t kRootColour = 0x3a6ea5;

class TestX {
public:
    TestX() {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn)) return;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        std::free(xcb_xfixes_query_version_reply(m_conn, xcb_xfixes_query_version(m_conn, 4, 0), nullptr));
    }
    TestX(const TestX&) = delete;
    TestX& operator=(const TestX&) = delete;
    ~TestX() {
        DestroyAll();
        xcb_disconnect(m_conn);
    }
    bool Ok() const { return m_screen != nullptr; }
    int RootWidth() const { return m_screen->width_in_pixels; }
    int RootHeight() const { return m_screen->height_in_pixels; }

    // A mapped, unmanaged window filled with rgb (0xRRGGBB), above the others;
    // parts of it may lie off the screen. Returns once the middle of its part
    // on the screen shows rgb (at most 10 s).
    xcb_window_t Window(int x, int y, int w, int h, uint32_t rgb) {
        const xcb_window_t win = xcb_generate_id(m_conn);
        const uint32_t values[] = {rgb, 1};
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, win, m_screen->root, int16_t(x), int16_t(y), uint16_t(w),
                          uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_conn, win);
        m_windows.push_back(win);
        Sync();
        const int left = std::max(x, 0), top = std::max(y, 0);
        const int right = std::min(x + w, RootWidth()), bottom = std::min(y + h, RootHeight());
        if (left < right && top < bottom) WaitPixel((left + right) / 2, (top + bottom) / 2, rgb);
        return win;
    }
    void Unmap(xcb_window_t win) {
        xcb_unmap_window(m_conn, win);
        Sync();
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
    void Warp(int x, int y) {
        xcb_warp_pointer(m_conn, XCB_NONE, m_screen->root, 0, 0, 0, 0, int16_t(x), int16_t(y));
        Sync();
    }
    void Sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

    // 0xRRGGBB pixels of a root rectangle, rows top first, read without shared
    // memory; 0xffffffff where a read failed.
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
    bool WaitPixel(int x, int y, uint32_t rgb) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Pixel(x, y) != rgb) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    struct Cursor {
        int x = 0, y = 0, hotX = 0, hotY = 0, width = 0, height = 0;
        std::vector<uint32_t> argb;
    };
    Cursor ReadCursor() {
        Cursor c;
        auto* reply = xcb_xfixes_get_cursor_image_reply(m_conn, xcb_xfixes_get_cursor_image(m_conn), nullptr);
        if (!reply) return c;
        c.x = reply->x;
        c.y = reply->y;
        c.hotX = reply->xhot;
        c.hotY = reply->yhot;
        c.width = reply->width;
        c.height = reply->height;
        const uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(reply);
        c.argb.assign(px, px + c.width * c.height);
        std::free(reply);
        return c;
    }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
    std::vector<xcb_window_t> m_windows;
};

// Pixel (x, y), counted from the top, of a bottom-up 24-bit picture, as 0xRRGGBB.
inline uint32_t FramePixel(const uint8_t* frame, int width, int height, int x, int y) {
    const int row = (width * 3 + 3) / 4 * 4;
    const uint8_t* p = frame + size_t(height - 1 - y) * row + size_t(x) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline int Channel(uint32_t rgb, int shift) { return int(rgb >> shift) & 0xff; }

// Largest per-channel difference of two 0xRRGGBB colours.
inline int ColourDistance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s : {0, 8, 16}) d = std::max(d, std::abs(Channel(a, s) - Channel(b, s)));
    return d;
}

// src over dst with opacity alpha (0..255).
inline uint32_t BlendOver(uint32_t src, uint32_t dst, int alpha) {
    uint32_t out = 0;
    for (int s : {0, 8, 16})
        out |= uint32_t((Channel(src, s) * alpha + Channel(dst, s) * (255 - alpha) + 127) / 255) << s;
    return out;
}

// A premultiplied ARGB cursor pixel over dst.
inline uint32_t CursorOver(uint32_t argb, uint32_t dst) {
    const int a = int(argb >> 24);
    uint32_t out = 0;
    for (int s : {0, 8, 16})
        out |= uint32_t(std::min(255, Channel(argb, s) + (Channel(dst, s) * (255 - a) + 127) / 255)) << s;
    return out;
}

}  // namespace testsupport
