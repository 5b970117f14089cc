#pragma once

// Shared set-up of the recording-control tests: one QApplication with its data
// folders under the test's scratch folder, a main window whose process end is
// recorded, waits that serve events, X input through xdotool, screenshots.

#include <QApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECMainWindow.h"

// Private state of the main window the tests drive and read.
class RecControlTestAccess {
public:
    explicit RecControlTestAccess(RECMainWindow* w) : w_(w) {}
    RECAreaWidget* frame() const { return w_->rec_area_widget_; }
    InfoListWidget* infoList() const { return w_->info_list_widget_; }
    SelectWidget* selector() const { return w_->select_widget_; }
    QWidgetAction* trayStopAction() const { return w_->tray_stop_action_; }
    QWidgetAction* trayStartAction() const { return w_->tray_start_action_; }
    MiniRecordWidget* miniBar() const { return w_->mini_record_widget_; }
    MicroCheckWidget* microCheck() const { return w_->micro_check_widget_; }
    MyGlobalShortCut* recordHotKey() const { return w_->record_hot_key_; }
    SetDialog* setDialog() const { return w_->set_dialog_; }
    QWidgetAction* updateCheckAction() const { return w_->update_check_action_; }
    MyWidgetAction* trayStartRow() const { return w_->tray_start_row_; }
    int tryCount() const { return w_->optimize_retry_; }
    QString optimisePath() const { return w_->optimize_path_; }
    bool hasClock() const { return w_->m_pRecordTimer != nullptr; }
    void setNoMicContinue(bool v) { w_->no_mic_continue_ = v; }
    void setQualityNumbers(int fps, int scale, int standardFps) {
        w_->current_fps_ = fps;
        w_->current_bitrate_scale_ = scale;
        w_->standard_fps_ = standardFps;
    }
    // The optimise step of EndRecord, on a file of the test's choice.
    void optimise(const QString& path) {
        w_->optimize_path_ = path;
        w_->optimize_retry_ = 1;
        CMp4RecordMgr::Instance()->OptimizeMP4FileAsync(path, path + QStringLiteral(".mp4"));
    }

private:
    RECMainWindow* w_;
};

// A main window whose confirmed quits are recorded instead of performed.
class RecTestMainWindow : public RECMainWindow {
public:
    std::vector<int> exitCodes;

protected:
    void EndProcess(int exitCode) override {
        exitCodes.push_back(exitCode);
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
};

QApplication* RecTestApp();
QString RecTestTmpDir();
// Waits until pred holds (true) or the time is up (false), serving events.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs);
void Spin(int ms);
void FlushDeferred();
// Runs fn on the next modal widget once it shows.
void WhenModal(std::function<void(QWidget*)> fn);
// xdotool with the arguments; its exit code.
int Xdotool(const QStringList& args);
// Saves widget->grab() as <name>.png in the "screens" folder beside the test
// folder; its path.
QString SaveGrab(QWidget* widget, const QString& name);
