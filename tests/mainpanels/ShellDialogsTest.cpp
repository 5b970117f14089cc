// The main window's notices without the window: a plain window as their
// parent and a view of the test that says where the window, the recording
// and the mini bar are. Where a dialog is centred and kept on the screen,
// where a tip goes while a recording runs with the window away, the
// record-error notice's text for each kind, and the teacher choice.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/portal/TeacherChooseDialog.h"
#include "app/shell/RecordErrorDialog.h"
#include "app/shell/ShellDialogs.h"
#include "app/widgets/LmTipDialog.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

using namespace testsupport;

class FakeView : public IShellDialogsView {
public:
    QRect MainFrame() const override { return mainFrame; }
    bool MainShown() const override { return mainShown; }
    QRect ScreenArea() const override { return screen; }
    bool RecordingArea(QRect* area) const override {
        if (!recording) return false;
        *area = recorded;
        return true;
    }
    bool MiniBarShown(QRect* open, QPoint* centre) const override {
        if (bar.isEmpty()) return false;
        *open = bar;
        *centre = bar.center();
        return true;
    }
    void CoverWithMask() override { log.push_back("cover"); }
    void Uncover() override { log.push_back("uncover"); }
    void TeacherChosen(const QString& teacherName) override { log.push_back("teacher " + teacherName.toStdString()); }

    QRect mainFrame{400, 300, 640, 260};
    bool mainShown = true;
    QRect screen{0, 0, 1920, 1080};
    bool recording = false;
    // The left part of the screen is recorded.
    QRect recorded{0, 0, 1400, 1080};
    QRect bar;
    std::vector<std::string> log;
};

class ShellDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
    // Runs run, answering the modal dialog it opens by reading it and
    // closing it; the dialog's geometry as it was shown.
    QRect RunModal(const std::function<void()>& run, const std::function<void(QWidget*)>& read = {}) {
        QRect shown;
        bool answered = false;
        WhenModal([&](QWidget* modal) {
            shown = modal->geometry();
            if (read) read(modal);
            answered = true;
            modal->close();
        });
        run();
        EXPECT_TRUE(WaitFor([&] { return answered && !QApplication::activeModalWidget(); }, 20000));
        return shown;
    }

    std::unique_ptr<QWidget> m_window = std::make_unique<QWidget>();
    FakeView m_view;
    ShellDialogs m_dialogs{m_window.get(), &m_view};
};

TEST(ShellDialogsPlaceTest, ADialogIsCentredOverItsFrameAndWhatItShowsStaysOnTheScreen) {
    struct Case {
        const char* name;
        QRect shown;  // in the dialog's coordinates
        QRect frame;
        int minTop;
        QRect placed;
    };
    const QSize size(400, 200);
    const QRect whole(0, 0, 400, 200);
    // A panel inside a 50-pixel shadow margin.
    const QRect panel(50, 50, 300, 100);
    const std::vector<Case> cases = {
        {"centred", whole, QRect(100, 100, 640, 260), INT_MIN, QRect(220, 130, 400, 200)},
        {"integer halves", whole, QRect(0, 0, 641, 261), INT_MIN, QRect(120, 30, 400, 200)},
        {"top kept at its least", whole, QRect(0, -200, 640, 260), -50, QRect(120, -50, 400, 200)},
        {"lifted off the bottom", whole, QRect(100, 950, 640, 260), INT_MIN, QRect(220, 880, 400, 200)},
        {"only the panel lifted on", panel, QRect(100, 950, 640, 260), INT_MIN, QRect(220, 930, 400, 200)},
        {"moved in from the right", whole, QRect(1700, 100, 640, 260), INT_MIN, QRect(1520, 130, 400, 200)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellDialogs::CentredPlace(size, c.shown, c.frame, c.minTop, QRect(0, 0, 1920, 1080)), c.placed)
            << c.name;
    }
}

