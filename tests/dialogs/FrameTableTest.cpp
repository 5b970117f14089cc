// Every frameless dialog side by side: where a left-button press starts a
// drag, that the right button never drags, that Escape leaves it open, and
// what its close path does to the dark mask of the window below. Each is
// also grabbed as shown (screens/frame_<name>.png in the scratch folder).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/camera/CameraMenuDialog.h"
#include "app/camera/IPCameraAddDialog.h"
#include "app/camera/IPCameraTipDialogs.h"
#include "app/clip/ClipDialog.h"
#include "app/clip/ClipNotices.h"
#include "app/clip/ClipVolSetDialog.h"
#include "app/clip/ProgressDialog.h"
#include "app/clip/VedioClipDialog.h"
#include "app/files/DeleteTipDialog.h"
#include "app/files/OutputDilaog.h"
#include "app/files/UploadDirDialog.h"
#include "app/portal/LicenseDialog.h"
#include "app/portal/LoginDialog.h"
#include "app/portal/PlatformDialog.h"
#include "app/portal/TeacherChooseDialog.h"
#include "app/settings/HotkeyTips.h"
#include "app/settings/SetDialog.h"
#include "app/shell/AboutDialog.h"
#include "app/shell/QuitTipDialog.h"
#include "app/shell/RecordErrorDialog.h"
#include "app/shell/UpdateDialog.h"
#include "app/watermark/ImageMarkDialogs.h"
#include "app/watermark/MarkTips.h"
#include "app/watermark/TextMarkDialogs.h"
#include "app/watermark/WaterMarkImageDialog.h"
#include "app/widgets/ChangeDirErrorDialog.h"
#include "app/widgets/CheckUpdateDialog.h"
#include "app/widgets/FramelessDialog.h"
#include "app/widgets/LmTipDialog.h"
#include "app/widgets/RtmpTipDialog.h"
#include "app/widgets/SmallNotices.h"
#include "tests/support/Desktop.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

// With LUMORA_TEST_DESKTOP set, a desktop of the test's own (Xvfb, openbox,
// xcompmgr) on which each dialog is also grabbed as the whole screen shows it.
class FrameEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const QString tmp = testsupport::TestTmpDir();
        QDir(tmp + QStringLiteral("/data")).removeRecursively();
        QDir(tmp + QStringLiteral("/config")).removeRecursively();
        if (!qEnvironmentVariableIsEmpty("LUMORA_TEST_DESKTOP")) {
            m_desktop = std::make_unique<testsupport::Desktop>();
            QString error;
            ASSERT_TRUE(m_desktop->Start(testsupport::DesktopFromEnv(), &error)) << error.toStdString();
        }
        testsupport::TestApp();
        QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void TearDown() override {
        delete GetLoginDialog();
        delete QApplication::instance();
        m_desktop.reset();
    }

    static testsupport::Desktop* desktop() { return m_desktop.get(); }

private:
    static std::unique_ptr<testsupport::Desktop> m_desktop;
};

std::unique_ptr<testsupport::Desktop> FrameEnvironment::m_desktop;

const bool kInstalled = (::testing::AddGlobalTestEnvironment(new FrameEnvironment), true);

// The window below the dialogs: the login dialog, whose mask the platform
// address dialog hides itself; the others leave the owner's mask to it.
LoginDialog* Host() {
    if (!GetLoginDialog()) new LoginDialog(nullptr);
    return GetLoginDialog();
}

int HostMaskWidth() {
    auto* mask = Host()->findChild<QWidget*>(QStringLiteral("maskWidget"));
    return mask ? mask->width() : -1;
}

