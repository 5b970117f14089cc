// A modal window shown and hidden before the server's notice of its map is
// read (a busy panel over a step that ends at once): Qt must not carry out the
// activation it kept for the window's map, which would give the keyboard to an
// unmapped window (BadMatch on the console). A modal window that stays gets
// the keyboard as before, also when shown again after such a hide.

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/stacking/HiddenMapNotice.h"
#include "platform/stacking/XcbAtom.h"
#include "tests/support/QtMessages.h"
#include "tests/support/Waits.h"

namespace {

constexpr uint8_t kSetInputFocus = 42;

// What the application's events held, seen before Qt (and the filter under
// test) handle them.
class Seen : public QAbstractNativeEventFilter {
public:
    explicit Seen(xcb_window_t window) : m_window(window) {}
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == 0) {
            const auto* error = static_cast<const xcb_generic_error_t*>(message);
            if (error->major_code == kSetInputFocus && error->resource_id == m_window) ++focusErrors;
        } else if (kind == XCB_MAP_NOTIFY) {
            const auto* map = static_cast<const xcb_map_notify_event_t*>(message);
            if (map->event == m_window && map->window == m_window) ++maps;
        } else if (kind == XCB_PROPERTY_NOTIFY) {
            const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
            if (change->window == m_window && change->atom == marker) ++marks;
        }
        return false;
    }
    xcb_atom_t marker = XCB_NONE;
    int maps = 0;
    int marks = 0;
    int focusErrors = 0;

private:
    xcb_window_t m_window;
};

// Every error of the requests made so far has come in once the notice of a
// property changed after them has: the server answers in order.
void AllAnswered(Seen* seen, xcb_window_t window) {
    const int before = seen->marks;
    const uint32_t value = uint32_t(before);
    xcb_change_property(QX11Info::connection(), XCB_PROP_MODE_REPLACE, window, seen->marker, XCB_ATOM_CARDINAL, 32,
                        1, &value);
    xcb_flush(QX11Info::connection());
    ASSERT_TRUE(testsupport::WaitFor([&] { return seen->marks > before; }, 10000));
}

xcb_window_t InputFocus() {
    xcb_connection_t* c = QX11Info::connection();
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
}

}  // namespace

TEST(HiddenMapNotice, ModalWindowHiddenBeforeItsMapIsReadTakesNoFocus) {
    static int argc = 1;
    static char name[] = "plat_hidden_map_test";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ASSERT_TRUE(QX11Info::isPlatformX11());
    plat::IgnoreMapsOfHiddenWindows();

    QWindow owner;
    owner.setGeometry(100, 100, 300, 200);
    owner.show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return owner.isExposed(); }, 10000));
    owner.requestActivate();
    ASSERT_TRUE(testsupport::WaitFor([&] { return QGuiApplication::focusWindow() == &owner; }, 10000));

    QWindow panel;
    panel.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    panel.setModality(Qt::ApplicationModal);
    panel.setGeometry(150, 150, 210, 130);
    panel.create();
    const xcb_window_t id = xcb_window_t(panel.winId());
    Seen seen(id);
    seen.marker = plat::InternAtom(QX11Info::connection(), "_LUMORA_TEST_MARK");
    app.installNativeEventFilter(&seen);
    testsupport::QtMessages messages;

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Shown and hidden in one go: the notice of the map comes after the hide.
        const int maps = seen.maps;
        panel.show();
        panel.hide();
        ASSERT_TRUE(testsupport::WaitFor([&] { return seen.maps > maps; }, 10000));
        AllAnswered(&seen, id);
        EXPECT_EQ(seen.focusErrors, 0) << messages.Text().toStdString();
        EXPECT_NE(InputFocus(), id);
        EXPECT_NE(QGuiApplication::focusWindow(), &panel);
    }

    // Shown to stay: it is mapped and takes the keyboard.
    panel.show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return panel.isExposed(); }, 10000));
    EXPECT_TRUE(testsupport::WaitFor([&] { return QGuiApplication::focusWindow() == &panel; }, 10000));
    EXPECT_EQ(InputFocus(), id);
    panel.hide();
    AllAnswered(&seen, id);
    EXPECT_EQ(seen.focusErrors, 0) << messages.Text().toStdString();
    EXPECT_FALSE(messages.Text().contains("XCB error")) << messages.Text().toStdString();
    app.removeNativeEventFilter(&seen);
}
