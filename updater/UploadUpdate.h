#pragma once

// The updater's one window, built from the skin "update/update.xml": the
// update notes with the update and refuse buttons, the progress of an update
// run, the success and failure views, and the view that says there is no
// update when no usable update information is at hand. Every way out (the
// close and cancel buttons, the window's close, restart, refusal) calls the
// exit callback, which ends the process; while an update run is on, the
// window is hidden, the run is stopped, and the callback follows once the
// worker ended. The GUI thread owns the window and its worker;
// SetProgress, ShowSuccessView and ShowFailureView may be called from the
// update worker and hand their changes to the GUI thread.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "updater/UpdateWorker.h"
#include "updater/ui/Controls.h"
#include "updater/ui/WindowImplBase.h"

struct UpdateInfo;

class UploadUpdate : public ui::WindowImplBase {
public:
    UploadUpdate(const std::wstring& subCommand, std::function<void()> exitCallback);
    ~UploadUpdate() override;

    QString GetWindowClassName() const override;  // "星帆录制更新工具"
    QString GetSkinFolder() const override { return QStringLiteral("update"); }
    QString GetSkinFile() const override { return QStringLiteral("update.xml"); }

    // The names of the skin's controls that the window binds, with their kinds.
    static bool HasAllControls(const ui::WindowImplBase& window, std::string* missing);

    // Shows the notes of the update information (loaded on first use), or
    // the no-update view when it is not usable.
    void ShowUpdateContent();
    // "当前为最新版本": no update button, only a close button.
    void ShowNoUpdateView();
    // The notes, the refuse button and the update button's place for info.
    void ShowNotes(const UpdateInfo& info);
    // The notes line as shown: the whole text when it is at most 320 pixels
    // wide, else a shortened text ending in "...".
    static QString FitLabelText(const QString& text);
    static double MeasureTextWidth(const QString& text);

    bool OnUpdateClick();
    bool OnRefuseClick();
    bool OnRestartClick();
    bool OnCloseClick();

    // Whether a running recording program was ended after asking the user
    // with the program's tip dialog. Only this user's processes of the
    // program folder's "Lumora" count.
    bool CheckRecorderRunning();
    // Starts the recording program with "<word>#<sub-command>".
    void OpenLumoraExe(const std::wstring& exePath, const std::wstring& word);

    void SetProgress(int percent);
    void ShowProgressView();
    void ShowSuccessView();
    void ShowFailureView();

    // The update run (UpdateRun) on the worker thread.
    void DoUpdate();
    // Whether the update worker runs.
    bool UpdateRunning() const { return m_worker.Running(); }

    // After a failed run, on the worker: fetches "lumora/lumx_config.ini" and
    // opens its [conf] LumoraExePath when that is an https address; any
    // other value is only shown, as text.
    void OpenManualInstall();
    // Whether the text is an address the desktop's opener may be given.
    static bool IsDownloadAddress(const QString& text);

protected:
    void InitWindow() override;
    bool OnSysCommand(int command) override;

private:
    // Every way out: the exit callback, at once or after the run stopped.
    void EndUpdater();
    // On the GUI thread once the worker ended.
    void OnWorkerFinished();
    // Runs fn on the GUI thread (at once when called there); dropped once
    // the window is being destroyed.
    void OnGuiThread(std::function<void()> fn);
    // A message box of the window that does not wait (any thread).
    void ShowMessage(const QString& text);

    std::wstring m_subCommand;
    std::function<void()> m_exitCallback;
    int m_dpi = 96;
    std::wstring m_recorderPath;

    ui::Box* m_firstAndSecondBox = nullptr;
    ui::Box* m_firstBox = nullptr;
    ui::Box* m_secondBox = nullptr;
    ui::Progress* m_updateProgress = nullptr;
    ui::Label* m_progressValue = nullptr;
    ui::Button* m_btnCancel = nullptr;
    ui::Box* m_thirdAndFourBox = nullptr;
    ui::Button* m_btnClose = nullptr;
    ui::Box* m_thirdBox = nullptr;
    ui::Button* m_btnRestart = nullptr;
    ui::Box* m_fourBox = nullptr;
    ui::Button* m_btnRefuse = nullptr;
    ui::Button* m_btnUpdate = nullptr;
    ui::Label* m_labels[5] = {};
    ui::Label* m_failText = nullptr;
    ui::Label* m_headerText = nullptr;
    ui::Box* m_noneBox = nullptr;
    ui::Button* m_btnNoneClose = nullptr;

    bool m_quitting = false;  // GUI thread
    std::mutex m_postMutex;
    bool m_closed = false;  // under m_postMutex: the destructor runs
    UpdateWorker m_worker;
};
