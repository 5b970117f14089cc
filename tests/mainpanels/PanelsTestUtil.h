#pragma once

// Shared set-up of the main-window panel tests: one QApplication with data
// folders under LUMORA_TEST_TMP, the window's private state, screenshots.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QImage>
#include <QString>
#include <QTimer>

#include "app/shell/RECMainWindow.h"
#include "app/widgets/MyTrayMenu.h"
#include "app/widgets/MyWidgetAction.h"

class RECMainWindowTestAccess {
public:
    explicit RECMainWindowTestAccess(RECMainWindow* w) : w_(w) {}
    InfoListWidget* infoList() const { return w_->info_list_widget_; }
    MicroCheckWidget* microCheck() const { return w_->micro_check_widget_; }
    CameraListWidget* cameraList() const { return w_->camera_list_widget_; }
    MiniRecordWidget* miniBar() const { return w_->mini_record_widget_; }
    RECAreaWidget* recArea() const { return w_->rec_area_widget_; }
    QMenu* setMenu() const { return w_->set_menu_; }
    QMenu* usrMenu() const { return w_->usr_menu_; }
    QMenu* recordMenu() const { return w_->record_menu_; }
    QMenu* trayMenu() const { return w_->tray_menu_; }
    QMenu* miniWidgetMenu() const { return w_->mini_widget_menu_; }
    bool setMenuShown() const { return w_->set_menu_shown_; }
    QTimer* updateTimer() const { return w_->update_timer_; }
    int flashLevel() const { return w_->shot_flash_level_; }
    int flashCount() const { return w_->screenshot_flash_count_; }
    int testToneDelay() const { return w_->test_tone_delay_; }
    QWidgetAction* trayStreamAction() const { return w_->tray_stream_action_; }
    QWidgetAction* trayStartAction() const { return w_->tray_start_action_; }
    MyWidgetAction* trayStartRow() const { return w_->tray_start_row_; }
    MyWidgetAction* hideBarRow() const { return w_->hide_bar_row_; }
    void reloadLocal() { w_->on_ReloadLocalVideoTolist(); }

private:
    RECMainWindow* w_;
};

// A main window whose confirmed quits do not end the test process.
class PanelsMainWindow : public RECMainWindow {
protected:
    void EndProcess(int) override {}
};

QApplication* TestApp();
QString TestTmpDir();
void FlushDeferredDeletes();
// Saves a grab of the widget as <name>.png in the screens folder beside the
// test folder.
QImage SaveScreen(QWidget* widget, const QString& name);
