// System-wide hot keys on the test display: registration through key grabs,
// presses sent with xdotool (XTest, as a real keyboard would), a second X client
// standing for another program that holds a key.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>

#include <X11/keysym.h>

#include <memory>

#include "app/shell/MyGlobalShortCut.h"
#include "tests/hotkeys/OtherXClient.h"
#include "tests/support/TestApp.h"

namespace {

void Xdotool(const QStringList& args) { ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString(); }

// Sends the key combination (xdotool's names) and lets the events arrive.
void Press(const char* keys) {
    Xdotool({"key", keys});
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

constexpr uint16_t kCtrl = XCB_MOD_MASK_CONTROL;
constexpr uint16_t kShift = XCB_MOD_MASK_SHIFT;
constexpr uint16_t kAlt = XCB_MOD_MASK_1;
constexpr uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr uint16_t kCapsLock = XCB_MOD_MASK_LOCK;

class GlobalShortCut : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::TestApp(); }
    void SetUp() override {
        ASSERT_EQ(QApplication::platformName(), QString("xcb")) << "needs the test display";
        ASSERT_TRUE(m_other.Ok());
        ASSERT_EQ(m_other.State() & (kNumLock | kCapsLock), 0) << "a lock key was left on";
    }
    OtherXClient m_other;
};

TEST_F(GlobalShortCut, PressEmitsActivatedOnceAndHoldsTheExactKey) {
    bool registered = false;
    MyGlobalShortCut shortcut("Ctrl+B", nullptr, &registered);
    ASSERT_TRUE(registered);
    EXPECT_TRUE(shortcut.isRegistered());
    EXPECT_EQ(shortcut.parent(), nullptr);

    // Held with Control alone, in every lock variant; other combinations stay free.
    EXPECT_FALSE(m_other.IsFree(XK_b, kCtrl));
    EXPECT_FALSE(m_other.IsFree(XK_b, kCtrl | kNumLock | kCapsLock));
    EXPECT_TRUE(m_other.IsFree(XK_b, 0));
    EXPECT_TRUE(m_other.IsFree(XK_b, kCtrl | kShift));

    QSignalSpy spy(&shortcut, &MyGlobalShortCut::activated);
    Press("ctrl+b");
    EXPECT_EQ(spy.count(), 1);
    Press("ctrl+shift+b");
    Press("b");
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(GlobalShortCut, LockKeysDoNotHideTheHotKey) {
    MyGlobalShortCut shortcut("Ctrl+Shift+F5");
    ASSERT_TRUE(shortcut.isRegistered());
    QSignalSpy spy(&shortcut, &MyGlobalShortCut::activated);

    struct LockCase {
        QStringList toggles;  // switch the locks on, and later off again
        uint16_t state;
    };
    const LockCase cases[] = {{{"Num_Lock"}, kNumLock}, {{"Caps_Lock"}, kCapsLock},
                              {{"Num_Lock", "Caps_Lock"}, kNumLock | kCapsLock}};
    int expected = 0;
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.toggles.join('+').toStdString());
        for (const QString& key : c.toggles) Xdotool({"key", key});
        ASSERT_EQ(m_other.State() & (kNumLock | kCapsLock), c.state);
        Press("ctrl+shift+F5");
        EXPECT_EQ(spy.count(), ++expected);
        Press("ctrl+F5");
        EXPECT_EQ(spy.count(), expected);
        for (const QString& key : c.toggles) Xdotool({"key", key});
        ASSERT_EQ(m_other.State() & (kNumLock | kCapsLock), 0);
    }
}

TEST_F(GlobalShortCut, KeyHeldByAnotherClientIsRefusedAndNeverFires) {
    ASSERT_TRUE(m_other.Grab(XK_b, kCtrl));
    bool registered = true;
    {
        MyGlobalShortCut refused("Ctrl+B", nullptr, &registered);
        EXPECT_FALSE(registered);
        EXPECT_FALSE(refused.isRegistered());
        QSignalSpy spy(&refused, &MyGlobalShortCut::activated);
        Press("ctrl+b");
        EXPECT_EQ(spy.count(), 0);
    }
    m_other.Ungrab(XK_b, kCtrl);

    // The other client holds only the Num Lock variant: the refusal must leave
    // none of the variants grabbed that were granted before it.
    ASSERT_TRUE(m_other.Grab(XK_b, kCtrl | kNumLock));
    {
        MyGlobalShortCut refused("Ctrl+B", nullptr, &registered);
        EXPECT_FALSE(registered);
    }
    EXPECT_TRUE(m_other.IsFree(XK_b, kCtrl));
    EXPECT_TRUE(m_other.IsFree(XK_b, kCtrl | kCapsLock));
    m_other.Ungrab(XK_b, kCtrl | kNumLock);

    // Once the other program lets go, the key can be had.
    MyGlobalShortCut accepted("Ctrl+B", nullptr, &registered);
    EXPECT_TRUE(registered);
}