void Click(QDialog* dialog, const char* button) {
    auto* b = dialog->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

// A press at from (dialog coordinates, on whatever child lies there, which
// hands it on as a real press would), a move by (30, 20) with the button held
// and the release; gives how far the dialog went.
QPoint Drag(QDialog* dialog, QPoint from, Qt::MouseButton button) {
    dialog->move(200, 150);
    testsupport::Settle();
    const QPoint start = dialog->pos();
    const QPoint global = dialog->mapToGlobal(from);
    QWidget* target = dialog->childAt(from);
    if (!target) target = dialog;
    QMouseEvent press(QEvent::MouseButtonPress, target->mapFrom(dialog, from), global, button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    const QPoint to = global + QPoint(30, 20);
    QMouseEvent move(QEvent::MouseMove, dialog->mapFromGlobal(to), to, Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(dialog, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, dialog->mapFromGlobal(to), to, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(dialog, &release);
    testsupport::Settle();
    return dialog->pos() - start;
}

bool OpenAfterEscape(QDialog* dialog) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &release);
    testsupport::Settle();
    return dialog->isVisible();
}

// How a row's mask is looked at.
enum class MaskCase {
    Owner,       // the owner stretched its mask before; the dialog closes by its own button
    Own,         // the dialog's own mask: stretched, then shrunk
    FromLogin,   // run modally by the login dialog, closed by its own button
};

struct Outcome {
    QPoint leftInside;
    QPoint leftOutside;
    QPoint rightDrag;
    bool openAfterEscape;
    int maskWhileOpen;
    int maskAfterClose;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.leftInside == b.leftInside && a.leftOutside == b.leftOutside && a.rightDrag == b.rightDrag &&
           a.openAfterEscape == b.openAfterEscape && a.maskWhileOpen == b.maskWhileOpen &&
           a.maskAfterClose == b.maskAfterClose;
}

std::string Text(const Outcome& o) {
    char line[160];
    std::snprintf(line, sizeof line, "inside (%d,%d) outside (%d,%d) right (%d,%d) escape %s mask %d/%d",
                  o.leftInside.x(), o.leftInside.y(), o.leftOutside.x(), o.leftOutside.y(), o.rightDrag.x(),
                  o.rightDrag.y(), o.openAfterEscape ? "open" : "closed", o.maskWhileOpen, o.maskAfterClose);
    return line;
}

struct Row {
    const char* name;
    std::function<QDialog*(QWidget* owner)> make;
    QPoint inside;   // in its drag area (or on its panel when it has none)
    QPoint outside;  // out of its drag area
    std::function<void(QDialog*)> close;  // its own way out
    MaskCase mask;
    Outcome expected;
};

const QPoint kMoved(30, 20);
const QPoint kStill(0, 0);

std::function<void(QDialog*)> ByButton(const char* button) {
    return [button](QDialog* dialog) { Click(dialog, button); };
}

template <class T>
std::function<void(QDialog*)> ByCall(void (T::*close)()) {
    return [close](QDialog* dialog) { (static_cast<T*>(dialog)->*close)(); };
}

const Row kRows[] = {
    {"login", [](QWidget*) -> QDialog* { return Host(); }, {100, 130}, {10, 10}, nullptr, MaskCase::Own,
     {kMoved, kStill, kStill, true, 400, 0}},
    {"platform", [](QWidget*) -> QDialog* { return new PlatformDialog(Host()); }, {100, 60}, {100, 110},
     ByButton("CloseButton"), MaskCase::FromLogin, {kMoved, kStill, kStill, true, 400, 0}},
    {"license", [](QWidget* owner) -> QDialog* { return new LicenseDialog(owner); }, {300, 60}, {80, 110},
     ByButton("CancelButton"), MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 400}},
    {"teacher",
     [](QWidget* owner) -> QDialog* {
         auto* dialog = new TeacherChooseDialog(owner);
         // As the main window wires it.
         QObject::connect(dialog, &TeacherChooseDialog::HideMainWindowMask, Host(), &LoginDialog::HideMaskWidget);
         return dialog;
     },
     {300, 15}, {90, 320}, ByButton("cancelButton"), MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 0}},
    {"tip",
     [](QWidget* owner) -> QDialog* {
         auto* dialog = new LmTipDialog(owner);
         dialog->SetTipText(QString::fromUtf8("星帆录制工具已在运行，请勿重复启动！"));
         return dialog;
     },
     {100, 100}, {3, 3}, ByButton("CancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"quit_tip",
     [](QWidget* owner) -> QDialog* {
         auto* dialog = new QuitTipDialog(owner);
         dialog->SetTipText(QString::fromUtf8("程序退出当前录制将被删除"), 0);
         return dialog;
     },
     {100, 110}, {3, 3}, ByButton("CancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"record_error",
     [](QWidget* owner) -> QDialog* {
         auto* dialog = new RecordErrorDialog(owner);
         dialog->SetErrorKind(RECORD_ERROR_WRITE_FAILED);
         return dialog;
     },
     {100, 110}, {3, 3}, ByButton("EnsureButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"confirm_notice", [](QWidget* owner) -> QDialog* { return new LmConfirmNotice(owner); }, {100, 110}, {3, 3},
     ByButton("CancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"check_update", [](QWidget* owner) -> QDialog* { return new CheckUpdateDialog(owner); }, {100, 110}, {3, 3},
     ByButton("ensureButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"update",
     [](QWidget* owner) -> QDialog* {
         auto* dialog = new UpdateDialog(owner);
         dialog->SetUpdateInfo({QString::fromUtf8("修复录制卡顿"), QString::fromUtf8("新增白板工具")},
                               QString::fromUtf8("Lumora&2.1.0&Zentro"));
         return dialog;
     },
     {100, 200}, {3, 3}, ByButton("cancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"hotkey_reset",
     [](QWidget* owner) -> QDialog* {
         auto* dialog = new HotkeyResetDialog(owner);
         dialog->setTipText(QString::fromUtf8("开始/结束录制 Ctrl+B"));
         return dialog;
     },
     {100, 110}, {3, 3}, ByButton("CancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"rtmp_tip", [](QWidget* owner) -> QDialog* { return new RtmpTipDialog(owner); }, {100, 110}, {3, 3},
     ByButton("CancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"about", [](QWidget* owner) -> QDialog* { return new AboutDialog(owner); }, {100, 100}, {3, 3},
     ByCall(&AboutDialog::closeAboutDialog), MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 400}},
    {"settings", [](QWidget* owner) -> QDialog* { return new SetDialog(owner); }, {300, 70}, {300, 300},
     ByCall(&SetDialog::CloseSettings), MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 400}},
    // Dragged by the title bar; a press on the body only takes the focus.
    {"text_mark_add", [](QWidget* owner) -> QDialog* { return new TextMarkAddDialog(owner); }, {200, 70},
     {200, 200}, ByCall(&TextMarkDialog::CloseAll), MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 400}},
    {"image_mark_add", [](QWidget* owner) -> QDialog* { return new ImageMarkAddDialog(owner); }, {200, 70},
     {200, 200}, ByCall(&ImageMarkDialog::CloseAll), MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 400}},
    {"text_mark_set", [](QWidget* owner) -> QDialog* { return new TextMarkSetDialog(owner); }, {200, 70},
     {200, 200}, ByCall(&TextMarkDialog::CloseAll), MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 400}},
    {"image_mark_set", [](QWidget* owner) -> QDialog* { return new ImageMarkSetDialog(owner); }, {200, 70},
     {200, 200}, ByCall(&ImageMarkDialog::CloseAll), MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 400}},
    // Dragged by its title bar; it closes itself 50 ms after its close.
    {"clip", [](QWidget* owner) -> QDialog* { return new ClipDialog(owner); }, {10, 10}, {300, 300},
     [](QDialog* dialog) {
         static_cast<ClipDialog*>(dialog)->CloseAllDialogs();
         testsupport::WaitFor([dialog] { return !dialog->isVisible(); }, 5000);
     },
     MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 400}},
    {"quick_clip", [](QWidget* owner) -> QDialog* { return new VedioClipDialog(owner); }, {150, 65}, {150, 200},
     ByButton("cancelButton"), MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 400}},
    {"clip_progress", [](QWidget* owner) -> QDialog* { return new ProgressDialog(owner); }, {100, 25}, {100, 100},
     ByCall(&QWidget::hide), MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 400}},
    {"clip_volume", [](QWidget* owner) -> QDialog* { return new ClipVolSetDialog(owner); }, {100, 100}, {3, 3},
     ByButton("CancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    // The export's notices answer only while its progress dialog is there.
    {"clip_quit", [](QWidget* owner) -> QDialog* { return new QuitClipDialog(new ProgressDialog(owner)); },
     {100, 100}, {3, 3}, ByButton("CancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"clip_finish", [](QWidget* owner) -> QDialog* { return new FinishClipDialog(new ProgressDialog(owner)); },
     {100, 100}, {3, 3}, ByButton("ensureQuitButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    // Escape closes this notice.
    {"clip_tip", [](QWidget* owner) -> QDialog* { return new ClipTipDialog(owner); }, {100, 100}, {3, 3},
     ByButton("EnsureButton"), MaskCase::Owner, {kMoved, kMoved, kStill, false, 400, 400}},
    {"delete_tip", [](QWidget* owner) -> QDialog* { return new DeleteTipDialog(owner); }, {100, 100}, {3, 3},
     ByButton("CancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"output_folder", [](QWidget* owner) -> QDialog* { return new OutputDilaog(owner); }, {100, 100}, {10, 10},
     ByButton("closeButton"), MaskCase::Owner, {kMoved, kStill, kStill, true, 400, 400}},
    // Pressed on its title bar: the tabs below take their presses.
    {"upload_folder", [](QWidget* owner) -> QDialog* { return new UploadDirDialog(owner); }, {300, 30}, {3, 3},
     ByButton("CloseButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"change_dir_error", [](QWidget* owner) -> QDialog* { return new ChangeDirErrorDialog(owner); }, {100, 100},
     {3, 3}, ByButton("EnsureButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"hotkey_failed", [](QWidget* owner) -> QDialog* { return new HotkeyFailedDialog(owner); }, {100, 60}, {3, 3},
     ByButton("ensureButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"image_tip", [](QWidget* owner) -> QDialog* { return new ImageTipDialog(owner); }, {100, 100}, {3, 3},
     ByButton("EnsureButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"mark_cancel_tip", [](QWidget* owner) -> QDialog* { return new CancelTipDialog(owner); }, {100, 100}, {3, 3},
     ByButton("CancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"mark_delete_tip", [](QWidget* owner) -> QDialog* { return new DeleteMarkDialog(owner); }, {100, 100}, {3, 3},
     ByButton("CancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    // Its own drag (inside the resize band) and resize; no recording frame here.
    {"image_mark_overlay", [](QWidget*) -> QDialog* { return new WaterMarkImageDialog(nullptr); }, {200, 150},
     {20, 20}, ByCall(&QWidget::hide), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    // Escape closes it.
    {"ip_camera_add", [](QWidget* owner) -> QDialog* { return new IPCameraAddDialog(owner); }, {200, 65},
     {200, 200}, ByButton("closeButton"), MaskCase::Owner, {kMoved, kStill, kStill, false, 400, 400}},
    {"ip_camera_delete", [](QWidget* owner) -> QDialog* { return new IPCameraDeleteTipDialog(owner); }, {100, 100},
     {3, 3}, ByButton("CancelButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    {"ip_camera_limit", [](QWidget* owner) -> QDialog* { return new IPCameraLimitTipDialog(owner); }, {100, 100},
     {3, 3}, ByButton("EnsureButton"), MaskCase::Owner, {kMoved, kMoved, kStill, true, 400, 400}},
    // Not dragged; Escape and the loss of the keyboard focus close it.
    {"camera_menu", [](QWidget* owner) -> QDialog* { return new CameraMenuDialog(owner); }, {100, 100}, {3, 3},
     [](QDialog* dialog) {
         QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
         QApplication::sendEvent(dialog, &out);
     },
     MaskCase::Owner, {kStill, kStill, kStill, false, 400, 400}},
};

// The platform dialog as the login dialog runs it: mask stretched, modal,
// closed by its own button.
void MaskThroughLogin(Outcome* outcome) {
    bool closed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (closed || !modal || !modal->isVisible() || !qobject_cast<PlatformDialog*>(modal)) return;
        closed = true;
        outcome->maskWhileOpen = HostMaskWidth();
        Click(static_cast<QDialog*>(modal), "CloseButton");
    });
    poll.start(10);
    // Gives up on the modal after 40 s rather than hang the suite; the
    // test's own timer, which cannot reach a later row's dialog.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&]() {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    guard.start(40000);
    Host()->show();
    Host()->on_SetPlatform();
    outcome->maskAfterClose = HostMaskWidth();
    EXPECT_TRUE(closed);
}

TEST(FrameTable, EveryDialogDragsClosesAndMasksAsBefore) {
    if (FrameEnvironment::desktop()) GTEST_SKIP() << "drags and closes are checked on the bare display";
    QWidget owner;
    const QString screens = testsupport::TestTmpDir() + QStringLiteral("/screens");
    QDir().mkpath(screens);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        QDialog* dialog = row.make(&owner);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->inherits("FramelessDialog"));
        dialog->show();
        EXPECT_TRUE(testsupport::WaitShown(dialog));
        const QString shot = QStringLiteral("frame_%1").arg(QString::fromLatin1(row.name));
        EXPECT_TRUE(dialog->grab().save(screens + QLatin1Char('/') + shot + QStringLiteral(".png")));

        Outcome got{};
        got.openAfterEscape = OpenAfterEscape(dialog);
        if (!dialog->isVisible()) dialog->show();
        got.leftInside = Drag(dialog, row.inside, Qt::LeftButton);
        got.leftOutside = Drag(dialog, row.outside, Qt::LeftButton);
        got.rightDrag = Drag(dialog, row.inside, Qt::RightButton);

        switch (row.mask) {
        case MaskCase::Own:
            Host()->ShowMaskWidget();
            got.maskWhileOpen = HostMaskWidth();
            Host()->HideMaskWidget();
            got.maskAfterClose = HostMaskWidth();
            dialog->hide();
            break;
        case MaskCase::Owner:
            Host()->ShowMaskWidget();
            got.maskWhileOpen = HostMaskWidth();
            row.close(dialog);
            testsupport::Settle();
            EXPECT_FALSE(dialog->isVisible());
            got.maskAfterClose = HostMaskWidth();
            Host()->HideMaskWidget();
            break;
        case MaskCase::FromLogin:
            row.close(dialog);
            testsupport::Settle();
            EXPECT_FALSE(dialog->isVisible());
            MaskThroughLogin(&got);
            Host()->hide();
            break;
        }
        std::printf("%-16s %s\n", row.name, Text(got).c_str());
        EXPECT_TRUE(got == row.expected) << "got      " << Text(got) << "\nexpected " << Text(row.expected);
        if (dialog != Host()) delete dialog;
        testsupport::Settle();
    }
}

// On a desktop of the test's own (LUMORA_TEST_DESKTOP): every dialog as the
// whole screen shows it (<desktop>_frame_<name>.png in the shared screenshot
// folder), its panel drawn there rather than left to the desktop's colour.
TEST(FrameTable, EveryDialogShowsOnTheDesktop) {
    testsupport::Desktop* desktop = FrameEnvironment::desktop();
    if (!desktop) GTEST_SKIP() << "LUMORA_TEST_DESKTOP is not set";
    QWidget owner;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        QDialog* dialog = row.make(&owner);
        ASSERT_NE(dialog, nullptr);
        dialog->move(200, 150);
        dialog->show();
        ASSERT_TRUE(testsupport::WaitShown(dialog));
        // The picture overlay has no panel: it paints its picture, none here.
        auto* frameless = qobject_cast<FramelessDialog*>(dialog);
        ASSERT_NE(frameless, nullptr);
        const QWidget* panel = frameless->panel();
        const QPoint middle = panel ? panel->mapToGlobal(panel->rect().center()) : QPoint();
        // A compositor composes the window on its own time after the paint.
        if (panel)
            testsupport::WaitFor([&] { return desktop->GrabScreen().pixel(middle) != testsupport::Desktop::Background(); },
                                 5000, 20);
        const QImage screen = desktop->SaveScreen(QStringLiteral("%1_frame_%2")
                                                      .arg(QString::fromLatin1(testsupport::DesktopName(desktop->Kind())),
                                                           QString::fromLatin1(row.name)));
        if (panel) {
            EXPECT_NE(screen.pixel(middle), testsupport::Desktop::Background()) << middle.x() << "," << middle.y();
        }
        dialog->hide();
        // Gone from the screen before the next one comes to the same place,
        // so that no dialog is judged by what the last one left there.
        if (panel) {
            EXPECT_TRUE(testsupport::WaitFor(
                [&] { return desktop->GrabScreen().pixel(middle) == testsupport::Desktop::Background(); }, 5000, 20))
                << "still on the screen after its hide";
        }
        if (dialog != Host()) delete dialog;
        testsupport::Settle();
    }
}

// A form of its own on the base: a 300 x 200 window, its panel inset by 20,
// a title band that does not start at the panel's corner.
class SampleDialog : public FramelessDialog {
public:
    SampleDialog(DragArea area, bool closesOnEscape) {
        resize(300, 200);
        setObjectName(QStringLiteral("SampleDialog"));
        auto* body = new QWidget(this);
        body->setGeometry(20, 20, 260, 160);
        band = new QWidget(body);
        band->setGeometry(40, 10, 100, 30);
        mask = new QWidget(this);
        mask->setGeometry(20, 20, 77, 150);
        SetPanel(body, 4, kTipShadow, WindowSheet::DialogOnly);
        SetDragArea(area, band);
        SetClosesOnEscape(closesOnEscape);
        SetMaskWidget(mask);
    }
    QWidget* band;
    QWidget* mask;
};

TEST(FrameTable, BaseDragsFromTheDeclaredAreaClosesOnEscapeOnlyWhenToldAndStretchesItsMask) {
    if (FrameEnvironment::desktop()) GTEST_SKIP() << "drags and closes are checked on the bare display";
    {
        SampleDialog d(FramelessDialog::DragArea::Band, false);
        EXPECT_EQ(d.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
        EXPECT_TRUE(d.testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_EQ(d.styleSheet(), QStringLiteral("QDialog#SampleDialog{background:transparent;}"));
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(d.panel()->graphicsEffect());
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->color(), QColor(0, 0, 0, 128));
        EXPECT_EQ(shadow->blurRadius(), 10);
        EXPECT_EQ(shadow->offset(), QPointF(0, 0));
        EXPECT_EQ(d.mask->width(), 0);
        d.ShowMaskWidget();
        EXPECT_EQ(d.mask->geometry(), QRect(20, 20, 260, 150));
        d.HideMaskWidget();
        EXPECT_EQ(d.mask->geometry(), QRect(20, 20, 0, 150));

        d.show();
        ASSERT_TRUE(testsupport::WaitShown(&d));
        EXPECT_EQ(Drag(&d, QPoint(65, 35), Qt::LeftButton), kMoved);  // the band's corner, at (60, 30)
        EXPECT_EQ(Drag(&d, QPoint(55, 35), Qt::LeftButton), kStill);  // left of it, on the panel
        EXPECT_EQ(Drag(&d, QPoint(65, 35), Qt::RightButton), kStill);
        EXPECT_TRUE(OpenAfterEscape(&d));
    }
    {
        SampleDialog d(FramelessDialog::DragArea::Panel, true);
        d.show();
        ASSERT_TRUE(testsupport::WaitShown(&d));
        EXPECT_EQ(Drag(&d, QPoint(25, 175), Qt::LeftButton), kMoved);
        EXPECT_EQ(Drag(&d, QPoint(10, 10), Qt::LeftButton), kStill);  // the margin
        EXPECT_FALSE(OpenAfterEscape(&d));
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    {
        SampleDialog d(FramelessDialog::DragArea::Nowhere, false);
        d.show();
        ASSERT_TRUE(testsupport::WaitShown(&d));
        EXPECT_EQ(Drag(&d, QPoint(65, 35), Qt::LeftButton), kStill);
    }
}

}  // namespace
