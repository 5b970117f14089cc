#include "platform/hotkey/GlobalHotKey.h"

#include <QX11Info>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace hotkey {
namespace {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Registration {
    int id = 0;
    uint32_t modifiers = 0;
    uint32_t virtualKey = 0;
    uint16_t xMods = 0;     // X modifier mask of the hot key itself
    uint16_t lockMask = 0;  // Caps Lock and Num Lock bits ignored in presses
    std::vector<xcb_keycode_t> keycodes;
};

// Registrations of the process, in the order made. GUI thread only.
std::vector<Registration>& Registrations() {
    static std::vector<Registration> regs;
    return regs;
}

// Keysyms standing for a virtual-key code. Letters are looked up by their
// unshifted (lower-case) keysym, the keypad operators by the keypad keys;
// Return also covers the keypad's Enter, as the virtual key does.
std::vector<xcb_keysym_t> KeySymsOf(uint32_t vk) {
    if (vk >= '0' && vk <= '9') return {vk};
    if (vk >= 'A' && vk <= 'Z') return {vk - 'A' + XK_a};
    if (vk >= 112 && vk <= 135) return {XK_F1 + (vk - 112)};
    switch (vk) {
    case 8: return {XK_BackSpace};
    case 9: return {XK_Tab};
    case 12: return {XK_Clear};
    case 13: return {XK_Return, XK_KP_Enter};
    case 19: return {XK_Pause};
    case 27: return {XK_Escape};
    case 32: return {XK_space};
    case 33: return {XK_Prior};
    case 34: return {XK_Next};
    case 35: return {XK_End};
    case 36: return {XK_Home};
    case 37: return {XK_Left};
    case 38: return {XK_Up};
    case 39: return {XK_Right};
    case 40: return {XK_Down};
    case 42: return {XK_Print};
    case 45: return {XK_Insert};
    case 46: return {XK_Delete};
    case 106: return {XK_KP_Multiply};
    case 107: return {XK_KP_Add};
    case 108: return {XK_KP_Separator};
    case 109: return {XK_KP_Subtract};
    case 111: return {XK_KP_Divide};
    default: return {};
    }
}

struct KeyboardMap {
    xcb_keycode_t minKeycode = 0;
    int keysymsPerKeycode = 0;
    std::vector<xcb_keysym_t> syms;  // keycode-major
    int keycodeCount() const { return keysymsPerKeycode ? int(syms.size()) / keysymsPerKeycode : 0; }
};

KeyboardMap ReadKeyboardMap(xcb_connection_t* conn) {
    KeyboardMap map;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    map.minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, uint8_t(count)), nullptr));
    if (!reply) return map;
    map.keysymsPerKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    map.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    return map;
}

// Every keycode with one of the keysyms in any of its columns.
std::vector<xcb_keycode_t> KeycodesOf(const KeyboardMap& map, const std::vector<xcb_keysym_t>& wanted) {
    std::vector<xcb_keycode_t> codes;
    for (int k = 0; k < map.keycodeCount(); ++k) {
        const xcb_keysym_t* col = &map.syms[size_t(k) * map.keysymsPerKeycode];
        if (std::any_of(col, col + map.keysymsPerKeycode, [&](xcb_keysym_t s) {
                return s != 0 && std::find(wanted.begin(), wanted.end(), s) != wanted.end();
            }))
            codes.push_back(xcb_keycode_t(map.minKeycode + k));
    }
    return codes;
}

// X modifier bit that carries a key of the given keysyms, or fallback when the
// server's modifier map holds none of them.
uint16_t ModifierBitOf(xcb_connection_t* conn, const KeyboardMap& map, const std::vector<xcb_keysym_t>& syms,
                       uint16_t fallback) {
    const std::vector<xcb_keycode_t> codes = KeycodesOf(map, syms);
    Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr));
    if (!reply || codes.empty()) return fallback;
    const xcb_keycode_t* table = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perMod = reply->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod) {
        for (int i = 0; i < perMod; ++i) {
            const xcb_keycode_t code = table[mod * perMod + i];
            if (code && std::find(codes.begin(), codes.end(), code) != codes.end()) return uint16_t(1u << mod);
        }
    }
    return fallback;
}

// State bits that name modifiers (not buttons or keyboard groups).
constexpr uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                   XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

bool SameKey(const Registration& reg, uint32_t modifiers, uint32_t vk) {
    return reg.modifiers == modifiers && reg.virtualKey == vk;
}

