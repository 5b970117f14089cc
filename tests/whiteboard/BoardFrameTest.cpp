// The whiteboard over the recording-area frame of a main window on the test
// display: the hot key opens and closes it with its 200 ms animation, a
// switch during the animation turns it round, and afterwards the board's
// visibility, its active flag and g_whiteBoardOn agree. Screenshots of the
// white and the black board with their bars, with a compositing manager.

#include <QAbstractAnimation>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/RECAreaWidget.h"
#include "app/whiteboard/PaintPageWidget.h"
#include "app/whiteboard/PaintToolBarWidget.h"
#include "app/whiteboard/WhiteBlackBoardWidget.h"
#include "app/whiteboard/WhiteboardState.h"
#include "platform/compositor/Compositor.h"
#include "tests/support/CompositorProcess.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using testsupport::WaitFor;

namespace {

class BoardFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::TestApp(); }
    void SetUp() override {
        g_whiteBoardOn = false;
        m_window = std::make_unique<TestMainWindow>();
        m_window->on_ShowMainWindow();
        m_area = RECMainWindowTestAccess(m_window.get()).recArea();
        ASSERT_TRUE(m_area);
        m_area->setGeometry(100, 80, 1200, 700);
        m_area->show();
        m_board = m_area->whiteBoard();
        ASSERT_TRUE(m_board);
    }
    void TearDown() override {
        if (m_window) m_window->ReleaseResource();
        m_window.reset();
        testsupport::FlushDeferredDeletes();
        g_whiteBoardOn = false;
    }

    void HotKey() { QMetaObject::invokeMethod(m_window.get(), "on_hotKeyWhiteBoard"); }
    bool Settled(bool open) {
        const int full = m_area->frameGeometry().height();
        return m_board->isVisible() == open && (!open || m_board->height() == full);
    }
    // No animation of the window or of the recording area (a window of its
    // own) runs.
    bool AnimationsEnded() const {
        auto animations = m_window->findChildren<QAbstractAnimation*>();
        animations += m_area->findChildren<QAbstractAnimation*>();
        return std::all_of(animations.begin(), animations.end(), [](const QAbstractAnimation* a) {
            return a->state() == QAbstractAnimation::Stopped;
        });
    }
    // Visibility, active flag and the shared flag say the same.
    void ExpectAgree(bool open) {
        EXPECT_EQ(m_board->isVisible(), open);
        EXPECT_EQ(m_board->IsActive(), open);
        EXPECT_EQ(g_whiteBoardOn, open);
        EXPECT_EQ(m_board->ToolBar() && m_board->ToolBar()->isVisible(), open);
        EXPECT_EQ(m_board->PageBar() && m_board->PageBar()->isVisible(), open);
    }
    // Heights the board passes through until it settles.
    std::vector<int> Heights(bool open) {
        std::vector<int> seen;
        WaitFor(
            [&] {
                seen.push_back(m_board->height());
                return Settled(open);
            },
            10000);
        return seen;
    }

    std::unique_ptr<TestMainWindow> m_window;
    RECAreaWidget* m_area = nullptr;
    WhiteBlackBoardWidget* m_board = nullptr;
};

}  // namespace

TEST_F(BoardFrameTest, HotKeyOpensAndClosesWithTheAnimation) {
    const QRect g = m_area->frameGeometry();
    HotKey();
    EXPECT_TRUE(g_whiteBoardOn);
    EXPECT_TRUE(m_board->isVisible());
    EXPECT_LT(m_board->height(), g.height()) << "the board grows from 5 px";
    const std::vector<int> opening = Heights(true);
    ASSERT_TRUE(Settled(true));
    EXPECT_EQ(m_board->geometry(), g);
    EXPECT_TRUE(std::any_of(opening.begin(), opening.end(), [&](int h) { return h > 5 && h < g.height(); }))
        << "half way between 5 px and the full height";
    ExpectAgree(true);
    EXPECT_TRUE(m_area->IsWhiteBoardVisible());

    HotKey();
    EXPECT_FALSE(g_whiteBoardOn) << "off for the caller at once";
    EXPECT_TRUE(m_board->isVisible()) << "hidden when the animation ends";
    Heights(false);
    ExpectAgree(false);
}

TEST_F(BoardFrameTest, SwitchDuringTheAnimationTurnsItRound) {
    // Open, and close again while it still opens: ends closed.
    HotKey();
    HotKey();
    Heights(false);
    ExpectAgree(false);

    // Open, close, open again while it closes: ends open with the flag set.
    HotKey();
    Heights(true);
    HotKey();
    ASSERT_TRUE(WaitFor([&] { return m_board->height() < m_area->height(); }, 10000));
    HotKey();
    EXPECT_TRUE(g_whiteBoardOn);
    Heights(true);
    ASSERT_TRUE(Settled(true));
    // Once every animation of the window has ended and its last posted
    // events are served, nothing is left that could hide the board.
    ASSERT_TRUE(WaitFor([&] { return AnimationsEnded(); }, 10000));
    testsupport::Settle();
    ExpectAgree(true);
    EXPECT_EQ(m_board->height(), m_area->frameGeometry().height());

    // Three quick switches from open: ends closed, everything agreeing.
    HotKey();
    HotKey();
    HotKey();
    Heights(false);
    ExpectAgree(false);
}

TEST_F(BoardFrameTest, ClosingKeepsThePagesAndTheRecordingEndResetsThem) {
    HotKey();
    Heights(true);
    m_board->AddPage();
    m_board->SetBlackBoard(true);
    HotKey();
    Heights(false);
    m_area->OnRecordEnded();
    EXPECT_EQ(m_board->PageCount(), 2) << "a closed board keeps its pages";
    HotKey();
    Heights(true);
    EXPECT_EQ(m_board->CurrentPage(), 1);
    EXPECT_FALSE(m_board->IsPageWhite(1));
    m_area->OnRecordEnded();
    EXPECT_EQ(m_board->PageCount(), 1);
    EXPECT_TRUE(m_board->IsPageWhite(0));
    EXPECT_EQ(m_board->PageBar()->PageLabel()->text(), QStringLiteral("<font color = #ffffff>1</font>/1"));
}

TEST_F(BoardFrameTest, ScreenshotsOfTheWhiteAndTheBlackBoard) {
    ASSERT_TRUE(WaitFor([] { return !plat::CompositorRunning(); }, 20000))
        << "a compositing manager already runs on the test display";
    testsupport::CompositorProcess compositor;
    ASSERT_TRUE(compositor.Start());
    ASSERT_TRUE(WaitFor([] { return plat::CompositorRunning(); }, 20000));
    m_area->setGeometry(200, 60, 1100, 640);
    HotKey();
    Heights(true);
    m_board->AddPage();
    m_board->AddPage();
    m_board->PrevPage();
    m_board->PageBar()->UpdatePageLabel();
    ASSERT_TRUE(testsupport::WaitShown(m_board->PageBar()));
    ASSERT_TRUE(testsupport::WaitShown(m_board->ToolBar()));
    testsupport::Settle();
    EXPECT_TRUE(testsupport::SaveRootScreen(QStringLiteral("whiteboard_white")));
    QTest::mousePress(m_board->ToolBar()->BoardLabel(), Qt::LeftButton);
    QTest::mouseRelease(m_board->ToolBar()->BoardLabel(), Qt::LeftButton);
    testsupport::Settle();
    EXPECT_TRUE(testsupport::SaveRootScreen(QStringLiteral("whiteboard_black")));
    HotKey();
    Heights(false);
    compositor.Stop();
}
