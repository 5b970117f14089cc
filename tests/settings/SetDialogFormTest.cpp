// The settings window itself: its form (names, parents, geometry), the
// title-strip drag, Escape, the mask, filling the pages for an opening and
// the page kept between openings; a grab of each page.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include <memory>

#include "app/settings/SetDialog.h"
#include "tests/settings/SettingsWorld.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"

namespace {

using settingstest::LoadedDialog;

// A widget of the right name but another class is a miss too. A miss is recorded and returned as
// null without ending the test, so the table loop below asserts before it goes on.
template <typename W = QWidget>
W* Child(QWidget* dialog, const char* name) {
    W* widget = dialog->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Each test gets a freshly loaded dialog. The mouse helpers send events straight to it, past the
// window system and the child widgets, and sendEvent returns only when the dialog has handled
// them.
class SetDialogForm : public ::testing::Test {
protected:
    void SetUp() override {
        settingstest::ResetPeers();
        m_dialog = LoadedDialog();
    }
    void TearDown() override { m_dialog.reset(); }

    void Press(const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The event names both the button that went down and all buttons held at that moment;
        // Drags uses the second to press left while right is held too.
        QMouseEvent press(QEvent::MouseButtonPress, pos, m_dialog->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_dialog.get(), &press);
    }
    void Move(const QPoint& pos, Qt::MouseButtons buttons) {
        // A move has no button of its own, only held ones. The global position is computed at the
        // time of sending, so it follows a window that has already moved.
        QMouseEvent move(QEvent::MouseMove, pos, m_dialog->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_dialog.get(), &move);
    }
    void Release(const QPoint& pos) {
        QMouseEvent release(QEvent::MouseButtonRelease, pos, m_dialog->mapToGlobal(pos), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_dialog.get(), &release);
    }
    // Whether a left press at pos and a move by (40, 30) move the window.
    bool Drags(const QPoint& pos, Qt::MouseButtons held = Qt::LeftButton) {
        // The starting place is kept and restored at the end, so one probe does not shift the
        // window for the next.
        const QPoint before = m_dialog->pos();
        Press(pos, Qt::LeftButton, held);
        Move(pos + QPoint(40, 30), held);
        Release(pos + QPoint(40, 30));
        const bool moved = m_dialog->pos() != before;
        m_dialog->move(before);
        return moved;
    }

    std::unique_ptr<SetDialog> m_dialog;
};

TEST_F(SetDialogForm, PagesFrameAndCaptionsHaveTheirNamesAndPlaces) {
    SetDialog* d = m_dialog.get();
    EXPECT_EQ(d->objectName(), QStringLiteral("SetDialog"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("SetDialog"));
    // The central widget of 640 x 351 sits at (50, 50), which leaves a margin of 50 on every side:
    // 50 + 640 + 50 = 740 and 50 + 351 + 50 = 451.
    EXPECT_EQ(d->size(), QSize(740, 451));
    EXPECT_TRUE(d->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);

    struct Row {
        const char* name;
        const char* parent;
        QRect geometry;
    };
    // Each rectangle is relative to the parent named in its row, so a widget moved to another
    // parent fails even if it looks the same. The two mask widgets have width 0: they exist from
    // the start but cover nothing.
    const Row rows[] = {
        {"centralWidget", "SetDialog", {50, 50, 640, 351}},
        {"titleWidget", "centralWidget", {0, 0, 640, 36}},
        {"closeButton", "titleWidget", {614, 10, 16, 16}},
        {"titleLabel", "titleWidget", {10, 9, 28, 18}},
        {"mainWidget", "centralWidget", {0, 36, 640, 315}},
        {"bgColorLabel", "mainWidget", {0, 0, 100, 315}},
        {"tabWidget", "mainWidget", {0, 0, 640, 315}},
        {"maskWidget", "centralWidget", {0, 0, 0, 351}},
        {"markWidget1", "tabWaterMark", {21, 95, 88, 88}},
        {"markWidget4", "tabWaterMark", {321, 95, 88, 88}},
        {"markLabel_3", "tabWaterMark", {244, 61, 42, 18}},
        {"markButton_2", "tabWaterMark", {151, 193, 28, 18}},
        {"markSelLabel_4", "markWidget4", {64, 0, 24, 24}},
        {"markSelButton", "markWidget1", {0, 0, 88, 88}},
        {"addMarkWidget", "tabWaterMark", {430, 94, 90, 90}},
        {"addImageButton", "addMarkWidget", {22, 59, 54, 16}},
        {"videosLineEdit", "tabOutput", {90, 61, 364, 32}},
        {"originalRadioButton", "tabOutput", {88, 110, 65, 24}},
        {"standardRadioButton", "tabOutput", {228, 110, 64, 24}},
        {"hightLightLabel", "previewWidget", {60, 60, 30, 30}},
        {"OrangeRadioButton", "colorWidget", {102, 0, 24, 24}},
        {"horizontalSlider", "tabMouseSet", {190, 193, 250, 16}},
        {"highlightMaskWidget", "tabMouseSet", {180, 90, 0, 131}},
        {"CameraRadioButton", "selectWidget", {0, 76, 268, 38}},
        {"comboBox", "tabHotKey", {308, 98, 212, 32}},
        {"checkBoxHideMini", "tabHideMini", {20, 58, 161, 24}},
        {"rtmpUrlLineEdit", "tabRtmp", {90, 61, 392, 32}},
        {"rtmpLoadLabel", "tabRtmp", {89, 104, 16, 16}},
        {"rtmpMsglabel", "tabRtmp", {109, 103, 361, 18}},
        {"tagRtmpTabLabel", "mainWidget", {30, 200, 56, 18}},
        {"iconHotkeyLabel", "mainWidget", {10, 125, 16, 16}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QWidget* w = Child(d, r.name);
        // The next lines use the pointer, so a missing widget must end the test here.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(r.parent));
        EXPECT_EQ(w->geometry(), r.geometry);
    }

    // Six pages in order, each 540 x 315 with its title, line, footer and buttons.
    auto* tabs = Child<QTabWidget>(d, "tabWidget");
    ASSERT_EQ(tabs->count(), 6);
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::West);
    struct Page {
        const char* page;
        const char* title;
        const char* titleText;
        const char* save;
        const char* cancel;
    };
    const Page pages[] = {
        {"tabWaterMark", "watermarkTitleLabel", "水印设置", "saveButtonWatermark", "cancelButtonWatermark"},
        {"tabOutput", "outputTitleLabel", "输出设置", "saveButtonOutput", "cancelButtonOutput"},
        {"tabMouseSet", "mousesetTitleLabel", "鼠标显示", "saveButtonMouseset", "cancelButtonMouseset"},
        {"tabHotKey", "hotkeyTitleLabel", "快捷键", "saveButtonHotkey", "cancelButtonHotkey"},
        {"tabHideMini", "hideminiTitleLabel", "悬浮框", "saveButtonHideMini", "cancelButtonHideMini"},
        {"tabRtmp", "rtmpTitleLabel", "流媒体", "saveButtonRtmp", "cancelButtonRtmp"},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(pages[i].page);
        EXPECT_EQ(tabs->widget(i)->objectName(), QString::fromLatin1(pages[i].page));
        // The tabs carry no text of their own; the captions are separate labels laid over the tab
        // bar and are checked below.
        EXPECT_EQ(tabs->tabText(i), QString());
        // The column of 100 at the left is taken off the tab widget's 640, which leaves 540 for
        // each page.
        EXPECT_EQ(tabs->widget(i)->size(), QSize(540, 315));
        // The search starts at the page and not at the dialog, so a title or button placed on the
        // wrong page is not found.
        auto* title = Child<QLabel>(tabs->widget(i), pages[i].title);
        EXPECT_EQ(title->geometry(), QRect(20, 20, 64, 20));
        EXPECT_EQ(title->text(), QString::fromUtf8(pages[i].titleText));
        EXPECT_EQ(Child(tabs->widget(i), pages[i].save)->geometry(), QRect(200, 269, 60, 32));
        EXPECT_EQ(Child(tabs->widget(i), pages[i].cancel)->geometry(), QRect(280, 269, 60, 32));
    }
    EXPECT_EQ(tabs->currentIndex(), 0);

    // The captions let clicks through to the tab whose row they lie on.
    const char* captions[] = {"tagWatermarkLabel", "tagOutputLabel", "tagMousesetLabel",
                              "tagHotkeyLabel", "tagHideMiniLabel", "tagRtmpTabLabel"};
    // The window is shown first so that the tab bar is laid out before positions on it are
    // compared.
    d->show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return d->isVisible(); }, 5000));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(captions[i]);
        QWidget* caption = Child(d, captions[i]);
        EXPECT_TRUE(caption->testAttribute(Qt::WA_TransparentForMouseEvents));
        // A caption's geometry is in its parent's coordinates, so its centre is converted from
        // there to the tab bar. mapFrom needs that parent to be an ancestor of the tab bar, as
        // mainWidget is.
        const QPoint centre = tabs->tabBar()->mapFrom(caption->parentWidget(), caption->geometry().center());
        EXPECT_EQ(tabs->tabBar()->tabAt(centre), i);
    }
    EXPECT_TRUE(Child(d, "hotkeyStEdLabel")->testAttribute(Qt::WA_TransparentForMouseEvents));
    d->close();
}