TEST_F(GlobalShortCut, KeysWithoutCodeAreRefused) {
    for (const char* text : {"", "Ctrl+`", "Ctrl+Num+5", "Ctrl+F25", "nonsense+keys"}) {
        SCOPED_TRACE(text);
        bool registered = true;
        MyGlobalShortCut shortcut(text, nullptr, &registered);
        EXPECT_FALSE(registered);
    }
}

// Keys from across the table, pressed as a keyboard would send them.
struct PressCase {
    const char* sequence;
    const char* xdotoolKeys;
};
class GlobalShortCutPress : public GlobalShortCut, public ::testing::WithParamInterface<PressCase> {};

TEST_P(GlobalShortCutPress, Fires) {
    const PressCase& c = GetParam();
    MyGlobalShortCut shortcut(c.sequence);
    ASSERT_TRUE(shortcut.isRegistered());
    QSignalSpy spy(&shortcut, &MyGlobalShortCut::activated);
    Press(c.xdotoolKeys);
    EXPECT_EQ(spy.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GlobalShortCutPress,
    ::testing::Values(PressCase{"Ctrl+Alt+Space", "ctrl+alt+space"}, PressCase{"Ctrl+*", "ctrl+KP_Multiply"},
                      PressCase{"Alt+-", "alt+KP_Subtract"}, PressCase{"Meta+F9", "super+F9"},
                      PressCase{"Ctrl+7", "ctrl+7"}, PressCase{"Shift+PgDown", "shift+Next"},
                      PressCase{"Ctrl+Return", "ctrl+Return"}, PressCase{"Ctrl+Enter", "ctrl+KP_Enter"},
                      PressCase{"Ctrl+Backtab", "ctrl+Tab"}, PressCase{"Alt+Print", "alt+Print"}));

TEST_F(GlobalShortCut, TwoKeySequenceRegistersItsFirstKeyOnly) {
    MyGlobalShortCut shortcut("Ctrl+B, Ctrl+C");
    ASSERT_TRUE(shortcut.isRegistered());
    EXPECT_FALSE(m_other.IsFree(XK_b, kCtrl));
    EXPECT_TRUE(m_other.IsFree(XK_c, kCtrl));
    QSignalSpy spy(&shortcut, &MyGlobalShortCut::activated);
    Press("ctrl+b");
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(GlobalShortCut, EachPressReachesOnlyItsOwnShortcut) {
    MyGlobalShortCut record("Ctrl+B");
    MyGlobalShortCut whiteBoard("Ctrl+E");
    MyGlobalShortCut camera("Ctrl+N");
    QSignalSpy recordSpy(&record, &MyGlobalShortCut::activated);
    QSignalSpy whiteBoardSpy(&whiteBoard, &MyGlobalShortCut::activated);
    QSignalSpy cameraSpy(&camera, &MyGlobalShortCut::activated);

    Press("ctrl+e");
    EXPECT_EQ(recordSpy.count(), 0);
    EXPECT_EQ(whiteBoardSpy.count(), 1);
    EXPECT_EQ(cameraSpy.count(), 0);
    Press("ctrl+b");
    Press("ctrl+n");
    EXPECT_EQ(recordSpy.count(), 1);
    EXPECT_EQ(whiteBoardSpy.count(), 1);
    EXPECT_EQ(cameraSpy.count(), 1);
}

TEST_F(GlobalShortCut, ReplacingAShortcutMovesTheKeyToTheNewObject) {
    auto first = std::make_unique<MyGlobalShortCut>("Ctrl+B");
    ASSERT_TRUE(first->isRegistered());
    QSignalSpy firstSpy(first.get(), &MyGlobalShortCut::activated);

    // A second object for a key this process holds is refused; it must neither
    // take the presses nor, when deleted, the first one's registration.
    {
        auto duplicate = std::make_unique<MyGlobalShortCut>("Ctrl+B");
        EXPECT_FALSE(duplicate->isRegistered());
        QSignalSpy duplicateSpy(duplicate.get(), &MyGlobalShortCut::activated);
        Press("ctrl+b");
        EXPECT_EQ(firstSpy.count(), 1);
        EXPECT_EQ(duplicateSpy.count(), 0);
    }
    Press("ctrl+b");
    EXPECT_EQ(firstSpy.count(), 2);

    // Deleted first, then created again: accepted, and only the new one fires.
    first.reset();
    MyGlobalShortCut second("Ctrl+B");
    ASSERT_TRUE(second.isRegistered());
    QSignalSpy secondSpy(&second, &MyGlobalShortCut::activated);
    Press("ctrl+b");
    EXPECT_EQ(secondSpy.count(), 1);
}

TEST_F(GlobalShortCut, KeysSharingAnIdentifierStayApart) {
    // 66 ^ MOD_CONTROL and 65 ^ MOD_ALT are both 64.
    auto ctrlB = std::make_unique<MyGlobalShortCut>("Ctrl+B");
    MyGlobalShortCut altA("Alt+A");
    ASSERT_TRUE(ctrlB->isRegistered());
    ASSERT_TRUE(altA.isRegistered());
    QSignalSpy ctrlBSpy(ctrlB.get(), &MyGlobalShortCut::activated);
    QSignalSpy altASpy(&altA, &MyGlobalShortCut::activated);

    Press("ctrl+b");
    Press("alt+a");
    EXPECT_EQ(ctrlBSpy.count(), 1);
    EXPECT_EQ(altASpy.count(), 1);

    // Withdrawing one identifier's registration leaves the other's key alone.
    ctrlB.reset();
    EXPECT_TRUE(m_other.IsFree(XK_b, kCtrl));
    EXPECT_FALSE(m_other.IsFree(XK_a, kAlt));
    Press("alt+a");
    EXPECT_EQ(altASpy.count(), 2);
}

// The virtual-key and modifier tables.
struct KeyCase {
    Qt::Key key;
    quint32 code;
};
class NativeKeycode : public ::testing::TestWithParam<KeyCase> {};

TEST_P(NativeKeycode, MapsToVirtualKey) {
    EXPECT_EQ(MyGlobalShortCut::nativeKeycode(GetParam().key), GetParam().code) << std::hex << GetParam().key;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NativeKeycode,
    ::testing::Values(
        KeyCase{Qt::Key_Space, 32}, KeyCase{Qt::Key_Asterisk, 106}, KeyCase{Qt::Key_Plus, 107},
        KeyCase{Qt::Key_Comma, 108}, KeyCase{Qt::Key_Minus, 109}, KeyCase{Qt::Key_Slash, 111},
        KeyCase{Qt::Key_0, 48}, KeyCase{Qt::Key_9, 57}, KeyCase{Qt::Key_A, 65}, KeyCase{Qt::Key_Z, 90},
        KeyCase{Qt::Key_Escape, 27}, KeyCase{Qt::Key_Tab, 9}, KeyCase{Qt::Key_Backtab, 9},
        KeyCase{Qt::Key_Backspace, 8}, KeyCase{Qt::Key_Return, 13}, KeyCase{Qt::Key_Enter, 13},
        KeyCase{Qt::Key_Insert, 45}, KeyCase{Qt::Key_Delete, 46}, KeyCase{Qt::Key_Pause, 19},
        KeyCase{Qt::Key_Print, 42}, KeyCase{Qt::Key_Clear, 12}, KeyCase{Qt::Key_Home, 36},
        KeyCase{Qt::Key_End, 35}, KeyCase{Qt::Key_Left, 37}, KeyCase{Qt::Key_Up, 38},
        KeyCase{Qt::Key_Right, 39}, KeyCase{Qt::Key_Down, 40}, KeyCase{Qt::Key_PageUp, 33},
        KeyCase{Qt::Key_PageDown, 34}, KeyCase{Qt::Key_F1, 112}, KeyCase{Qt::Key_F5, 116},
        KeyCase{Qt::Key_F24, 135},
        // Outside the table, and a keypad key (its flag stays in the code).
        KeyCase{Qt::Key_F25, 0}, KeyCase{Qt::Key_QuoteLeft, 0}, KeyCase{Qt::Key_Period, 0},
        KeyCase{Qt::Key_Shift, 0}, KeyCase{Qt::Key(Qt::Key_5 | Qt::KeypadModifier), 0},
        KeyCase{Qt::Key(0), 0}));

TEST(NativeModifiers, SumsTheSystemFlags) {
    EXPECT_EQ(MyGlobalShortCut::nativeModifiers(Qt::NoModifier), 0u);
    EXPECT_EQ(MyGlobalShortCut::nativeModifiers(Qt::ShiftModifier), 4u);
    EXPECT_EQ(MyGlobalShortCut::nativeModifiers(Qt::ControlModifier), 2u);
    EXPECT_EQ(MyGlobalShortCut::nativeModifiers(Qt::AltModifier), 1u);
    EXPECT_EQ(MyGlobalShortCut::nativeModifiers(Qt::MetaModifier), 8u);
    EXPECT_EQ(MyGlobalShortCut::nativeModifiers(Qt::ControlModifier | Qt::ShiftModifier), 6u);
    EXPECT_EQ(MyGlobalShortCut::nativeModifiers(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                Qt::MetaModifier | Qt::KeypadModifier),
              15u);
}

}  // namespace
