/*
 * Turns a key text into a system-wide hot key and delivers its presses as a signal. The
 * constructor parses the text, installs a native event filter on the application and then
 * registers the key; an accepted key enters the instance's own map under its native code and
 * modifiers. The filter looks up the pair reported by an xcb hot-key event in that map, so
 * nativeKeycode and nativeModifiers must produce the same values HotKeyFromEvent reports.
 */
#include "app/shell/MyGlobalShortCut.h"

#include <QCoreApplication>

#include "platform/hotkey/GlobalHotKey.h"

namespace {

// The modifier bits split off the first key; any other flag (such as the
// keypad's) stays in the key code.
constexpr int kModifierBits = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Identifier handed to the system for a key pair.
int HotKeyId(const MyGlobalShortCut::KeyPair& pair) { return int(pair.first ^ pair.second); }

}  // namespace

MyWinEventFilter::MyWinEventFilter(MyGlobalShortCut* shortcut) : m_shortcut(shortcut) {}

// Returning true ends Qt's handling of the event; false lets the filters of other shortcuts, each
// with its own map, look at it.
bool MyWinEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long* result) {
    Q_UNUSED(result);
    if (eventType != "xcb_generic_event_t") return false;
    quint32 virtualKey = 0;
    quint32 modifiers = 0;
    if (!hotkey::HotKeyFromEvent(message, &virtualKey, &modifiers)) return false;
    // value() yields null for an absent pair without inserting it, so a key of another shortcut
    // falls through.
    MyGlobalShortCut* target = m_shortcut->m_shortcuts.value(MyGlobalShortCut::KeyPair(virtualKey, modifiers));
    if (!target) return false;
    emit target->activated();
    return true;
}

MyGlobalShortCut::MyGlobalShortCut(const QString& key, QWidget* window, bool* registered) : QObject(nullptr) {
    Q_UNUSED(window);
    m_keySequence = QKeySequence::fromString(key, QKeySequence::NativeText);
    m_filter = new MyWinEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(m_filter);
    m_registered = RegisterHotKey();
    if (registered) *registered = m_registered;
}

// The filter leaves the application before it is deleted, and both happen while this object still
// exists, because the filter keeps a bare pointer to it.
MyGlobalShortCut::~MyGlobalShortCut() {
    UnregisterHotKey();
    QCoreApplication::instance()->removeNativeEventFilter(m_filter);
    delete m_filter;
}

// Returns the outcome without storing it; the constructor puts it in m_registered, on which
// UnregisterHotKey depends. An empty sequence becomes key 0 without modifiers and is still put to
// the system.
bool MyGlobalShortCut::RegisterHotKey() {
    if (m_keySequence.isEmpty()) {
        m_key = Qt::Key(0);
        m_modifiers = Qt::KeyboardModifiers();
    } else {
        // Qt packs key and modifiers into one int: Ctrl+B is 0x04000042, split here into key 0x42
        // (66) and ControlModifier.
        const int first = m_keySequence[0];
        m_key = Qt::Key(first & ~kModifierBits);
        m_modifiers = Qt::KeyboardModifiers(first & kModifierBits);
    }
    const KeyPair pair(nativeKeycode(m_key), nativeModifiers(m_modifiers));
    // For Ctrl+B the pair is (66, 2) and the identifier 66 ^ 2 = 64; withdrawal must arrive at the
    // same numbers.
    const bool accepted =
        hotkey::RegisterHotKey(HotKeyId(pair), pair.second, pair.first) == hotkey::HotKeyResult::Ok;
    // A refused key must never fire: were its pair in the map, this filter
    // would take the presses of whichever registration does hold the key.
    if (accepted) m_shortcuts.insert(pair, this);
    return accepted;
}

bool MyGlobalShortCut::UnregisterHotKey() {
    // A refused key holds no registration of its own; withdrawing its pair
    // would take away the one that does hold the key.
    if (!m_registered) return false;
    // Cleared first, so a repeated call, such as the destructor's after an explicit one, stops at
    // the guard.
    m_registered = false;
    const KeyPair pair(nativeKeycode(m_key), nativeModifiers(m_modifiers));
    m_shortcuts.remove(pair);
    return hotkey::UnregisterHotKey(HotKeyId(pair), pair.second, pair.first);
}

quint32 MyGlobalShortCut::nativeKeycode(Qt::Key key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return quint32(key);  // '0'..'9'
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return quint32(key);  // 'A'..'Z'
    // F1 to F24 are consecutive in both numberings: F5 gives 112 + 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + quint32(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space: return 32;
    case Qt::Key_Asterisk: return 106;
    case Qt::Key_Plus: return 107;
    case Qt::Key_Comma: return 108;
    case Qt::Key_Minus: return 109;
    case Qt::Key_Slash: return 111;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab, so both names lead to the one physical key.
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Pause: return 19;
    case Qt::Key_Print: return 42;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Home: return 36;
    case Qt::Key_End: return 35;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    default: return 0;
    }
}

// Each flag is a separate bit added at most once, so the sum equals a bitwise OR: Ctrl+Shift gives
// 2 + 4 = 6.
quint32 MyGlobalShortCut::nativeModifiers(Qt::KeyboardModifiers modifiers) {
    quint32 flags = 0;
    if (modifiers & Qt::ShiftModifier) flags += hotkey::kModShift;
    if (modifiers & Qt::ControlModifier) flags += hotkey::kModControl;
    if (modifiers & Qt::AltModifier) flags += hotkey::kModAlt;
    if (modifiers & Qt::MetaModifier) flags += hotkey::kModWin;
    return flags;
}
