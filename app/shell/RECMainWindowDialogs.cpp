// The main window's dark mask and its modal dialogs: the about, hot-key,
// clip and watermark dialogs centred over it (their places and the notices
// kept by ShellDialogs), closing the open ones, and the tips kept out of a
// running recording. GUI thread.

#include <climits>

#include "app/clip/ClipDialog.h"
#include "app/clip/Reelview.h"
#include "app/core/Log.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/settings/HotkeyTips.h"
#include "app/settings/SetDialog.h"
#include "app/shell/AboutDialog.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/RECMainWindow.h"
#include "app/shell/UpdateDialog.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/watermark/ImageMarkDialogs.h"
#include "app/watermark/TextMarkDialogs.h"
#include "app/widgets/CheckUpdateDialog.h"
#include "app/widgets/LmTipDialog.h"

// Runs the main window's dialogs in a fixed order: centre the dialog, fill it where it takes data,
// then exec(), which returns only once it is closed. The about and clip dialogs also hide the
// panels and widen the mask before exec() and drop the mask after it, so an early return between
// the two would leave the window covered. The four watermark dialogs are centred over the settings
// dialog instead and do not open without it. Placing and the tips during a recording are handed to
// dialogs_, while the small const methods near the end report the window, recording and mini bar
// state.
void RECMainWindow::HidePanelsShowMask() {
    panels_->HideForDialog();
    ShowMaskWidget();
}

// The mask is switched by its width alone: the width of shadowWidget covers the window, 0 takes it
// away. The width is read at the call, so a later resize is not followed.
void RECMainWindow::ShowMaskWidget() { ui->maskWidget->setFixedWidth(ui->shadowWidget->width()); }

void RECMainWindow::HideMaskWidget() { ui->maskWidget->setFixedWidth(0); }

void RECMainWindow::on_aboutSoft() {
    if (!about_dialog_) return;
    // INT_MIN is the smallest int, so as a minTop it sets no limit; on_ClipVideo passes 0 instead.
    CentreOver(about_dialog_, frameGeometry(), INT_MIN);
    HidePanelsShowMask();
    about_dialog_->exec();
    HideMaskWidget();
}

void RECMainWindow::ShowHotkeyResetDialog(const QString& text) {
    if (!hotkey_reset_dialog_) return;
    CentreOver(hotkey_reset_dialog_, frameGeometry(), INT_MIN);
    hotkey_reset_dialog_->setTipText(text);
    hotkey_reset_dialog_->exec();
}

void RECMainWindow::ShowRecordErrorDialog(int kind) { dialogs_->ShowRecordError(kind); }

void RECMainWindow::on_ClipVideo(QString VideoPath) {
    if (!clip_dialog_) return;
    CentreOver(clip_dialog_, frameGeometry(), 0);
    HidePanelsShowMask();
    // The path must be handed over before exec(), which blocks here until the dialog closes.
    clip_dialog_->initDialog(VideoPath);
    clip_dialog_->exec();
    HideMaskWidget();
}

void RECMainWindow::ShowTextMarkAddDialog() {
    if (!text_mark_add_dialog_ || !set_dialog_) return;
    CentreOver(text_mark_add_dialog_, set_dialog_->frameGeometry(), INT_MIN);
    // The same dialog object serves each call, so it is reset before it is shown again.
    text_mark_add_dialog_->ResetDialog();
    text_mark_add_dialog_->exec();
}

void RECMainWindow::ShowImageMarkAddDialog() {
    if (!image_mark_add_dialog_ || !set_dialog_) return;
    CentreOver(image_mark_add_dialog_, set_dialog_->frameGeometry(), INT_MIN);
    image_mark_add_dialog_->ResetDialog();
    image_mark_add_dialog_->exec();
}

void RECMainWindow::ShowTextMarkSetDialog(int index, const WaterMarkInfo& mark) {
    if (!text_mark_set_dialog_ || !set_dialog_) return;
    CentreOver(text_mark_set_dialog_, set_dialog_->frameGeometry(), INT_MIN);
    // Loads the mark's present values together with its index before the dialog opens; exec()
    // would hold back anything set after it.
    text_mark_set_dialog_->SetMarkInfo(index, mark.transparency, mark.text, mark.color, mark.fontType,
                                       mark.fontSize, mark.isBold);
    text_mark_set_dialog_->exec();
}

