// The first picture's wait for the screen clear of the windows hidden for a
// recording, on a display of the test's own: a window framed by a window
// manager shows until the manager takes its frame away, however soon the
// place was drawn after the window hid itself; a window that stays shown
// counts once its place was drawn anew.
#include <gtest/gtest.h>

#include <QRect>

#include <atomic>
#include <memory>

#include "app/record/ScreenRepaintWait.h"
#include "tests/support/Desktop.h"
#include "tests/support/FakeWindowManager.h"
#include "tests/support/TestX.h"

namespace {

using testsupport::Desktop;
using testsupport::DesktopKind;
using testsupport::FakeWindowManager;
using testsupport::TestX;
using testsupport::XClient;

constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kGreen = 0x00ff00;
const QRect kPlace(400, 300, 300, 200);
// Long enough for a wait that is to give up to have seen every notice sent
// before it began.
constexpr int kGivesUpMs = 300;

class ScreenRepaintWaitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_desktop = new Desktop;
        QString error;
        ASSERT_TRUE(s_desktop->Start(DesktopKind::Bare, &error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete s_desktop;
        s_desktop = nullptr;
    }
    uint32_t Middle() { return x.Pixel(kPlace.center().x(), kPlace.center().y()); }

    static Desktop* s_desktop;
    TestX x;
    std::atomic<bool> cancel{false};
};

Desktop* ScreenRepaintWaitTest::s_desktop = nullptr;

TEST_F(ScreenRepaintWaitTest, AFramedWindowShowsUntilItsFrameLeaves) {
    XClient client;
    ASSERT_TRUE(client.Ok());
    const uint32_t root = x.Pixel(10, 10);
    xcb_window_t window = 0;
    xcb_window_t frame = 0;
    {
        FakeWindowManager manager;
        ASSERT_TRUE(manager.Ok());
        window = client.Window(kPlace.x(), kPlace.y(), kPlace.width(), kPlace.height(), kRed);
        client.Map(window);
        ASSERT_EQ(manager.NextMapRequest(), window);
        frame = manager.Frame(window, kPlace.width(), kPlace.height());
        manager.Show(frame, kPlace.x(), kPlace.y());
        ASSERT_TRUE(x.WaitPixel(kPlace.center().x(), kPlace.center().y(), kRed));

        std::unique_ptr<CScreenRepaintWait> wait = CScreenRepaintWait::Watch();
        ASSERT_TRUE(wait);
        wait->Note(window);
        // Hidden: its place is drawn at once, in the frame's black.
        client.Unmap(window);
        wait->Uncover(window, kPlace);
        ASSERT_TRUE(wait->HasUncovered());
        EXPECT_FALSE(wait->Wait(kGivesUpMs, cancel));
        EXPECT_EQ(Middle(), 0x000000u);

        manager.Release(window, frame);
        EXPECT_TRUE(wait->Wait(10000, cancel));
        EXPECT_EQ(Middle(), root);
    }
}

TEST_F(ScreenRepaintWaitTest, AnUnframedWindowAndAWindowStillShown) {
    struct Case {
        const char* what;
        bool hide;   // the window hides itself, else it stays shown
        bool draw;   // a shown window is drawn anew on its place
        bool clear;  // the wait sees the screen clear
    };
    const Case cases[] = {
        {"hidden", true, false, true},
        {"shown, drawn anew", false, true, true},
        {"shown, not drawn", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const xcb_window_t window = x.Window(kPlace.x(), kPlace.y(), kPlace.width(), kPlace.height(), kRed);
        std::unique_ptr<CScreenRepaintWait> wait = CScreenRepaintWait::Watch();
        ASSERT_TRUE(wait);
        wait->Note(window);
        if (c.hide) x.Unmap(window);
        if (c.draw) x.SetColour(window, kGreen);
        wait->Uncover(window, kPlace);
        EXPECT_EQ(wait->Wait(c.clear ? 10000 : kGivesUpMs, cancel), c.clear);
        x.DestroyAll();
    }
}

}  // namespace
