// The switch to the mini bar without the main window: a plain window as the
// main window and a view of the test that keeps the bar's state and records
// what it is asked. The bar opening while the window fades out and hides, a
// return during the fade and after it, the choices of a recording's start,
// and the bar's place beside the recording-area frame.

#include <gtest/gtest.h>

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/MiniBarSwitch.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

using namespace testsupport;

std::string Point(const QPoint& p) { return std::to_string(p.x()) + "," + std::to_string(p.y()); }

class FakeView : public IMiniBarView {
public:
    explicit FakeView(QWidget* window) : window_(window) {}

    bool HasMiniBar() const override { return hasBar; }
    bool MiniBarStays() const override { return barStays; }
    QSize MiniBarSize() const override { return barSize; }
    void ShowMiniBar() override { Put("show bar"); }
    void DockMiniBarAt(const QPoint& pos) override { Put("dock " + Point(pos)); }
    void ShowMiniBarMinimisedAt(const QPoint& pos) override { Put("minimised at " + Point(pos)); }
    void MinimiseMiniBar() override { Put("minimise bar"); }
    bool KeepsMiniBarMinimised() const override { return keepMinimised; }
    QRect AreaFrame() const override { return areaFrame; }
    QRect AvailableArea() const override { return available; }
    void FadeOutPanels(int ms) override { Put("panels " + std::to_string(ms)); }
    void HideMainWindow() override {
        Put("hide main");
        window_->hide();
        window_->setWindowOpacity(1.0);
    }
    void SetAreaTopMost() override { Put("top most"); }

    void Put(const std::string& entry) { log.push_back(entry); }

    bool hasBar = true;
    bool barStays = false;
    bool keepMinimised = false;
    QSize barSize{300, 40};
    // The frame ends well above the screen's bottom: the bar goes below it,
    // right-aligned, at (1099 - 300 + 1, 599 + 2).
    QRect areaFrame{100, 100, 1000, 500};
    QRect available{0, 0, 1920, 1040};
    std::vector<std::string> log;

private:
    QWidget* const window_;
};

class MiniBarSwitchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
    void SetUp() override {
        m_window->resize(640, 260);
        m_window->show();
        ASSERT_TRUE(WaitShown(m_window.get()));
    }
    // The fade of the window towards the bar, while it exists.
    QPointer<QPropertyAnimation> Fade() const {
        const auto fades = m_window->findChildren<QPropertyAnimation*>();
        return fades.isEmpty() ? nullptr : fades.front();
    }
    bool Logged(const std::string& entry) const {
        return std::find(m_view.log.begin(), m_view.log.end(), entry) != m_view.log.end();
    }

    std::unique_ptr<QWidget> m_window = std::make_unique<QWidget>();
    FakeView m_view{m_window.get()};
    MiniBarSwitch m_switch{m_window.get(), &m_view};
};

TEST_F(MiniBarSwitchTest, TheBarOpensWhileTheWindowFadesOutAndHides) {
    m_switch.OpenMiniBar();
    EXPECT_EQ(m_view.log, (std::vector<std::string>{"show bar", "dock 800,601", "panels 300", "top most"}));
    EXPECT_TRUE(m_switch.IsLeavingForMiniBar());
    ASSERT_TRUE(WaitFor([this] { return Logged("hide main"); }, 10000));
    EXPECT_TRUE(m_window->isHidden());
    FlushDeferredDeletes();
    EXPECT_FALSE(m_switch.IsLeavingForMiniBar());

    // A bar that stays, or none, is left alone.
    for (const bool hasBar : {true, false}) {
        m_view.hasBar = hasBar;
        m_view.barStays = true;
        m_view.log.clear();
        m_switch.OpenMiniBar();
        EXPECT_TRUE(m_view.log.empty()) << hasBar;
        EXPECT_FALSE(m_switch.IsLeavingForMiniBar());
    }
}

