// The menus and the tray without the main window: a plain owner window. The
// entries tell what was chosen, the record-area entries follow the screen,
// the tray's rows follow the recording and the stream, and a menu that just
// closed does not open again at once.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>
#include <QWidgetAction>

#include <string>
#include <vector>

#include "app/record/Mp4RecordMgr.h"
#include "app/shell/WindowMenus.h"
#include "app/widgets/MyWidgetAction.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

// Declared at global scope, before the unnamed namespace: a class of the same name inside it would
// be another type and would not match a friend declaration for the global one.
class WindowMenusTestAccess {
public:
    explicit WindowMenusTestAccess(WindowMenus* m) : m_(m) {}
    QMenu* setMenu() const { return m_->set_menu_; }
    QMenu* recordMenu() const { return m_->record_menu_; }
    bool setMenuShown() const { return m_->set_menu_shown_; }
    MyWidgetAction* startRow() const { return m_->tray_start_row_; }
    QWidgetAction* startAction() const { return m_->tray_start_action_; }
    QWidgetAction* stopAction() const { return m_->tray_stop_action_; }
    QWidgetAction* streamAction() const { return m_->tray_stream_action_; }

private:
    // Not owned. Each accessor reads the member afresh, so this object may be made before Build
    // and still see the menus that Build creates.
    WindowMenus* m_;
};

namespace {

using namespace testsupport;

std::vector<std::string> Texts(const QMenu* menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu->actions()) texts.push_back(action->text().toStdString());
    return texts;
}

class WindowMenusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }

    QWidget m_owner;
    // Declaration order matters here: the menus take the address of m_owner, and the access object
    // takes the pointer to the menus.
    WindowMenus* m_menus = new WindowMenus(&m_owner);
    WindowMenusTestAccess m_a{m_menus};
};

TEST_F(WindowMenusTest, RecordAreaEntriesFollowTheScreenAndTellTheChoice) {
    struct Case {
        QSize screen;
        std::vector<std::string> entries;
    };
    // A size is offered only when the screen exceeds it by a margin. A 1280 wide screen therefore
    // lacks the 1280*720 entry, and a 1024x768 screen lacks its own size.
    const std::vector<Case> cases = {
        {{1920, 1080}, {"全屏", "自定义框选", "1280*720 (720P)", "850*480 (480P)", "1024*768"}},
        {{1280, 800}, {"全屏", "自定义框选", "850*480 (480P)", "1024*768"}},
        {{1024, 768}, {"全屏", "自定义框选", "850*480 (480P)"}},
        {{800, 600}, {"全屏", "自定义框选"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.width());
        std::vector<std::string> entries;
        for (const QString& entry : WindowMenus::RecordMenuEntries(c.screen)) entries.push_back(entry.toStdString());
        EXPECT_EQ(entries, c.entries);
    }

    const QRect screen(0, 0, 1280, 800);
    ASSERT_TRUE(m_menus->Build(screen, false, true));
    // A second Build is refused and changes nothing: the menu keeps the four entries for 1280x800
    // instead of the five that 1920x1080 would give.
    EXPECT_FALSE(m_menus->Build(QRect(0, 0, 1920, 1080), false, true));
    EXPECT_EQ(Texts(m_a.recordMenu()), cases[1].entries);
    QSignalSpy chosen(m_menus, &WindowMenus::recordAreaChosen);
    // Triggering the entries in menu order makes signal number i belong to entry i, which the
    // index checks below rely on.
    for (QAction* action : m_a.recordMenu()->actions()) action->trigger();
    ASSERT_EQ(chosen.count(), 4);
    EXPECT_EQ(chosen[0][0].toString(), QString::fromUtf8("全屏"));
    // The full-screen choice carries the rectangle that was given to Build, so the receiver needs
    // no screen lookup of its own.
    EXPECT_EQ(chosen[0][1].toRect(), screen);
    EXPECT_EQ(chosen[3][0].toString(), QStringLiteral("1024*768"));

    QSignalSpy settings(m_menus, &WindowMenus::settingsChosen);
    QSignalSpy start(m_menus, &WindowMenus::trayStartChosen);
    m_a.setMenu()->actions().first()->trigger();
    m_a.startAction()->trigger();
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(start.count(), 1);
}

TEST_F(WindowMenusTest, TrayRowsFollowTheRecordingTheExportAndTheStream) {
    m_menus->Build(QRect(0, 0, 1920, 1080), true, false);
    EXPECT_TRUE(m_menus->HideBarChecked());
    EXPECT_FALSE(m_a.stopAction()->isVisible());
    EXPECT_FALSE(m_a.streamAction()->isVisible());

    // One row serves as start, pause and resume, and its text names the next action, not the
    // current state: while recording it offers pause, while paused it offers resume. The stop row
    // is visible only between start and end.
    m_menus->ShowTrayRecordState(RECORD_STATE_STARTED);
    EXPECT_TRUE(m_a.stopAction()->isVisible());
    EXPECT_EQ(m_a.startRow()->text(), QString::fromUtf8("暂停录制"));
    m_menus->ShowTrayRecordState(RECORD_STATE_PAUSED);
    EXPECT_EQ(m_a.startRow()->text(), QString::fromUtf8("继续录制"));
    m_menus->ShowTrayRecordEnded();
    EXPECT_FALSE(m_a.stopAction()->isVisible());
    EXPECT_EQ(m_a.startRow()->text(), QString::fromUtf8("开始录制"));

    m_menus->SetRecordEntriesDisabled(true);
    EXPECT_TRUE(m_a.startRow()->isDisabled());
    // Disabling changes two things, the row widget and a property on its action. They must change
    // together, and the property is compared as text, so "false" and "true" are the values to
    // keep.
    EXPECT_EQ(m_a.startAction()->property("canHideMenu").toString(), QStringLiteral("false"));
    m_menus->SetRecordEntriesDisabled(false);
    EXPECT_FALSE(m_a.startRow()->isDisabled());
    EXPECT_EQ(m_a.stopAction()->property("canHideMenu").toString(), QStringLiteral("true"));

    m_menus->ShowStreamEntry(true);
    EXPECT_TRUE(m_a.streamAction()->isVisible());
    EXPECT_EQ(m_menus->StreamEntryText(), QString::fromUtf8("开启流媒体"));
    m_menus->SetStreamEntryText(QString::fromUtf8("关闭流媒体"));
    EXPECT_EQ(m_menus->StreamEntryText(), QString::fromUtf8("关闭流媒体"));
}

// The shown flag outlives the menu for a moment. A press on the menu's button first closes the
// open menu, and the flag lets that same press be told from a fresh one.
TEST_F(WindowMenusTest, AMenuThatJustClosedIsGuardedForAMoment) {
    m_menus->Build(QRect(0, 0, 1920, 1080), false, false);
    m_a.setMenu()->popup(QPoint(100, 100));
    ASSERT_TRUE(WaitFor([this] { return m_a.setMenu()->isVisible(); }, 10000));
    EXPECT_TRUE(m_a.setMenuShown());
    m_a.setMenu()->hide();
    // Read straight after hide, before the event loop runs again. The flag is cleared later from
    // the loop, so any wait placed in between could make this check fail.
    EXPECT_TRUE(m_a.setMenuShown());
    EXPECT_TRUE(WaitFor([this] { return !m_a.setMenuShown(); }, 10000));
}

}  // namespace
