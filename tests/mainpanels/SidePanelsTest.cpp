// The side panels without the main window: three plain windows as the
// panels and a host of the test that records what it is asked. One panel at
// a time, the fades in and out, the window making room, the sound panel's
// tone delay, and the panels leaving for a dialog or the mini bar.

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/SidePanels.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

using namespace testsupport;

// Each request becomes one short text in call order, so a test can compare the whole log and catch
// a missing, extra or misplaced call. PanelAnchor is a plain query and leaves no entry.
class FakeHost : public ISidePanelsHost {
public:
    QPoint PanelAnchor() const override { return anchor; }
    void MakeRoomBelow(int panelHeight) override { Put("room " + std::to_string(panelHeight)); }
    void EnableTestTone(bool enable) override { Put(enable ? "tone on" : "tone off"); }
    void ListOpening() override { Put("list opening"); }
    void SoundOpened() override { Put("sound opened"); }

    void Put(const std::string& entry) { log.push_back(entry); }

    QPoint anchor{40, 200};
    std::vector<std::string> log;
};

// The heights passed in differ (420, 300, 360), so a "room" entry in the log also tells which
// panel asked for the space.
std::unique_ptr<QWidget> Panel(int height) {
    auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel->resize(540, height);
    return panel;
}

class SidePanelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
    // The widgets stay owned by the fixture and m_panels gets bare pointers. Members are destroyed
    // in reverse order, so the widgets go before m_panels, and m_panels before the host it points
    // to.
    void SetUp() override { m_panels.SetPanels(m_list.get(), m_sound.get(), m_cameras.get()); }
    bool Hidden(QWidget* w) {
        return WaitFor([w] { return !w->isVisible(); }, 10000);
    }

    FakeHost m_host;
    SidePanels m_panels{&m_host};
    std::unique_ptr<QWidget> m_list = Panel(420);
    std::unique_ptr<QWidget> m_sound = Panel(300);
    std::unique_ptr<QWidget> m_cameras = Panel(360);
};

TEST_F(SidePanelsTest, EachButtonOpensItsPanelAtTheAnchorAndTheOthersLeave) {
    struct Case {
        const char* name;
        void (SidePanels::*toggle)();
        QWidget* panel;
        std::vector<std::string> log;
    };
    // These are steps of one sequence, not independent cases: each starts with the panel the step
    // before left open. "tone off" is expected in the third step only because the second opened
    // the sound panel, so reordering changes the logs.
    const std::vector<Case> cases = {
        {"list", &SidePanels::ToggleList, m_list.get(), {"room 420", "list opening"}},
        {"sound", &SidePanels::ToggleSound, m_sound.get(), {"room 300", "sound opened"}},
        // The sound panel that shows leaves with its tone.
        {"cameras", &SidePanels::ToggleCameras, m_cameras.get(), {"tone off", "room 360"}},
        {"list again", &SidePanels::ToggleList, m_list.get(), {"room 420", "list opening"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_host.log.clear();
        (m_panels.*c.toggle)();
        EXPECT_EQ(m_host.log, c.log);
        EXPECT_TRUE(c.panel->isVisible());
        EXPECT_EQ(c.panel->pos(), m_host.anchor);
        // Checked with no wait, because switching panels hides the old one at once. Only a second
        // press on the same button fades.
        for (QWidget* other : {m_list.get(), m_sound.get(), m_cameras.get()}) {
            if (other != c.panel) {
                EXPECT_FALSE(other->isVisible());
            }
        }
    }
}

TEST_F(SidePanelsTest, ASecondPressFadesThePanelOutAndRestoresItsOpacity) {
    m_panels.ToggleCameras();
    ASSERT_TRUE(WaitShown(m_cameras.get()));
    // The anchor moves between the two presses, so the position check proves that the closing
    // press places the panel again before it fades.
    m_host.anchor = QPoint(90, 260);
    m_panels.ToggleCameras();
    EXPECT_EQ(m_cameras->pos(), m_host.anchor);
    ASSERT_TRUE(Hidden(m_cameras.get()));
    // The fade works on the window opacity. If it were not put back to 1.0, the next opening would
    // show a transparent panel.
    EXPECT_DOUBLE_EQ(m_cameras->windowOpacity(), 1.0);
}

TEST_F(SidePanelsTest, TheToneStartsTwelveTicksAfterTheSoundPanelOpenedUnlessItLeft) {
    m_panels.ToggleSound();
    EXPECT_EQ(m_panels.ToneDelay(), SidePanels::kToneDelayTicks);
    m_host.log.clear();
    // Counting from 1 makes one tick fewer than the delay, so the log must still be empty here and
    // the next single tick must bring the tone.
    for (int i = 1; i < SidePanels::kToneDelayTicks; ++i) m_panels.Tick();
    EXPECT_TRUE(m_host.log.empty());
    m_panels.Tick();
    EXPECT_EQ(m_host.log, std::vector<std::string>{"tone on"});
    EXPECT_EQ(m_panels.ToneDelay(), 0);

    // Closed before its tone: none comes, and the closed panel stops it.
    m_panels.HideSound();
    m_panels.ToggleSound();
    m_panels.ToggleSound();
    EXPECT_EQ(m_panels.ToneDelay(), 0);
    ASSERT_TRUE(Hidden(m_sound.get()));
    // Cleared after the fade, so whatever the closing itself logged is dropped and only calls made
    // by the ticks below would count.
    m_host.log.clear();
    for (int i = 0; i < SidePanels::kToneDelayTicks; ++i) m_panels.Tick();
    EXPECT_TRUE(m_host.log.empty());
}

TEST_F(SidePanelsTest, PanelsLeaveForADialogAndForTheMiniBar) {
    m_panels.ToggleSound();
    m_host.anchor = QPoint(10, 30);
    m_host.log.clear();
    // Unlike a second press this hides without a fade, hence no wait. The panel still follows the
    // changed anchor, and the pending tone delay is dropped along with the tone.
    m_panels.HideForDialog();
    EXPECT_FALSE(m_sound->isVisible());
    EXPECT_EQ(m_sound->pos(), m_host.anchor);
    EXPECT_EQ(m_host.log, std::vector<std::string>{"tone off"});
    EXPECT_EQ(m_panels.ToneDelay(), 0);

    m_panels.ToggleList();
    m_panels.FadeOutAll(50);
    ASSERT_TRUE(Hidden(m_list.get()));
    EXPECT_DOUBLE_EQ(m_list->windowOpacity(), 1.0);

    // Panels the window dropped are left alone.
    m_panels.SetPanels(nullptr, nullptr, nullptr);
    m_host.log.clear();
    // With no panels set, a toggle must not reach the host either: a "room" entry here would make
    // the window grow for nothing.
    m_panels.ToggleList();
    m_panels.ToggleSound();
    m_panels.HideAll();
    EXPECT_TRUE(m_host.log.empty());
    EXPECT_FALSE(m_list->isVisible());
}

}  // namespace
