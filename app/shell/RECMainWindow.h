#pragma once

// The program's main window: a small frameless bar (a 540 x 160 body inside a
// 50-pixel transparent margin that carries the shadow) with the title bar and
// the recording controls. Created once at start-up; a login session is built
// into it by on_ShowMainWindow and torn down again on logout. It creates and
// owns the session's other windows. GUI thread only.

#include <QByteArray>
#include <QDateTime>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/portal/PlatformRecords.h"
#include "app/settings/SettingsHost.h"
#include "app/shell/MiniBarSwitch.h"
#include "app/shell/RecordControl.h"
#include "app/shell/RecordingsListFill.h"
#include "app/shell/RecordSettings.h"
#include "app/shell/ShellDialogs.h"
#include "app/shell/SidePanels.h"
#include "app/shell/SoundDeviceState.h"
#include "app/shell/WindowMenus.h"
#include "app/widgets/ClipPort.h"
#include "app/widgets/RecordPort.h"

class AboutDialog;
class CameraListWidget;
class CameraWidget;
class CheckUpdateDialog;
class UpdateDialog;
enum class UpdateCheckResult;
class ClipDialog;
class HotkeyResetDialog;
class ImageMarkAddDialog;
class ImageMarkSetDialog;
class InfoListWidget;
class LmTipDialog;
class MicroCheckWidget;
class MiniRecordWidget;
class MyGlobalShortCut;
class MyQListWidgetItem;
class QNetworkAccessManager;
class QNetworkReply;
class QPixmap;
class QTimer;
class QuitTipDialog;
class RECAreaWidget;
class RtmpStateWidget;
class RtmpTipDialog;
class SelectWidget;
class SetDialog;
class TextMarkAddDialog;
class TextMarkSetDialog;
class VideoProcessingWidget;
namespace Ui {
class RECMainWindow;
}