void RECMainWindow::ShowImageMarkSetDialog(int index, const WaterMarkInfo& mark) {
    if (!image_mark_set_dialog_ || !set_dialog_) return;
    CentreOver(image_mark_set_dialog_, set_dialog_->frameGeometry(), INT_MIN);
    image_mark_set_dialog_->SetMarkInfo(index, mark.transparency, mark.imagePath);
    image_mark_set_dialog_->exec();
}

// Closes whatever is open, and skips dialogs that are null or not visible. The watermark dialogs
// go before the settings dialog they were opened over, so that the inner exec() can end before the
// outer one. The player likewise goes before the clip dialog.
void RECMainWindow::CloseOpenDialogs() {
    if (text_mark_add_dialog_ && text_mark_add_dialog_->isVisible()) text_mark_add_dialog_->CloseAll();
    if (image_mark_add_dialog_ && image_mark_add_dialog_->isVisible()) image_mark_add_dialog_->CloseAll();
    if (text_mark_set_dialog_ && text_mark_set_dialog_->isVisible()) text_mark_set_dialog_->CloseAll();
    if (image_mark_set_dialog_ && image_mark_set_dialog_->isVisible()) image_mark_set_dialog_->CloseAll();
    if (set_dialog_ && set_dialog_->isVisible()) set_dialog_->CloseSettings();
    if (update_dialog_ && update_dialog_->isVisible()) update_dialog_->close();
    if (check_update_dialog_ && check_update_dialog_->isVisible()) check_update_dialog_->close();
    if (about_dialog_ && about_dialog_->isVisible()) about_dialog_->closeAboutDialog();
    if (Reelview* player = GetReelview()) {
        if (player->isVisible()) player->ClosePlayer();
    }
    if (clip_dialog_ && clip_dialog_->isVisible()) clip_dialog_->CloseAllDialogs();
}

void RECMainWindow::ShowDoodleUnavailableTip() {
    // Built on first use and kept: the main window is its parent and deletes it, and later calls
    // show the same tip again.
    if (!doodle_tip_dialog_) {
        doodle_tip_dialog_ = new LmTipDialog(this);
        doodle_tip_dialog_->setWindowTitle(QStringLiteral("DoodleUnavailableTip"));
        doodle_tip_dialog_->SetTipText(QString::fromUtf8("未检测到窗口合成管理器，无法打开涂鸦"));
        doodle_tip_dialog_->SetSupplementText(QString::fromUtf8("否则涂鸦层会遮住录制画面"));
        doodle_tip_dialog_->SetCancelVisible(false);
        doodle_tip_dialog_->SetEnsureGeometry(320, 62, 60, 32);
    }
    // While a recording runs with the main window away the tip is not to be
    // recorded: it goes beside the recorded rectangle, near the mini bar.
    ShowTipAwayFromLesson(doodle_tip_dialog_);
}

bool RECMainWindow::PlaceTipOutsideRecording(QWidget* tip) const { return dialogs_->PlaceTipOutsideRecording(tip); }

void RECMainWindow::ShowTipAwayFromLesson(LmTipDialog* tip) { dialogs_->ShowTipAwayFromLesson(tip); }

QRect RECMainWindow::MainFrame() const { return frameGeometry(); }

bool RECMainWindow::MainShown() const { return isVisible(); }

// Anything but the stopped state counts, so a paused recording still has an area. On false
// *recorded is left as it was, so the caller must test the result first.
bool RECMainWindow::RecordingArea(QRect* recorded) const {
    if (!rec_area_widget_ || RecordState() == RECORD_STATE_STOPED) return false;
    *recorded = rec_area_widget_->RecordedRect();
    return true;
}

// Qt counts a minimised window as visible, so a minimised bar gives true as well. Both outputs are
// written only on true.
bool RECMainWindow::MiniBarShown(QRect* open, QPoint* centre) const {
    if (!mini_record_widget_ || !mini_record_widget_->isVisible()) return false;
    *open = mini_record_widget_->openGeometry();
    *centre = mini_record_widget_->frameGeometry().center();
    return true;
}

void RECMainWindow::CentreOver(QWidget* dialog, const QRect& frame, int minTop) const {
    dialogs_->CentreOver(dialog, frame, minTop);
}