TEST_F(MiniBarSwitchTest, AReturnDuringTheFadeLeavesTheWindowShownAndOpaque) {
    m_switch.OpenMiniBar();
    const QPointer<QPropertyAnimation> fade = Fade();
    ASSERT_TRUE(fade);
    m_switch.ReturnFromMiniBar();
    EXPECT_FALSE(m_switch.IsLeavingForMiniBar());
    // Once the fade is gone it can hide nothing more: a fade left running
    // is deleted only after its end, which hides the window.
    ASSERT_TRUE(WaitFor(
        [&fade] {
            FlushDeferredDeletes();
            return fade.isNull();
        },
        10000));
    EXPECT_FALSE(Logged("hide main"));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_DOUBLE_EQ(m_window->windowOpacity(), 1.0);
}

TEST_F(MiniBarSwitchTest, AReturnAfterTheFadeShowsTheWindowWhereItWasAndFadesItIn) {
    const QPoint place = m_window->pos();
    m_switch.OpenMiniBar();
    ASSERT_TRUE(WaitFor([this] { return m_window->isHidden(); }, 10000));
    m_switch.ReturnFromMiniBar();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_LT(m_window->windowOpacity(), 1.0);
    EXPECT_TRUE(WaitFor([this] { return m_window->windowOpacity() == 1.0; }, 10000));
    EXPECT_EQ(m_window->pos(), place);
    EXPECT_FALSE(m_switch.IsLeavingForMiniBar());
}

TEST_F(MiniBarSwitchTest, ARecordingsStartOpensMinimisesOrLeavesTheBar) {
    struct Case {
        const char* name;
        bool hasBar;
        bool keepMinimised;
        bool barStays;
        std::vector<std::string> log;
        bool leaving;
    };
    const std::vector<Case> cases = {
        {"bar opens", true, false, false, {"show bar", "dock 800,601", "panels 300", "top most"}, true},
        {"bar stays already", true, false, true, {}, false},
        // Kept minimised: the bar shows minimised, the window leaves as for
        // an opened bar.
        {"bar shows minimised", true, true, false, {"minimised at 800,601", "panels 300", "top most"}, true},
        {"bar shown is minimised", true, true, true, {"minimise bar"}, false},
        {"no bar", false, false, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_view.hasBar = c.hasBar;
        m_view.keepMinimised = c.keepMinimised;
        m_view.barStays = c.barStays;
        m_view.log.clear();
        m_switch.ShowForRecording();
        EXPECT_EQ(m_view.log, c.log);
        EXPECT_EQ(m_switch.IsLeavingForMiniBar(), c.leaving);
        m_switch.ReturnFromMiniBar();
        ASSERT_TRUE(m_window->isVisible());
    }
}

TEST_F(MiniBarSwitchTest, TheBarKeepsOnTheScreenWhenTheFrameReachesItsBottom) {
    struct Case {
        const char* name;
        QRect frame;
        std::string dock;
    };
    // The available rectangle ends at y 1040; the bar is 300 x 40.
    const std::vector<Case> cases = {
        {"room below", QRect(100, 100, 1000, 500), "dock 800,601"},
        // The bar would leave the screen below: it goes inside the frame,
        // right-aligned, above the frame's bottom.
        {"frame at the bottom", QRect(100, 100, 1000, 940), "dock 800,991"},
        {"frame past the bottom", QRect(0, 0, 1920, 1080), "dock 1620,1000"},
        // The bar ends on the screen's last row; a pixel lower it does not.
        {"bar just fits", QRect(100, 100, 1000, 899), "dock 800,1000"},
        {"bar just too tall", QRect(100, 100, 1000, 900), "dock 800,951"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_view.areaFrame = c.frame;
        m_view.log.clear();
        m_switch.OpenMiniBar();
        ASSERT_GE(m_view.log.size(), 2u);
        EXPECT_EQ(m_view.log[1], c.dock);
        m_switch.ReturnFromMiniBar();
    }
}

}  // namespace
