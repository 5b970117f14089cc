// The main window's form, texts and the look-dependent state the window
// keeps, plus the forms and behaviour of its small dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "app/core/RtmpInfoJson.h"
#include "app/widgets/LmTipDialog.h"
#include "app/shell/QuitTipDialog.h"
#include "app/shell/RecordErrorDialog.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/VideoProcessingWidget.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/Ui_DeleteTipWidget.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using namespace testsupport;

namespace {

// The parent is the object name of the direct parent, and the geometry is relative to that parent,
// not to the window.
struct WidgetRow {
    const char* name;
    const char* parent;
    QRect geometry;
};

// The search goes through all levels below root, so the parent check is what pins the nesting. A
// failed ASSERT leaves only this function: the remaining rows are skipped, but the calling test
// goes on.
void ExpectTree(QWidget* root, const std::vector<WidgetRow>& rows) {
    for (const WidgetRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto* w = root->findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        EXPECT_EQ(w->geometry(), row.geometry);
    }
}

// Sent directly to the widget and handled before the call returns, so neither keyboard focus nor
// an active window is needed.
void PressKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// The global position is worked out from where the target is now, so the same local point gives
// another global one after the window has moved. For a move event the held button belongs in
// buttons, while button is Qt::NoButton.
void Mouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class FormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
};

// The numbers hang together: the 540x160 panel sits at 50, 50, and 50 pixels on every side give
// the 640x260 window. The title's 36 and the body's 124 add up to the panel's 160, so changing one
// height means changing the others.
TEST_F(FormTest, WidgetTreeHasTheIdleLayout) {
    TestMainWindow w;
    EXPECT_EQ(w.objectName(), QStringLiteral("RECMainWindow"));
    EXPECT_EQ(w.size(), QSize(640, 260));
    EXPECT_EQ(w.minimumSize(), QSize(540, 160));
    EXPECT_EQ(w.maximumSize(), QSize(640, 260));
    EXPECT_EQ(w.centralWidget(), w.ui->centralWidget);
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    ExpectTree(&w, {
                       {"shadowWidget", "centralWidget", {50, 50, 540, 160}},
                       {"titleWidget", "shadowWidget", {0, 0, 540, 36}},
                       {"titleLabel", "titleWidget", {10, 0, 101, 36}},
                       {"MiniWindowbutton", "titleWidget", {484, 6, 24, 24}},
                       {"closePushButton", "titleWidget", {510, 6, 24, 24}},
                       {"menuPushbutton", "titleWidget", {421, 6, 24, 24}},
                       {"minPushButton", "titleWidget", {458, 6, 24, 24}},
                       {"lineLabel", "titleWidget", {451, 10, 1, 16}},
                       {"arrowLabel", "titleWidget", {407, 15, 8, 8}},
                       {"widget_2", "shadowWidget", {0, 36, 540, 124}},
                       {"startAndPauseButton", "widget_2", {64, 23, 78, 78}},
                       {"endRecordButton", "widget_2", {162, 32, 60, 60}},
                       {"unfoldButton", "widget_2", {10, 90, 24, 24}},
                       {"miccoCheckButton", "widget_2", {506, 92, 24, 24}},
                       {"recordSizeLabel", "widget_2", {282, 69, 61, 13}},
                       {"recordQualityLabel", "widget_2", {331, 69, 27, 13}},
                       {"recordTimeLabel", "widget_2", {283, 43, 73, 14}},
                       {"microCheckLabel", "widget_2", {506, 92, 24, 24}},
                       {"whiteBoardButton", "widget_2", {418, 32, 60, 60}},
                       {"LineLabel", "widget_2", {396, 33, 2, 58}},
                       {"LineLabel_2", "widget_2", {242, 33, 2, 58}},
                       {"screenshotButton", "widget_2", {438, 92, 24, 24}},
                       {"recordArrowButton", "widget_2", {200, 54, 16, 16}},
                       {"cameraButton", "widget_2", {472, 92, 24, 24}},
                       {"streamButton", "widget_2", {438, 92, 24, 24}},
                   });
    // Stacking follows creation: the level label over the sound button, the
    // stream button over the screenshot button, the mask over everything.
    const QObjectList body = w.ui->widget_2->children();
    // children() lists siblings from bottom to top. Both widgets occupy the same rectangle at 506,
    // 92, so in the other order the button would cover the label. The stream and screenshot
    // buttons share a place at 438, 92 in the same way.
    EXPECT_GT(body.indexOf(w.ui->microCheckLabel), body.indexOf(w.ui->miccoCheckButton));
    EXPECT_GT(body.indexOf(w.ui->streamButton), body.indexOf(w.ui->screenshotButton));
    const QObjectList panel = w.ui->shadowWidget->children();
    EXPECT_GT(panel.indexOf(w.ui->maskWidget), panel.indexOf(w.ui->widget_2));
    EXPECT_GT(panel.indexOf(w.ui->maskWidget), panel.indexOf(w.ui->titleWidget));
    // The mask is there but has no width while no dialog is open.
    EXPECT_EQ(w.ui->maskWidget->width(), 0);
    // The mask is kept out of sight by its zero width and not by hide(), so giving it a width is
    // enough to cover the panel.
    EXPECT_FALSE(w.ui->maskWidget->isHidden());
    EXPECT_EQ(w.ui->maskWidget->height(), 160);
    EXPECT_TRUE(w.ui->whiteBoardButton->isCheckable());
    // Equal minimum and maximum fix the label's size, whatever time it shows.
    EXPECT_EQ(w.ui->recordTimeLabel->minimumSize(), w.ui->recordTimeLabel->maximumSize());
    // The button is 60x60 when idle, but its limit leaves room to grow to the 78x78 of the start
    // button.
    EXPECT_EQ(w.ui->endRecordButton->maximumSize(), QSize(78, 78));
}