TEST_F(ShellDialogsTest, ATipMovesOutOfTheRecordingOnlyWhileTheWindowIsAway) {
    struct Case {
        const char* name;
        bool mainShown;
        bool recording;
        QRect bar;
        bool placed;
    };
    const std::vector<Case> cases = {
        {"window shown", true, true, QRect(), false},
        {"nothing recorded", false, false, QRect(1500, 500, 300, 40), false},
        {"recording without the bar", false, true, QRect(), true},
        {"recording with the bar", false, true, QRect(1500, 500, 300, 40), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_view.mainShown = c.mainShown;
        m_view.recording = c.recording;
        m_view.bar = c.bar;
        QWidget tip;
        tip.resize(300, 120);
        tip.move(5, 5);
        ASSERT_EQ(m_dialogs.PlaceTipOutsideRecording(&tip), c.placed);
        const QRect at = tip.geometry();
        if (!c.placed) {
            EXPECT_EQ(at.topLeft(), QPoint(5, 5));
            continue;
        }
        EXPECT_TRUE(m_view.screen.contains(at)) << at.x() << "," << at.y();
        EXPECT_FALSE(at.intersects(m_view.recorded)) << at.x() << "," << at.y();
        if (c.bar.isEmpty()) {
            // Just beside the recording, level with its middle.
            EXPECT_LE(at.left() - m_view.recorded.right(), 20) << at.x();
            EXPECT_LE(std::abs(at.center().y() - m_view.recorded.center().y()), 60) << at.y();
        } else {
            // Off the bar and next to it.
            EXPECT_FALSE(at.intersects(c.bar)) << at.x() << "," << at.y();
            EXPECT_LT((at.center() - c.bar.center()).manhattanLength(), 200) << at.x() << "," << at.y();
        }
    }
}

TEST_F(ShellDialogsTest, ATipShowsOverTheWindowOverTheScreenOrBesideTheRecording) {
    LmTipDialog tip(m_window.get());
    tip.SetTipText(QStringLiteral("tip"));
    const QRect panel = ShellDialogs::ShownPart(&tip);
    // The panel lies inside the dialog's shadow margin.
    ASSERT_LT(panel.width(), tip.width());
    const auto centre = [&tip](const QRect& over) { return over.center() - QRect(QPoint(), tip.size()).center(); };

    const QRect overWindow = RunModal([&] { m_dialogs.ShowTipAwayFromLesson(&tip); });
    EXPECT_LE((overWindow.topLeft() - centre(m_view.mainFrame)).manhattanLength(), 2);

    m_view.mainShown = false;
    const QRect overScreen = RunModal([&] { m_dialogs.ShowTipAwayFromLesson(&tip); });
    EXPECT_LE((overScreen.topLeft() - centre(m_view.screen)).manhattanLength(), 2);

    // Recording: what the tip shows is off the recording, its margin may
    // reach into it.
    m_view.recording = true;
    const QRect beside = RunModal([&] { m_dialogs.ShowTipAwayFromLesson(&tip); });
    const QRect shown = panel.translated(beside.topLeft());
    EXPECT_FALSE(shown.intersects(m_view.recorded)) << shown.x() << "," << shown.y();
    EXPECT_TRUE(m_view.screen.contains(shown)) << shown.x() << "," << shown.y();
}

TEST_F(ShellDialogsTest, TheRecordErrorNoticeSaysWhatWentWrongOverTheWindow) {
    struct Case {
        int kind;
        int shownKind;
        const char* first;
    };
    const std::vector<Case> cases = {
        {RECORD_ERROR_QUALITY, RECORD_ERROR_QUALITY, "你的设备暂不支持原画画质,请更新显卡"},
        {RECORD_ERROR_FOLDER_MISSING, RECORD_ERROR_FOLDER_MISSING, "输出位置不存在，请先设置输出位置"},
        {RECORD_ERROR_NOTHING_SAVED, RECORD_ERROR_NOTHING_SAVED, "录制文件写入失败，录制已结束"},
        // A kind it does not know counts as a start that failed.
        {42, RECORD_ERROR_START_FAILED, "录制启动失败，请检查输出位置是否可写"},
    };
    // The window at the screen's bottom: the notice stays on the screen.
    m_view.mainFrame = QRect(400, 1000, 640, 260);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        int kind = -1;
        QString first;
        QRect panel;
        const QRect at = RunModal([&] { m_dialogs.ShowRecordError(c.kind); },
                                  [&](QWidget* modal) {
                                      auto* dialog = qobject_cast<RecordErrorDialog*>(modal);
                                      ASSERT_NE(dialog, nullptr);
                                      kind = dialog->ErrorKind();
                                      first = dialog->findChild<QLabel*>(QStringLiteral("label_3"))->text();
                                      panel = ShellDialogs::ShownPart(dialog);
                                  });
        EXPECT_EQ(kind, c.shownKind);
        EXPECT_EQ(first, QString::fromUtf8(c.first));
        EXPECT_EQ(at.center().x(), m_view.mainFrame.center().x());
        EXPECT_EQ(panel.translated(at.topLeft()).bottom(), m_view.screen.bottom());
    }
}

TEST_F(ShellDialogsTest, AConfirmedTeacherStartsOneRecordingUnderTheMask) {
    const std::vector<TeacherInfo> teachers = {{"g1", "s1", "t1"}};
    TeacherChooseDialog* dialog = TeacherChooseDialog::GetInstance(m_window.get());
    // Offered twice: the second offer connects nothing anew.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        m_view.log.clear();
        const QRect at = RunModal([&] { m_dialogs.OfferTeacherChoice(teachers); },
                                  [&](QWidget* modal) {
                                      ASSERT_EQ(modal, dialog);
                                      EXPECT_EQ(m_view.log, std::vector<std::string>{"cover"});
                                      dialog->findChild<QPushButton*>(QStringLiteral("ensureButton"))->click();
                                  });
        EXPECT_EQ(m_view.log, (std::vector<std::string>{"cover", "uncover", "teacher t1"}));
        const QRect frame = m_view.mainFrame;
        EXPECT_EQ(at.topLeft(), QPoint(frame.x() + (frame.width() - at.width()) / 2,
                                       frame.y() + (frame.height() - at.height()) / 2));
    }
}

}  // namespace
