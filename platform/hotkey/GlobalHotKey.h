#pragma once

// System-wide hot keys on X11. A registration grabs its key on the root window
// of the application's X connection (the one Qt's xcb platform uses), so the
// presses arrive through Qt's native event filters as "xcb_generic_event_t"
// KeyPress events, whichever window has the focus.
//
// Keys and modifiers are given as the program names them: Windows virtual-key
// codes and the MOD_* flags. Each registration grabs four variants (with and
// without Caps Lock and Num Lock), so a lock key being on does not hide the
// hot key.
//
// GUI thread only (the thread that owns Qt's X connection).

#include <cstdint>

namespace hotkey {

// Modifier flags of a registration.
constexpr uint32_t kModAlt = 1;
constexpr uint32_t kModControl = 2;
constexpr uint32_t kModShift = 4;
constexpr uint32_t kModWin = 8;

enum class HotKeyResult {
    Ok,
    Taken,      // another X client, or another registration of this process, holds the key
    NoKey,      // the virtual-key code is 0 or no key of the keyboard produces it
    NoDisplay,  // the application does not run on an X display
};

// Grabs virtualKey with exactly the given modifiers. id is the caller's
// identifier; several registrations may share one. Bits of modifiers other
// than the four flags above are ignored. On any failure nothing stays grabbed.
HotKeyResult RegisterHotKey(int id, uint32_t modifiers, uint32_t virtualKey);

// Withdraws the registration of this id with this key pair (and only that one,
// also when another registration has the same id). False when there is none.
bool UnregisterHotKey(int id, uint32_t modifiers, uint32_t virtualKey);

// When event (an xcb_generic_event_t from Qt's native event filter) is the
// press of a registered hot key, stores that registration's key pair and
// returns true; false for every other event.
bool HotKeyFromEvent(const void* event, uint32_t* virtualKey, uint32_t* modifiers);

}  // namespace hotkey