TEST_F(FormTest, FormTextsAndTooltips) {
    TestMainWindow w;
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("星帆录制工具"));
    struct Row {
        QWidget* widget;
        const char* text;
        const char* tip;
    };
    const std::vector<Row> rows = {
        {w.ui->titleLabel, "星帆录制", ""},        {w.ui->MiniWindowbutton, "", "最小化"},
        {w.ui->closePushButton, "", "关闭"},       {w.ui->menuPushbutton, "", "菜单"},
        {w.ui->minPushButton, "", "收起"},         {w.ui->unfoldButton, "", "我的文件"},
        {w.ui->miccoCheckButton, "", "试音"},      {w.ui->recordSizeLabel, "0KB", ""},
        {w.ui->recordQualityLabel, "高清", ""},    {w.ui->recordTimeLabel, "00:00:00", ""},
        {w.ui->whiteBoardButton, "", "白板工具"},  {w.ui->screenshotButton, "", "截屏"},
        {w.ui->cameraButton, "", "摄像头"},        {w.ui->streamButton, "", "推流"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.widget->objectName().toStdString());
        // QWidget has no text(), so the row's widget is tried as a label and then as a button. The
        // text stays empty if it is neither.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(row.widget)) text = label->text();
        if (auto* button = qobject_cast<QPushButton*>(row.widget)) text = button->text();
        EXPECT_EQ(text, QString::fromUtf8(row.text));
        EXPECT_EQ(row.widget->toolTip(), QString::fromUtf8(row.tip));
    }
    // The five labels share one font family.
    for (QWidget* label : {static_cast<QWidget*>(w.ui->titleLabel), static_cast<QWidget*>(w.ui->recordTimeLabel),
                           static_cast<QWidget*>(w.ui->recordQualityLabel)}) {
        // family() returns the name that was asked for, not the font Qt found, so this holds on
        // machines without that font too.
        EXPECT_EQ(label->font().family(), QStringLiteral("Microsoft YaHei"));
    }
}

// setupUi names the window only when it has no name yet. A name set beforehand survives, and an
// unnamed window gets the form's own name.
TEST_F(FormTest, FormKeepsAnExistingObjectName) {
    QMainWindow named;
    named.setObjectName(QStringLiteral("Mine"));
    Ui_RECMainWindow form;
    form.setupUi(&named);
    EXPECT_EQ(named.objectName(), QStringLiteral("Mine"));
    QMainWindow unnamed;
    Ui_RECMainWindow form2;
    form2.setupUi(&unnamed);
    EXPECT_EQ(unnamed.objectName(), QStringLiteral("RECMainWindow"));
}

