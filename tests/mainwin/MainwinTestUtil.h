#pragma once

// Shared set-up of the main-window tests: one QApplication with the fonts
// mapped, per-test data folders, a main window whose process end is recorded
// instead of performed, and a way to answer a modal dialog.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/shell/RECMainWindow.h"

// Private state of the main window the tests look at.
class RECMainWindowTestAccess {
public:
    explicit RECMainWindowTestAccess(RECMainWindow* w) : w_(w) {}
    InfoListWidget* infoList() const { return w_->info_list_widget_; }
    MicroCheckWidget* microCheck() const { return w_->micro_check_widget_; }
    CameraListWidget* cameraList() const { return w_->camera_list_widget_; }
    MiniRecordWidget* miniBar() const { return w_->mini_record_widget_; }
    RECAreaWidget* recArea() const { return w_->rec_area_widget_; }
    QuitTipDialog* quitTip() const { return w_->quit_tip_dialog_; }
    VideoProcessingWidget* processPanel() const { return w_->video_process_widget_; }
    SetDialog* setDialog() const { return w_->set_dialog_; }
    LmTipDialog* tipDialog() const { return w_->tip_dialog_; }
    HotkeyResetDialog* hotkeyTip() const { return w_->hotkey_reset_dialog_; }
    CameraWidget* cameraWidget() const { return w_->camera_widget_; }
    QMenu* recordMenu() const { return w_->record_menu_; }
    QMenu* setMenu() const { return w_->set_menu_; }
    MyTrayMenu* trayMenu() const { return w_->tray_menu_; }
    MyWidgetAction* hideBarRow() const { return w_->hide_bar_row_; }
    QWidgetAction* hideBarAction() const { return w_->hide_bar_action_; }
    QSystemTrayIcon* trayIcon() const { return w_->tray_icon_; }
    MyGlobalShortCut* recordHotKey() const { return w_->record_hot_key_; }
    bool reshowCamera() const { return w_->reshow_camera_widget_; }
    void setCurrentRecordPath(const QString& path) { w_->current_record_path_ = path; }
    int testToneDelay() const { return w_->test_tone_delay_; }

private:
    RECMainWindow* w_;
};

// A main window whose confirmed quits are recorded.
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

// The application of the test process, made on first use; data folders go
// under LUMORA_TEST_TMP.
QApplication* TestApp();
QString TestTmpDir();
// Deletes every object whose deletion was deferred.
void FlushDeferredDeletes();
// Runs fn on the next modal widget once it is shown (polled on a timer).
void WhenModal(std::function<void(QWidget*)> fn);
// Saves a grab of the widget as <name>.png in the screens folder beside the
// test folder; returns the image.
QImage SaveScreen(QWidget* widget, const QString& name);
