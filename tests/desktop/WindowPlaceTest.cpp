// Qt's idea of where a top-level window is, kept true while a window manager
// takes the window when it is shown, on a display of the test's own where the
// test is the manager and stops between the manager's steps: the window put
// into a new frame at the root's corner, Qt reading the notices of that, the
// frame moved to its place and shown without a notice to the window.
#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QRect>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/stacking/WindowPlace.h"
#include "tests/support/Desktop.h"
#include "tests/support/FakeWindowManager.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

using namespace testsupport;

Desktop* g_desktop = nullptr;

class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_desktop = new Desktop;
        QString error;
        ASSERT_TRUE(g_desktop->Start(DesktopKind::Bare, &error)) << error.toStdString();
    }
    void TearDown() override {
        delete g_desktop;
        g_desktop = nullptr;
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// Sees a property change of one window come through Qt's connection: the
// notices the server sent before it have been read by Qt then.
class MarkSeen : public QAbstractNativeEventFilter {
public:
    MarkSeen(xcb_window_t window, xcb_atom_t atom) : m_window(window), m_atom(atom) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~MarkSeen() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_property_notify_event_t*>(message);
        if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && e->window == m_window && e->atom == m_atom) {
            seen = true;
        }
        return false;
    }
    bool seen = false;

private:
    xcb_window_t m_window;
    xcb_atom_t m_atom;
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply) atom = reply->atom;
    std::free(reply);
    return atom;
}

TEST(WindowPlace, QtKeepsThePlaceAWindowManagerGivesWithoutANotice) {
    TestApp();
    plat::FollowScreenPlaces();
    struct Case {
        const char* what;
        QPoint shownAt;  // where the manager shows the frame
    };
    const QRect asked(300, 150, 400, 300);
    const Case cases[] = {
        {"where the window asked to be", asked.topLeft()},
        {"elsewhere", QPoint(520, 410)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWindowManager manager;
        ASSERT_TRUE(manager.Ok());
        QWidget widget;
        widget.setWindowFlags(Qt::FramelessWindowHint);
        widget.setGeometry(asked);
        widget.show();
        QGuiApplication::sync();
        const auto id = xcb_window_t(widget.winId());
        ASSERT_EQ(manager.NextMapRequest(), id);

        // Sized by the manager and put into its new frame, not shown yet; Qt
        // reads the notices of that.
        const QSize size(asked.width() + 20, asked.height() + 10);
        const xcb_window_t frame = manager.Frame(id, size.width(), size.height());
        const xcb_atom_t mark = Atom(manager.Connection(), "LUMORA_TEST_MARK");
        MarkSeen seen(id, mark);
        const uint32_t one = 1;
        xcb_change_property(manager.Connection(), XCB_PROP_MODE_REPLACE, id, mark, XCB_ATOM_CARDINAL, 32, 1, &one);
        manager.Sync();
        ASSERT_TRUE(WaitFor([&] { return seen.seen; }, 10000));
        Settle();
        EXPECT_EQ(widget.windowHandle()->geometry(), QRect(asked.topLeft(), size));
        EXPECT_TRUE(plat::ScreenPlace(widget.windowHandle()).isEmpty());

        // Shown at its place: Qt has it there, as the server has.
        manager.Show(frame, c.shownAt.x(), c.shownAt.y());
        const QRect shown(c.shownAt, size);
        EXPECT_TRUE(WaitFor([&] {
            return plat::ScreenPlace(widget.windowHandle()) == shown && widget.windowHandle()->geometry() == shown;
        }, 10000)) << widget.windowHandle()->geometry().x() << "," << widget.windowHandle()->geometry().y();
        EXPECT_EQ(widget.geometry(), shown);

        widget.hide();
        manager.Release(id, frame);
        Settle();
    }
}

}  // namespace