TEST_F(FormTest, IdleButtonsFollowTheStreamingAddress) {
    // The address must be written before the window is constructed, because the buttons are
    // already checked right after construction. The inner scope ends the first window before the
    // second value is written.
    RtmpInfoJson::Instance().WriteRtmpInfo("streamingAddress", "");
    {
        TestMainWindow w;
        // isHidden() tells whether the button itself was hidden. isVisible() would be false for
        // every button here, as the window is never shown.
        EXPECT_TRUE(w.ui->screenshotButton->isHidden());
        EXPECT_TRUE(w.ui->streamButton->isHidden());
        EXPECT_TRUE(w.GetStreamingAddress().isEmpty());
    }
    RtmpInfoJson::Instance().WriteRtmpInfo("streamingAddress", "rtmp://127.0.0.1/live/a");
    TestMainWindow w;
    EXPECT_TRUE(w.ui->screenshotButton->isHidden());
    EXPECT_FALSE(w.ui->streamButton->isHidden());
    EXPECT_EQ(w.GetStreamingAddress(), QByteArray("rtmp://127.0.0.1/live/a"));
    // Clearing the address through the window takes effect at once, with no new window needed. The
    // screenshot button stays hidden with and without an address.
    w.SetStreamingAddress(QByteArray());
    EXPECT_TRUE(w.ui->streamButton->isHidden());
}

TEST_F(FormTest, QualityNamesMapToTheirLabels) {
    TestMainWindow w;
    MiniRecordWidget bar(&w);
    // Names are matched by exact case: "SuperQuality" is unknown and, like the empty name, gets
    // the label of highQuality.
    const std::vector<std::pair<const char*, const char*>> table = {
        {"superQuality", "原画"}, {"highQuality", "高清"}, {"standardQuality", "标清"},
        {"SuperQuality", "高清"}, {"", "高清"}};
    for (const auto& [name, text] : table) {
        SCOPED_TRACE(name);
        w.SetQualityName(QString::fromLatin1(name));
        // Setting the name and refreshing the label are separate steps here, while
        // SetStandardQuality below does both in one call.
        w.SetRecordQualityLabel();
        EXPECT_EQ(w.ui->recordQualityLabel->text(), QString::fromUtf8(text));
    }
    w.SetStandardQuality();
    EXPECT_EQ(w.ui->recordQualityLabel->text(), QString::fromUtf8("标清"));
    EXPECT_EQ(w.GetQualityName(), QStringLiteral("standardQuality"));
}

TEST_F(FormTest, CameraButtonStateSwitchesLook) {
    TestMainWindow w;
    EXPECT_FALSE(w.IsCameraOpened());
    w.SetCameraButtonState(true);
    EXPECT_TRUE(w.IsCameraOpened());
    // The ".png" in the searched text matters: without it the name would also be found inside
    // index_icon_camera_shutdown.png, and the two looks could not be told apart.
    EXPECT_TRUE(w.ui->cameraButton->styleSheet().contains(":/camera/images/index_icon_camera.png"));
    w.SetCameraButtonState(false);
    EXPECT_FALSE(w.IsCameraOpened());
    EXPECT_TRUE(w.ui->cameraButton->styleSheet().contains(":/camera/images/index_icon_camera_shutdown.png"));
}