TEST_F(SetDialogForm, OnlyTheTitleStripDragsAndEscapeLeavesItOpen) {
    m_dialog->show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_dialog->isVisible(); }, 5000));
    // The strip starts at (50, 50) and is 640 x 36, so it covers x 50 to 689 and y 50 to 85. The
    // first two points lie one pixel outside, to the left and below; the next two are its opposite
    // corners.
    EXPECT_FALSE(Drags({49, 60}));
    EXPECT_FALSE(Drags({60, 86}));
    EXPECT_TRUE(Drags({50, 50}));
    EXPECT_TRUE(Drags({689, 85}));
    // The corner that dragged a moment ago must not do so while the right button is held as well.
    EXPECT_FALSE(Drags({50, 50}, Qt::LeftButton | Qt::RightButton));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(m_dialog.get(), &escape);
    // A plain QDialog closes on Escape, so the window has to handle the key itself. The short
    // watch also catches a close that would come a little later.
    EXPECT_TRUE(testsupport::QuietFor(50, [&] { return !m_dialog->isVisible(); }));

    m_dialog->ShowMaskWidget();
    EXPECT_EQ(Child(m_dialog.get(), "maskWidget")->width(), 640);
    m_dialog->HideMask();
    // The second call finds the mask already hidden and must leave its width at 0.
    m_dialog->HideMask();
    EXPECT_EQ(Child(m_dialog.get(), "maskWidget")->width(), 0);
    m_dialog->close();
}