class RECMainWindow : public QMainWindow, public ISettingsHost, public IRecordPort, public IClipPort,
                      private IRecordView,
                      private ISidePanelsHost,
                      private IRecordingsListView,
                      private ISoundDeviceView,
                      private IMiniBarView,
                      private IShellDialogsView {
    Q_OBJECT
public:
    explicit RECMainWindow(QWidget* parent = nullptr);
    ~RECMainWindow() override;

    // Session: on_ShowMainWindow builds one; ShowMainWindow is its forwarder
    // for a session known at start-up.
    void ShowMainWindow() { on_ShowMainWindow(); }
    void SetupWindow();
    void InitMembers();
    void InitWidgets();
    // Deferred deletion of every window of the session; the menus stay.
    void ReleaseResource();

    // Quit confirmation (kind 0 recording deleted, 1 uploads paused on quit,
    // 2 uploads paused on logout).
    void ShowQuitTipDialog(const QString& text, int kind);
    void SetQuitAllowed(bool allowed, int kind);
    // The action of a confirmed quit tip.
    void DoQuitAction(int kind);
    void PauseUploadsForQuit();
    bool IsQuitAllowed() const { return quit_allowed_; }

    // The command line another start of the program forwarded: logged, then
    // the "already running" notice.
    void OnForwardedCommandLine(const QByteArray& cmdLine);

    void MoveWithPanels(const QPoint& p);
    QRect GetRecAreaGeometry() const override;
    bool IsRecAreaVisible() const;
    QRect GetScreenRect() const { return screen_rect_; }
    bool IsHideMiniWidget() const override { return hide_mini_widget_; }
    bool IsCameraOpened() const override { return camera_opened_; }
    QByteArray GetStreamingAddress() const override { return streaming_address_; }
    bool HasAudioDevices() const override { return sound_devices_.HasAudioDevices(); }
    bool IsNoMicContinueRecord() const;
    // Re-reads the audio devices and shows them on the sound button, the
    // sound panel and the mini bar, for the current sound mode.
    void CheckAudioDevices() override;
    void ContinueRecordWithoutMic() override;
    void UpdateMarkSettingInfo() override;
    bool GetUseHighlight() const;
    int GetLightTrans() const;
    QColor GetLightColor() const;
    void RaiseWhiteBoard();
    void RaiseDoodle();
    void UpdateMiniGraffitiButton(bool boardVisible);
    void OpenInfoListWidget() override { on_openInfoListWidget(); }

    // Side panels, mask and dialogs.
    void HidePanelsShowMask();
    void ShowMaskWidget() override;
    void HideMaskWidget() override;
    void SetCameraButtonState(bool on) override;
    void OpenHotkeySettings() override;
    void ShowHotkeyResetDialog(const QString& text);
    // A kind of RecordErrorKind (0 highest quality not supported, 1 output
    // folder missing, ...); modal, centred over the window.
    void ShowRecordErrorDialog(int kind);
    void CloseOpenDialogs();
    void ShowTextMarkAddDialog() override;
    void ShowImageMarkAddDialog() override;
    // Opens the edit dialog on the scheme at index of the settings list.
    void ShowTextMarkSetDialog(int index, const WaterMarkInfo& mark) override;
    void ShowImageMarkSetDialog(int index, const WaterMarkInfo& mark) override;
    void StartRecordWithTeacher(const QString& teacherName);

    // Settings the window keeps.
    void SetHideMiniWidget(bool hide) override;
    void SetStreamingAddress(const QByteArray& address) override;
    void SetRecordQualityLabel();
    void SetSuperQuality() override;
    void SetHighQuality() override;
    void SetStandardQuality() override;
    QString GetQualityName() const { return record_settings_.QualityName(); }
    void SetQualityName(const QString& name) { record_settings_.SetQualityName(name); }
    QString GetDefaultVideoPath() const { return default_video_path_; }
    // The output folder; during a session the recordings panel lists it anew.
    void SetDefaultVideoPath(const QString& path) override;
    // One flat key of UserInfo.json.
    void WriteUserInfo(const QString& key, const QString& value) override;

    // Hot keys: each replaces the previous shortcut; true when the system took
    // the key.
    bool SetRecordHotKey(const QString& key) override;
    bool SetWhiteBoardHotKey(const QString& key) override;
    bool SetCameraHotKey(const QString& key) override;

    // Recording area. The selector takes its picture of the desktop once the
    // screen no longer shows the frame (a compositing manager repaints its
    // place on its own time), then shows.
    void StartAreaSelect();
    void OnAreaSelected(int x, int y, int w, int h);
    void OnAreaSelectCanceled();
    void ClickRecArea();
    void SwitchWhiteBoard();
    void SwitchDoodle();
    void ShowDoodleUnavailableTip();
    void SetRecAreaTopMost();

    // Recording control
    void EndRecordFromMiniWidget();
    void CloseApp();
    void ShowMicroErrorWidget();
    void CloseMicroErrorWidget();
    void ShowTeacherChooseDialog();
    // The teacher choice with this list, over the main window; a confirmed
    // teacher starts the recording under that name.
    void OfferTeacherChoice(const std::vector<TeacherInfo>& teachers);
    void HideSidePanels(int);
    void SaveRecordedVideoInfo(const QString& path);
    void AddVideoInfoToList(const QString& path, int seconds, int64_t size);
    void ReadSettingIni();
    static int ParseSettingValue(const QString& text, bool isFrameRate) {
        return RecordSettings::ParseSettingValue(text, isFrameRate);
    }
    QString GetCurrentRecordPath() const;

    // The end of the session: a recording that runs or is paused ends as by
    // the tray's stop (its optimise step and listing follow), the uploads are
    // put back to waiting. RecordingSettled follows once nothing is left to
    // finish; at once when nothing was.
    void EndRecordingForSessionEnd();

signals:
    void InfoListRefresh();
    void StartVideoProcess();
    void OnShowLoginWindow();
    // The last recording's end road is done: listed, or dropped as empty, or
    // left as it was written when it could not be optimised.
    void RecordingSettled();

public slots:
    // Recording control
    void StartOrPauseRecord(QString teacherName);
    void StartOrPauseRecord();
    void on_updateTime();
    void on_trayStartRecord();
    void on_trayStopRecord();
    void on_openInfoListWidget();
    void on_hideInfoWidget();
    void on_openMicroCheckWidget();
    void on_hideMicroWidget();
    void on_openCameraListWidget();
    void on_hideCameraListWidget();
    void on_aboutSoft();
    void on_QuitLogin();
    void on_openSetDialog();
    void on_openMiniRecordWidget();
    void on_hideMainWindow();
    void on_MainWindowEndRecord();
    void on_MainWindowStartOrPauseRecord();
    void on_CloseApp();
    void on_AVDeviceChanged();
    void on_AVVolumeLevelChanged(int iLevel, int iLevel2, bool bHasVoice);
    void on_AVDeviceStatusChanged(bool bMicOK, bool bSpeakerOK);
    void on_ReloadLocalVideoTolist();
    // The recording manager put right a recording a kill left: the list
    // shows it as it is now.
    void on_LeftRecordingRecovered(QString path);
    void on_WatchVideo(QString videoName, QString VideoPath, MyQListWidgetItem* item, bool bAbleToClip);
    void on_ClipVideo(QString VideoPath);
    void On_ShowVideoProcess();
    void On_HideVideoProcess(bool bOk);
    void on_ShowMainWindow();
    void timerUpDate();
    void on_screenShot();
    void on_hotKeyRecord();
    void on_hotKeyWhiteBoard();
    void on_hotKeyCamera();
    void on_trayIconAction(QSystemTrayIcon::ActivationReason reason);
    void on_trayShowMainFrame();
    void on_streamBtnClick();
    void on_openStream();
    void on_closeStream();
    void on_RtmpStartRet(bool bSucceed);
    void on_RtmpFailRet();
    // An address test of the settings dialog took over the stream.
    void on_RtmpStreamEnded();
    // The tray's stream row: opens or closes the stream by the row's text.
    void on_trayRtmpStream();
    // The recording manager ended a recording by itself (RecordFailReason).
    void on_RecordFailed(int iReason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

    // Ends the process after a confirmed quit tip of kind 0 or 1.
    virtual void EndProcess(int exitCode);

private:
    void InitMenus();
    void InitTray();
    void ShowUserInfo();
    void ReadUserInfoIni();
    void MinimiseWindow();
    void SetRecAreaGeometry(const QRect& rect);
    void SetRecAreaPreset(int width, int height);
    void OnApplicationActivated(bool active);
    // The side panels: the panels keep which one shows and the tone's delay.
    SidePanels* const panels_ = new SidePanels(this, this);
    QPoint PanelAnchor() const override;
    void MakeRoomBelow(int panelHeight) override;
    void ListOpening() override;
    void SoundOpened() override;
    // The modal notices' places, the record-error notice and the teacher
    // choice; the window tells where it is (IShellDialogsView).
    ShellDialogs* const dialogs_ = new ShellDialogs(this, this, this);
    void CentreOver(QWidget* dialog, const QRect& frame, int minTop) const;
    QRect MainFrame() const override;
    bool MainShown() const override;
    QRect ScreenArea() const override { return screen_rect_; }
    bool RecordingArea(QRect* recorded) const override;
    bool MiniBarShown(QRect* open, QPoint* centre) const override;
    void CoverWithMask() override { HidePanelsShowMask(); }
    void Uncover() override { HideMaskWidget(); }
    void TeacherChosen(const QString& teacherName) override { StartRecordWithTeacher(teacherName); }
    int RecordState() const;
    void EnableTestTone(bool enable) override;
    // The stream button's pictures: "index_icon_liumeiti_close" (closed),
    // "index_icon_liumeiti" (on), "index_icon_liumeiti_wrong" (failed); the
    // hover picture is the same name with "_hover".
    void SetStreamButtonLook(const char* picture);
    // The closed look and the tray row's open text; a stream the controls
    // showed running is told to have ended.
    void ShowStreamClosed();
    // True, with the warning of that control, while the manager tests an
    // address or a stream start is pending: the stream controls do nothing.
    bool StreamControlsBusy(const char* control) const;

public:
    // The form; tests read its widgets.
    Ui::RECMainWindow* ui;

private:
    QString data_dir_;
    QString head_image_name_;
    QRect screen_rect_;
    QPoint drag_offset_;

    InfoListWidget* info_list_widget_ = nullptr;
    MicroCheckWidget* micro_check_widget_ = nullptr;
    CameraListWidget* camera_list_widget_ = nullptr;
    MiniRecordWidget* mini_record_widget_ = nullptr;
    RECAreaWidget* rec_area_widget_ = nullptr;
    AboutDialog* about_dialog_ = nullptr;
    CheckUpdateDialog* check_update_dialog_ = nullptr;
    UpdateDialog* update_dialog_ = nullptr;
    QuitTipDialog* quit_tip_dialog_ = nullptr;
    VideoProcessingWidget* video_process_widget_ = nullptr;
    SetDialog* set_dialog_ = nullptr;
    TextMarkAddDialog* text_mark_add_dialog_ = nullptr;
    TextMarkSetDialog* text_mark_set_dialog_ = nullptr;
    ImageMarkAddDialog* image_mark_add_dialog_ = nullptr;
    ImageMarkSetDialog* image_mark_set_dialog_ = nullptr;
    CameraWidget* camera_widget_ = nullptr;
    HotkeyResetDialog* hotkey_reset_dialog_ = nullptr;
    SelectWidget* select_widget_ = nullptr;
    ClipDialog* clip_dialog_ = nullptr;
    RtmpStateWidget* rtmp_state_widget_ = nullptr;
    RtmpTipDialog* rtmp_tip_dialog_ = nullptr;
    LmTipDialog* tip_dialog_ = nullptr;
    // Says that the doodle layer needs a compositing manager.
    LmTipDialog* doodle_tip_dialog_ = nullptr;
    MyGlobalShortCut* record_hot_key_ = nullptr;
    MyGlobalShortCut* white_board_hot_key_ = nullptr;
    MyGlobalShortCut* camera_hot_key_ = nullptr;
    // The menus and the tray, with their rows and open guards.
    WindowMenus* const menus_ = new WindowMenus(this);

    QTimer* record_clock_ = nullptr;
    QString default_video_path_;
    // Frame rates, bit-rate divisors and the chosen quality.
    RecordSettings record_settings_;
    bool hide_mini_widget_ = false;
    bool quit_allowed_ = true;
    // Whether a sound device is there; the window shows it (ISoundDeviceView).
    SoundDeviceState sound_devices_{this};
    int SoundMode() const override;
    void ShowMicroState(bool devices, bool microphone) override;
    void SetSoundButtonPictures(const QString& normal, const QString& hover, const QString& pressed) override;
    void ResetSoundLevel() override;
    QTimer* update_timer_ = nullptr;
    int screenshot_flash_count_ = 0;
    QRect available_rect_;
    int window_margin_ = 50;
    bool dragging_ = false;
    bool reshow_camera_widget_ = false;
    bool camera_opened_ = false;
    QByteArray streaming_address_;
    bool stream_start_pending_ = false;

    // Recording control: the control keeps the recording's state; the window
    // shows it (IRecordView).
    RecordControl* const record_ = new RecordControl(this, nullptr, this);
    QString VideoFolder() const override;
    RecordQuality Quality() const override;
    QRect FrameOnScreen() const override;
    void RaiseFrame() override;
    bool OtherCheckPending() const override;
    void ShowRecordError(int kind) override;
    void AskRecordWithoutMic() override;
    void AskTeacher(const std::vector<TeacherInfo>& teachers) override;
    void SetStartEnabled(bool enabled) override;
    void PressDone() override;
    // Before the first picture of a recording of area: the frame is cut to
    // its band outside the area, and the main window and side panels that
    // lie over the area leave the screen at once (no fade is recorded), the
    // X server done with it all. The windows hidden, for a start that fails.
    std::vector<QWidget*> ClearRecordedArea(const QRect& area) override;
    void RestoreRecordedArea(const std::vector<QWidget*>& hidden) override;
    void ShowRecordState(int state, bool started) override;
    void ShowClock(qint64 ms, qint64 fileSize) override;
    void ShowRecordEnded(bool empty) override;
    void ResetAfterEnd() override;
    void ShowOptimised(const QString& path) override;
    void HideOptimisePanel() override;
    void EndRecord();
    // The controls of the stopped or the recording layout.
    void ApplyRecordLayout(bool recording);
    // Pictures of the start/pause button for a recording state.
    void SetStartButtonLook(int state);
    // The main window back in place of the mini bar, for a prompt of its own.
    void ShowMainForPrompt();

public:
    // A press of the window or of the mini bar whose checks wait for the
    // platform.
    bool IsStartCheckPending() const;
    // The fade of the window on its way to the mini bar still runs.
    bool IsLeavingForMiniBar() const { return mini_bar_->IsLeavingForMiniBar(); }

private:
    // While a recording runs with the main window away: moves tip outside
    // the recorded rectangle and off the mini bar (TipPlaceOutside), true;
    // false, tip left alone, otherwise.
    bool PlaceTipOutsideRecording(QWidget* tip) const;
    // Runs tip modally: placed by PlaceTipOutsideRecording, or else centred
    // over the main window (the screen when it is hidden).
    void ShowTipAwayFromLesson(LmTipDialog* tip);

    // Panels, menus, tray and timers
public:
    // The record-area menu's entries for a primary screen of that size.
    static QStringList RecordMenuEntries(const QSize& screen);
    // The screenshot flash level of a tick, the count taken after its decrement.
    static int ShotFlashLevel(int count);
    // "1.5KB", "3.0GB"; sizes up to 1024 bytes give "0.0KB".
    static QString FormatFileSize(int64_t size);
    // The upload state code of a stored operation text; -1 when unknown.
    static int UploadStateFromText(const QString& text);
    // The text elided on the right to width when it is at least that wide.
    static QString ElideText(const QFont& font, const QString& text, int width);
    // Where the mini bar goes beside the recording-area frame.
    static QPoint MiniBarPosition(const QRect& areaFrame, const QSize& bar, const QRect& available) {
        return MiniBarSwitch::MiniBarPosition(areaFrame, bar, available);
    }
    // Where a tip shows while the main window is away: the top-left of a
    // window whose visible part is shown (window coordinates) so that part
    // lies on the screen outside the recorded rectangle and off avoid (the
    // mini bar; empty for none), as near to near as it can; without room
    // outside the rectangle, the nearest place off avoid.
    static QPoint TipPlaceOutside(const QRect& recorded, const QRect& shown, const QRect& screen, const QPoint& near,
                                  const QRect& avoid) {
        return ShellDialogs::TipPlaceOutside(recorded, shown, screen, near, avoid);
    }
    void AddClipVideoToList(const QString& path) override;
    void ShowMiniBarForRecording();
    // The main window back in the bar's place: a fade to the bar that still
    // runs is called off; a hidden window fades in where it was.
    void ReturnFromMiniBar();
    void ScreenShot();
    void SetRecordMenuDisabled(bool disabled) override;
    void ReadUpdateContent(QString* content, QString* versionInfo);

public slots:
    void on_CheckUpdate();
    void on_ReplyFinished(QNetworkReply* networkReply);
    void on_SetMenuTimerUpDate();
    void on_UsrMenuTimerUpDate();
    void on_RecordMenuTimerUpDate();

private:
    void AddLocalVideoToList();
    // The recordings list's filling: the listing running and the newest row
    // waiting for it are kept there; the window adds and checks the rows.
    RecordingsListFill* const list_fill_ = new RecordingsListFill(this, this);
    void AddListedVideo(const QString& path, int seconds, int64_t size) override;
    void SelectNewestRow() override;
    // Checks the newest row now, or once the listing running has its rows.
    void SelectNewestWhenListed();
    void AddUploadVideoToList();
    void DownloadHeadImage();
    // Runs read (a stored or downloaded head picture) on a thread of its own
    // and shows what it gives, unless the session ended meanwhile.
    void ReadHeadPicture(std::function<QImage(QString* refusal)> read);
    void SetHeadPixmap(const QPixmap& picture);
    // An entry of the record-area menu, for the screen it was built for.
    void OnRecordAreaEntry(const QString& entry, const QRect& screen);
    // Polls ready() every stepMs from the event loop, then runs done with
    // whether it held before limitMs passed. Dropped with the session.
    void PollThen(std::function<bool()> ready, int stepMs, int limitMs, std::function<void(bool)> done);
    // The saved hot keys, once the settings dialog has the platform's.
    void RegisterSavedHotKeys();
    void OpenSetDialogNow(bool hardware);
    void OnUpdateChecked(UpdateCheckResult result);
    void ShowAreaSelector();
    // Generation of the session; PollThen and replies of an older one do
    // nothing.
    unsigned session_seq_ = 0;
    bool set_dialog_pending_ = false;
    bool update_check_pending_ = false;
    // Between StartAreaSelect and the selector shown.
    bool area_select_pending_ = false;

    QNetworkAccessManager* head_image_manager_ = nullptr;
    // The switch to the mini bar and back: the switch keeps the window's
    // fade; the window shows the bar (IMiniBarView).
    MiniBarSwitch* const mini_bar_ = new MiniBarSwitch(this, this, this);
    bool HasMiniBar() const override;
    bool MiniBarStays() const override;
    QSize MiniBarSize() const override;
    void ShowMiniBar() override;
    void DockMiniBarAt(const QPoint& pos) override;
    void ShowMiniBarMinimisedAt(const QPoint& pos) override;
    void MinimiseMiniBar() override;
    bool KeepsMiniBarMinimised() const override { return hide_mini_widget_; }
    QRect AreaFrame() const override { return GetRecAreaGeometry(); }
    QRect AvailableArea() const override { return available_rect_; }
    void FadeOutPanels(int ms) override;
    void HideMainWindow() override { on_hideMainWindow(); }
    void SetAreaTopMost() override { SetRecAreaTopMost(); }
    int shot_flash_level_ = 0;

    friend class RECMainWindowTestAccess;
};

// The main window its constructor stored; null once it is destroyed.
RECMainWindow* GetRECMainWindow();

// Free space in whole gibibytes. With a path: the free bytes of the volume
// holding it (also those reserved for the superuser), 0 when the system
// reports no volume. Without one (null): every local disk volume's free space
// is stored in the drive map under its root and logged; the sum is returned.
uint64_t GetDiskTotalFreeSpace(const char* dirName);
// The drive map: volume root -> free gibibytes, in ascending root order.
const std::map<std::string, int>& GetDriveSpaceMap();

// The reply handler of a teacher-list request: copies the list into *list
// when the code is "10000", then raises *done (release order) in every case.
std::function<void(std::string, std::string, const std::vector<TeacherInfo>&)> MakeTeacherListReplyHandler(
    std::vector<TeacherInfo>* list, std::atomic<bool>* done);