TEST_F(FormTest, PicturesOfTheFormLoad) {
    TestMainWindow w;
    // A wrong resource path raises no error in Qt, it only yields a null picture, so a renamed
    // file would otherwise show up as a blank button. The spellings must match the resource names
    // exactly as they stand.
    for (const char* path :
         {":/record/images/bg_top.png", ":/record/images/index_icon_recod.png", ":/record/images/box_icon_error.png",
          ":/record/images/box_icon_warning.png", ":/title_bar/images/titlebar_icon_colse.png",
          ":/camera/images/index_icon_camera_shutdown.png", ":/rtmp/images/index_icon_liumeiti_close.png",
          ":/micro_widget/images/load8.png", ":/tray/images/icon_logo_normal.png",
          ":/menu/images/img_mark_sel_blue.png"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(QPixmap(QString::fromLatin1(path)).isNull());
    }
    // The picture has the size of the start button, 78x78, so it fills the button without scaling.
    EXPECT_EQ(QPixmap(QStringLiteral(":/record/images/index_icon_recod.png")).size(), QSize(78, 78));
}

// ---- record-error dialog ----

TEST_F(FormTest, RecordErrorDialogTextsPerKindAndOneInstance) {
    QWidget parent;
    RecordErrorDialog* dialog = GetRecordErrorDialog(&parent);
    // Once the dialog exists the argument no longer matters: even a null parent gets the same
    // instance.
    EXPECT_EQ(GetRecordErrorDialog(nullptr), dialog);
    Ui_DeleteTipWidget* f = dialog->form();
    // The 410x118 inner widget sits at 10, 10, which leaves a 10 pixel border on each side of the
    // 430x138 dialog.
    EXPECT_EQ(dialog->size(), QSize(430, 138));
    EXPECT_EQ(f->widget->geometry(), QRect(10, 10, 410, 118));
    EXPECT_EQ(f->label->geometry(), QRect(18, 20, 24, 24));
    EXPECT_EQ(f->label_3->geometry(), QRect(50, 10, 321, 40));
    EXPECT_EQ(f->label_4->geometry(), QRect(50, 40, 321, 40));
    EXPECT_EQ(f->CancelButton->geometry(), QRect(276, 80, 52, 26));
    EXPECT_EQ(f->EnsureButton->geometry(), QRect(340, 80, 52, 26));
    EXPECT_EQ(f->EnsureButton->text(), QString::fromUtf8("确定"));
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);

    // This message is one sentence split over two labels. The other kind fits on the first label,
    // so it has to empty the second, or the end of the old sentence would stay.
    dialog->SetErrorType(false);
    EXPECT_EQ(f->label_3->text(), QString::fromUtf8("你的设备暂不支持原画画质,请更新显卡"));
    EXPECT_EQ(f->label_4->text(), QString::fromUtf8("驱动后再试"));
    EXPECT_TRUE(f->CancelButton->isHidden());
    // A second request replaces both lines.
    dialog->SetErrorType(true);
    EXPECT_EQ(f->label_3->text(), QString::fromUtf8("输出位置不存在，请先设置输出位置"));
    EXPECT_TRUE(f->label_4->text().isEmpty());
    EXPECT_TRUE(f->CancelButton->isHidden());
    EXPECT_TRUE(dialog->ErrorType());
}

TEST_F(FormTest, RecordErrorDialogIgnoresEscapeAndClosesOnConfirm) {
    QWidget parent;
    RecordErrorDialog* dialog = GetRecordErrorDialog(&parent);
    dialog->SetErrorType(true);
    bool stillOpenAfterEscape = false;
    // Has to be armed before exec(), which blocks in its own event loop until the dialog closes.
    // The lambda runs inside that loop, so capturing locals by reference is fine, and its click is
    // what lets exec() return.
    WhenModal([&](QWidget* modal) {
        PressKey(modal, Qt::Key_Escape);
        // Lets anything the key press queued run first, so that a close which comes late is not
        // missed by the visibility check.
        QApplication::processEvents();
        stillOpenAfterEscape = modal->isVisible();
        dialog->form()->EnsureButton->click();
    });
    dialog->exec();
    EXPECT_TRUE(stillOpenAfterEscape);
    EXPECT_FALSE(dialog->isVisible());
}

// ---- quit tip ----