TEST_F(SetDialogForm, OpeningFillsThePagesAndKeepsTheLastPage) {
    // The path is made too long for the field of 364 pixels, so the text shown has to be cut and
    // end in an ellipsis. The tool tip and both getters must still give the full path, since the
    // cut text is no usable folder.
    const QString longPath = QStringLiteral("/home/teacher/videos/") + QString(60, QLatin1Char('a')) +
                             QStringLiteral("/lessons");
    m_dialog->InitSettingValues(longPath, 0, false);
    auto* folder = Child<QLineEdit>(m_dialog.get(), "videosLineEdit");
    EXPECT_TRUE(folder->text().endsWith(QChar(0x2026))) << folder->text().toStdString();
    EXPECT_LT(folder->text().size(), longPath.size());
    EXPECT_EQ(folder->toolTip(), longPath);
    EXPECT_EQ(m_dialog->GetInitVideoPath(), longPath);
    EXPECT_EQ(m_dialog->GetChosenVideoPath(), longPath);
    auto* original = Child<QRadioButton>(m_dialog.get(), "originalRadioButton");
    // With false as the third argument the first quality cannot be picked, yet it stays ticked
    // because quality 0 is the one in use; the style then shows the picture for a disabled choice.
    EXPECT_FALSE(original->isEnabled());
    EXPECT_TRUE(original->isChecked());
    EXPECT_TRUE(original->styleSheet().contains(QStringLiteral("img_select_dis.png")));
    EXPECT_EQ(m_dialog->GetInitQualityIndex(), 0);

    m_dialog->InitSettingValues(QStringLiteral("/v"), 2, true);
    EXPECT_TRUE(original->isEnabled());
    // Quality 2 belongs to the standard button.
    EXPECT_TRUE(Child<QRadioButton>(m_dialog.get(), "standardRadioButton")->isChecked());
    EXPECT_EQ(folder->text(), QStringLiteral("/v"));
    // A quality outside 0 to 2 leaves the buttons as they were.
    m_dialog->InitSettingValues(QStringLiteral("/v"), 7, true);
    EXPECT_TRUE(Child<QRadioButton>(m_dialog.get(), "standardRadioButton")->isChecked());
    // The hot-key texts end 10 px inside their rows.
    for (const char* name : {"hotkeyStEdLabel", "hotkeyWhiteBoardLabel", "hotkeyCameraLabel"}) {
        SCOPED_TRACE(name);
        QWidget* label = Child(m_dialog.get(), name);
        // The rows are 268 wide, so each label's right edge has to lie at 258 whatever the length
        // of its text.
        EXPECT_EQ(label->x() + label->width(), 268 - 10);
    }

    // The page shown when it closed is the page of the next opening.
    m_dialog->show();
    // Page 3 is the hot-key page. It has to be remembered by CloseSettings and still be current
    // after the next filling, instead of falling back to page 0.
    m_dialog->SetCurrentTab(3);
    m_dialog->CloseSettings();
    EXPECT_FALSE(m_dialog->isVisible());
    m_dialog->InitSettingValues(QStringLiteral("/v"), 1, true);
    m_dialog->show();
    EXPECT_EQ(m_dialog->GetCurrentTab(), 3);
    m_dialog->close();
}

TEST_F(SetDialogForm, EveryPageIsGrabbed) {
    m_dialog->InitSettingValues(QStringLiteral("/home/teacher/视频/Lumora"), 1, false);
    m_dialog->RefreshMarkList();
    m_dialog->show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_dialog->isVisible(); }, 5000));
    // The names follow the order of the tabs, since the loop index picks both the page and the
    // file name of its picture.
    const char* names[] = {"watermark", "output", "mouse", "hotkey", "hidemini", "rtmp"};
    for (int i = 0; i < 6; ++i) {
        m_dialog->SetCurrentTab(i);
        // The page just switched to has to be painted before the grab, or the picture could still
        // show the one before.
        testsupport::WaitShown(m_dialog.get());
        const QImage shot = testsupport::SaveScreen(m_dialog.get(), QStringLiteral("settings_page_%1").arg(names[i]));
        EXPECT_FALSE(shot.isNull());
    }
    m_dialog->close();
}

}  // namespace
