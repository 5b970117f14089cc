#pragma once

// The main window as the window tests see it: its private state, and a main
// window whose confirmed quits are recorded instead of performed.

#include <QApplication>
#include <QString>
#include <QWidget>

#include <vector>

#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECMainWindow.h"
#include "app/widgets/MyWidgetAction.h"
#include "tests/support/Waits.h"

// Private state of the main window the tests drive and read.
class RECMainWindowTestAccess {
public:
    explicit RECMainWindowTestAccess(RECMainWindow* w) : w_(w) {}
    InfoListWidget* infoList() const { return w_->info_list_widget_; }
    ClipDialog* clipDialog() const { return w_->clip_dialog_; }
    MicroCheckWidget* microCheck() const { return w_->micro_check_widget_; }
    CameraListWidget* cameraList() const { return w_->camera_list_widget_; }
    MiniRecordWidget* miniBar() const { return w_->mini_record_widget_; }
    RECAreaWidget* recArea() const { return w_->rec_area_widget_; }
    SelectWidget* selector() const { return w_->select_widget_; }
    QuitTipDialog* quitTip() const { return w_->quit_tip_dialog_; }
    VideoProcessingWidget* processPanel() const { return w_->video_process_widget_; }
    SetDialog* setDialog() const { return w_->set_dialog_; }
    LmTipDialog* tipDialog() const { return w_->tip_dialog_; }
    HotkeyResetDialog* hotkeyTip() const { return w_->hotkey_reset_dialog_; }
    CameraWidget* cameraWidget() const { return w_->camera_widget_; }
    QMenu* recordMenu() const { return w_->menus_->record_menu_; }
    QMenu* setMenu() const { return w_->menus_->set_menu_; }
    QMenu* usrMenu() const { return w_->menus_->usr_menu_; }
    QMenu* miniWidgetMenu() const { return w_->menus_->mini_widget_menu_; }
    MyTrayMenu* trayMenu() const { return w_->menus_->tray_menu_; }
    bool setMenuShown() const { return w_->menus_->set_menu_shown_; }
    bool usrMenuShown() const { return w_->menus_->usr_menu_shown_; }
    bool recordMenuShown() const { return w_->menus_->record_menu_shown_; }
    MyWidgetAction* hideBarRow() const { return w_->menus_->hide_bar_row_; }
    QWidgetAction* hideBarAction() const { return w_->menus_->hide_bar_action_; }
    QSystemTrayIcon* trayIcon() const { return w_->menus_->tray_icon_; }
    QWidgetAction* trayStreamAction() const { return w_->menus_->tray_stream_action_; }
    MyWidgetAction* trayStreamRow() const { return w_->menus_->tray_stream_row_; }
    QWidgetAction* trayStartAction() const { return w_->menus_->tray_start_action_; }
    QWidgetAction* trayStopAction() const { return w_->menus_->tray_stop_action_; }
    MyWidgetAction* trayStartRow() const { return w_->menus_->tray_start_row_; }
    QWidgetAction* updateCheckAction() const { return w_->menus_->update_check_action_; }
    MyGlobalShortCut* recordHotKey() const { return w_->record_hot_key_; }
    QTimer* updateTimer() const { return w_->update_timer_; }
    int flashLevel() const { return w_->shot_flash_level_; }
    int flashCount() const { return w_->screenshot_flash_count_; }
    int testToneDelay() const { return w_->panels_->ToneDelay(); }
    bool reshowCamera() const { return w_->reshow_camera_widget_; }
    int tryCount() const { return w_->record_->optimize_retry_; }
    QString optimisePath() const { return w_->record_->optimize_path_; }
    bool hasClock() const { return w_->record_->HasClock(); }
    void setCurrentRecordPath(const QString& path) { w_->record_->current_record_path_ = path; }
    void setNoMicContinue(bool v) { w_->record_->no_mic_continue_ = v; }
    void setQualityNumbers(int fps, int scale, int standardFps) {
        w_->record_settings_.current_fps_ = fps;
        w_->record_settings_.current_bitrate_scale_ = scale;
        w_->record_settings_.standard_fps_ = standardFps;
    }
    // Lists the video folder anew and waits for the rows (the files to be
    // measured are measured on a worker thread).
    void reloadLocal() {
        w_->on_ReloadLocalVideoTolist();
        waitListed();
    }
    bool waitListed() {
        return testsupport::WaitFor([this] { return !w_->list_fill_->Pending(); }, 60000);
    }
    // The optimise step of EndRecord, on a file of the test's choice.
    void optimise(const QString& path) {
        w_->record_->optimize_path_ = path;
        w_->record_->optimize_retry_ = 1;
        CMp4RecordMgr::Instance()->OptimizeMP4FileAsync(path, path + QStringLiteral(".mp4"));
    }

private:
    RECMainWindow* w_;
};

// A main window whose confirmed quits are recorded instead of performed.
class TestMainWindow : public RECMainWindow {
public:
    std::vector<int> exitCodes;

protected:
    // The quit tip stays open until the process ends: close it instead.
    void EndProcess(int exitCode) override {
        exitCodes.push_back(exitCode);
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
};