TEST_F(FormTest, QuitTipFormAndTexts) {
    TestMainWindow w;
    QuitTipDialog tip(&w);
    Ui_QuitTipWidget* f = tip.form();
    EXPECT_EQ(tip.size(), QSize(430, 138));
    EXPECT_EQ(tip.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(f->widget->geometry(), QRect(10, 10, 410, 118));
    EXPECT_EQ(f->label->geometry(), QRect(18, 18, 24, 24));
    EXPECT_EQ(f->label_2->geometry(), QRect(60, 10, 311, 40));
    EXPECT_EQ(f->label_3->geometry(), QRect(60, 40, 311, 40));
    // The confirming button is on the left here and the declining one on the right, the reverse of
    // the record-error dialog, though both use the same two rectangles.
    EXPECT_EQ(f->ensureQuitButton->geometry(), QRect(276, 80, 52, 26));
    EXPECT_EQ(f->CancelButton->geometry(), QRect(340, 80, 52, 26));
    EXPECT_EQ(f->label_2->text(), QString::fromUtf8("是否退出星帆录制工具？"));
    EXPECT_EQ(f->ensureQuitButton->text(), QString::fromUtf8("是"));
    EXPECT_EQ(f->CancelButton->text(), QString::fromUtf8("否"));
    // The kind is -1 until SetTipText sets one together with the text.
    EXPECT_EQ(tip.Kind(), -1);
    EXPECT_NE(f->widget->graphicsEffect(), nullptr);
    tip.SetTipText(QString::fromUtf8("退出程序上传进程将被暂停"), 1);
    EXPECT_EQ(f->label_3->text(), QString::fromUtf8("退出程序上传进程将被暂停"));
    EXPECT_EQ(tip.Kind(), 1);
}

TEST_F(FormTest, DecliningClearsQuitAllowedForKindZeroOnly) {
    TestMainWindow w;
    QuitTipDialog tip(&w);
    // Kind 0 has to come last. Declining it clears the quit permission, and the ASSERT at the top
    // of the loop would then stop the next round.
    for (int kind : {1, 2, 0}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(w.IsQuitAllowed());
        tip.SetTipText(QStringLiteral("x"), kind);
        bool escapeKeptOpen = false;
        WhenModal([&](QWidget* modal) {
            PressKey(modal, Qt::Key_Escape);
            QApplication::processEvents();
            escapeKeptOpen = modal->isVisible();
            tip.form()->CancelButton->click();
        });
        tip.exec();
        EXPECT_TRUE(escapeKeptOpen);
        EXPECT_FALSE(tip.isVisible());
        EXPECT_EQ(w.IsQuitAllowed(), kind != 0);
        // Declining must not end the program for any kind, so the test window has no exit code
        // recorded.
        EXPECT_TRUE(w.exitCodes.empty());
    }
}

// ---- processing panel ----

TEST_F(FormTest, ProcessingPanelIsApplicationModalWithOneSpinnerTimer) {
    QWidget parent;
    VideoProcessingWidget panel(&parent);
    Ui_ProcessWidget* f = panel.form();
    EXPECT_EQ(panel.size(), QSize(210, 130));
    EXPECT_EQ(f->widget->geometry(), QRect(0, 0, 210, 130));
    EXPECT_EQ(f->label_2->geometry(), QRect(70, 80, 81, 21));
    EXPECT_EQ(f->labelLoad->geometry(), QRect(90, 40, 32, 32));
    EXPECT_EQ(f->label_2->text(), QString::fromUtf8("视频处理中"));
    EXPECT_EQ(panel.windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    // The mask strips the hint bits and leaves the window type. Equality is needed because
    // Qt::Tool shares bits with other types: a plain bit test would also succeed for a dialog.
    EXPECT_EQ(panel.windowFlags() & Qt::WindowType_Mask, Qt::Tool);

    // Counts afresh on each call by searching the label's children, so it sees timers made or
    // deleted in between.
    auto timers = [&]() { return f->labelLoad->findChildren<QTimer*>().size(); };
    EXPECT_EQ(timers(), 0);
    panel.StartAnimation();
    // A second start while running must not add a timer, or the spinner would advance twice as
    // fast and one stop might leave a timer behind.
    panel.StartAnimation();
    EXPECT_EQ(timers(), 1);
    // The first frame is set by the start itself, as no timer event has been handled yet.
    EXPECT_EQ(f->labelLoad->loadFrame(), 1);
    // The spinner is a masked picture of its own size.
    EXPECT_EQ(f->labelLoad->size(), QSize(32, 32));
    // The result is not used because the check below reports the frame. The condition wants
    // exactly frame 2, so the polling step has to stay shorter than the time a frame is shown.
    WaitFor([&] { return f->labelLoad->loadFrame() == 2; }, 800, 10);
    EXPECT_EQ(f->labelLoad->loadFrame(), 2);
    panel.StopAnimation();
    // The timer is gone as soon as the call returns. One left to deleteLater() would still be
    // counted here.
    EXPECT_EQ(timers(), 0);
}

// ---- tip dialog ----

TEST_F(FormTest, TipDialogFormAndSetters) {
    QWidget parent;
    LmTipDialog tip(&parent);
    Ui_LmTipDialog* f = tip.form();
    EXPECT_EQ(tip.objectName(), QStringLiteral("LmTipDialog"));
    EXPECT_EQ(tip.windowTitle(), QStringLiteral("LmTipDialog"));
    EXPECT_EQ(tip.size(), QSize(430, 134));
    ExpectTree(&tip, {{"widget", "LmTipDialog", {10, 10, 410, 114}},
                      {"iconLabel", "widget", {20, 20, 24, 24}},
                      {"tipTextLabe", "widget", {54, 22, 320, 20}},
                      {"EnsureButton", "widget", {260, 62, 60, 32}},
                      {"CancelButton", "widget", {330, 62, 60, 32}},
                      {"supplementLabel", "widget", {54, 48, 200, 18}}});
    EXPECT_EQ(f->tipTextLabe->text(), QString::fromUtf8("提示"));
    EXPECT_EQ(f->EnsureButton->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(f->CancelButton->text(), QString::fromUtf8("取消"));
    EXPECT_EQ(f->EnsureButton->focusPolicy(), Qt::NoFocus);

    tip.SetIconType(1);
    EXPECT_TRUE(f->iconLabel->styleSheet().contains("box_icon_error"));
    // Types 1 and 2 share the error picture and 0 brings the warning one. Setting 0 last shows
    // that the icon can change back.
    tip.SetIconType(2);
    EXPECT_TRUE(f->iconLabel->styleSheet().contains("box_icon_error"));
    tip.SetIconType(0);
    EXPECT_TRUE(f->iconLabel->styleSheet().contains("box_icon_warning"));
    // The size given is that of the inner widget, and the dialog adds its 10 pixel border on each
    // side: 300x90 becomes 320x110.
    tip.SetTipSize(300, 90);
    EXPECT_EQ(f->widget->size(), QSize(300, 90));
    EXPECT_EQ(tip.size(), QSize(320, 110));
    // The rectangle is taken as given, relative to the inner widget. Its x of 320 already lies
    // beyond the 300 pixel width set above, and nothing corrects it.
    tip.SetEnsureGeometry(320, 62, 60, 32);
    EXPECT_EQ(f->EnsureButton->geometry(), QRect(320, 62, 60, 32));
    tip.SetCancelVisible(false);
    EXPECT_TRUE(f->CancelButton->isHidden());
}

TEST_F(FormTest, TipDialogCentresWithoutClampingAndIgnoresEscape) {
    QWidget parent;
    LmTipDialog tip(&parent);
    QSignalSpy ensure(&tip, &LmTipDialog::LmTipEnsure);
    QRect placed;
    bool escapeKeptOpen = false;
    WhenModal([&](QWidget* modal) {
        // Taken while the dialog is open, since ShowCenteredIn returns only after it has closed.
        placed = modal->geometry();
        PressKey(modal, Qt::Key_Escape);
        QApplication::processEvents();
        escapeKeptOpen = modal->isVisible();
        tip.form()->EnsureButton->click();
    });
    tip.ShowCenteredIn(QRect(100, 100, 200, 50));
    // The dialog is larger than the area, so the offsets are negative: x is 100 - 115 = -15 and y
    // is 100 - 42 = 58. The negative x is kept and not moved back to the screen edge.
    EXPECT_EQ(placed, QRect(100 + (200 - 430) / 2, 100 + (50 - 134) / 2, 430, 134));
    EXPECT_TRUE(escapeKeptOpen);
    EXPECT_EQ(ensure.count(), 1);
    EXPECT_FALSE(tip.isVisible());
}

TEST_F(FormTest, TipDialogDragsWithTheLeftButtonOnly) {
    QWidget parent;
    LmTipDialog tip(&parent);
    tip.move(300, 300);
    tip.show();
    QApplication::processEvents();
    // Read back after the events have run instead of assuming 300, 300, because the window system
    // may place the window elsewhere.
    const QPoint start = tip.pos();
    QLabel* text = tip.form()->tipTextLabe;
    // A right-button drag leaves it where it is.
    Mouse(text, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    // The move reports the right button as held, so a drag that looked only for some pressed
    // button would move the dialog here.
    Mouse(text, QEvent::MouseMove, QPoint(45, 25), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(tip.pos(), start);
    // A left-button drag that starts on the text moves it by the pointer's way.
    Mouse(text, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    // Built by hand because the global point has to be exactly 40, 20 away from the press. The
    // local point 0, 0 does not match it, so the dialog must work from global positions, which
    // stay valid while the window moves under the pointer.
    QMouseEvent move(QEvent::MouseMove, QPoint(0, 0), text->mapToGlobal(QPoint(5, 5)) + QPoint(40, 20),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(text, &move);
    EXPECT_EQ(tip.pos(), start + QPoint(40, 20));
    tip.close();
}

}  // namespace