std::vector<uint16_t> LockVariants(uint16_t numLock) {
    std::vector<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock && numLock != XCB_MOD_MASK_LOCK) {
        variants.push_back(numLock);
        variants.push_back(uint16_t(numLock | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

void Ungrab(xcb_connection_t* conn, xcb_window_t root, const Registration& reg) {
    for (xcb_keycode_t code : reg.keycodes) {
        for (uint16_t lock : LockVariants(uint16_t(reg.lockMask & ~XCB_MOD_MASK_LOCK))) {
            xcb_ungrab_key(conn, code, root, uint16_t(reg.xMods | lock));
        }
    }
    xcb_flush(conn);
}

bool OnX11() { return QX11Info::isPlatformX11() && QX11Info::connection() != nullptr; }

}  // namespace

HotKeyResult RegisterHotKey(int id, uint32_t modifiers, uint32_t virtualKey) {
    modifiers &= kModAlt | kModControl | kModShift | kModWin;
    const std::vector<xcb_keysym_t> syms = KeySymsOf(virtualKey);
    if (syms.empty()) return HotKeyResult::NoKey;
    if (!OnX11()) return HotKeyResult::NoDisplay;
    for (const Registration& reg : Registrations()) {
        if (SameKey(reg, modifiers, virtualKey)) return HotKeyResult::Taken;
    }

    xcb_connection_t* conn = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    const KeyboardMap map = ReadKeyboardMap(conn);

    Registration reg;
    reg.id = id;
    reg.modifiers = modifiers;
    reg.virtualKey = virtualKey;
    reg.keycodes = KeycodesOf(map, syms);
    if (reg.keycodes.empty()) return HotKeyResult::NoKey;
    const uint16_t numLock = ModifierBitOf(conn, map, {XK_Num_Lock}, XCB_MOD_MASK_2);
    if (modifiers & kModShift) reg.xMods |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kModControl) reg.xMods |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kModAlt) reg.xMods |= ModifierBitOf(conn, map, {XK_Alt_L, XK_Alt_R}, XCB_MOD_MASK_1);
    if (modifiers & kModWin) reg.xMods |= ModifierBitOf(conn, map, {XK_Super_L, XK_Super_R}, XCB_MOD_MASK_4);
    reg.lockMask = uint16_t(XCB_MOD_MASK_LOCK | numLock);
    // The server lets one client grab a key twice; two registrations on one
    // key would then lose both grabs when either is withdrawn.
    for (const Registration& other : Registrations()) {
        if (other.xMods != reg.xMods) continue;
        for (xcb_keycode_t code : reg.keycodes) {
            if (std::find(other.keycodes.begin(), other.keycodes.end(), code) != other.keycodes.end())
                return HotKeyResult::Taken;
        }
    }

    // Grab every variant and check them all; one refusal (BadAccess: another
    // client has it) undoes the lot, since a hot key that works only with Caps
    // Lock off would look broken to the user.
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : reg.keycodes) {
        for (uint16_t lock : LockVariants(numLock)) {
            cookies.push_back(xcb_grab_key_checked(conn, 0, root, uint16_t(reg.xMods | lock), code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Ungrabbing releases only this client's grabs, so the other client's
        // grab of the refused variants stays as it was.
        Ungrab(conn, root, reg);
        return HotKeyResult::Taken;
    }
    Registrations().push_back(std::move(reg));
    return HotKeyResult::Ok;
}

bool UnregisterHotKey(int id, uint32_t modifiers, uint32_t virtualKey) {
    modifiers &= kModAlt | kModControl | kModShift | kModWin;
    std::vector<Registration>& regs = Registrations();
    auto it = std::find_if(regs.begin(), regs.end(), [&](const Registration& reg) {
        return reg.id == id && SameKey(reg, modifiers, virtualKey);
    });
    if (it == regs.end()) return false;
    if (OnX11()) Ungrab(QX11Info::connection(), xcb_window_t(QX11Info::appRootWindow()), *it);
    regs.erase(it);
    return true;
}

bool HotKeyFromEvent(const void* event, uint32_t* virtualKey, uint32_t* modifiers) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    if (!generic || (generic->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(event);
    for (const Registration& reg : Registrations()) {
        const uint16_t state = uint16_t(press->state & kModifierBits & ~reg.lockMask);
        if (state != reg.xMods) continue;
        if (std::find(reg.keycodes.begin(), reg.keycodes.end(), press->detail) == reg.keycodes.end()) continue;
        if (virtualKey) *virtualKey = reg.virtualKey;
        if (modifiers) *modifiers = reg.modifiers;
        return true;
    }
    return false;
}

}  // namespace hotkey
