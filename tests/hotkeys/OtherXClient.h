#pragma once

// A second X client on $DISPLAY, standing for another program: it grabs keys on
// the root window the way any hot-key tool does, and reads the lock state.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

class OtherXClient {
public:
    OtherXClient() {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn)) return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const xcb_setup_t* setup = xcb_get_setup(m_conn);
        m_minKeycode = setup->min_keycode;
        auto* map = xcb_get_keyboard_mapping_reply(
            m_conn,
            xcb_get_keyboard_mapping(m_conn, setup->min_keycode,
                                     uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        if (!map) return;
        m_perKeycode = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        m_syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
        std::free(map);
    }
    ~OtherXClient() { xcb_disconnect(m_conn); }
    bool Ok() const { return m_perKeycode > 0; }

    xcb_keycode_t Keycode(xcb_keysym_t sym) const {
        for (size_t i = 0; i < m_syms.size(); ++i) {
            if (m_syms[i] == sym) return xcb_keycode_t(m_minKeycode + i / size_t(m_perKeycode));
        }
        return 0;
    }

    // Grabs the key with exactly these X modifiers; false on BadAccess.
    bool Grab(xcb_keysym_t sym, uint16_t mods) {
        xcb_generic_error_t* error = xcb_request_check(
            m_conn, xcb_grab_key_checked(m_conn, 1, m_root, mods, Keycode(sym), XCB_GRAB_MODE_ASYNC,
                                         XCB_GRAB_MODE_ASYNC));
        if (!error) return true;
        std::free(error);
        return false;
    }
    void Ungrab(xcb_keysym_t sym, uint16_t mods) {
        xcb_ungrab_key(m_conn, Keycode(sym), m_root, mods);
        Sync();
    }
    // Grabs and at once releases: tells whether the key is free for others.
    bool IsFree(xcb_keysym_t sym, uint16_t mods) {
        if (!Grab(sym, mods)) return false;
        Ungrab(sym, mods);
        return true;
    }

    // Modifier and lock state of the keyboard as the server has it.
    uint16_t State() {
        auto* reply = xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr);
        const uint16_t mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

    void Sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_minKeycode = 0;
    int m_perKeycode = 0;
    std::vector<xcb_keysym_t> m_syms;
};
