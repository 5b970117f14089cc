#pragma once

// One recording's control: the checks before a press (folder, microphone,
// the teacher list of a type-1 user), the state switch of the recording
// manager, the clock, the end of a recording with its optimise step, and the
// failures the manager reports. It keeps the state of the recording; what it
// shows goes to a view (the main window), which owns the widgets. GUI thread.

#include <QDateTime>
#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

#include "app/portal/PlatformRecords.h"

class AutoTimer;
class CMp4RecordMgr;
class QWidget;

// The recording numbers the settings give: frame rate and bit-rate divisor of
// the chosen quality, the frame rate used without hardware encoding, and
// whether hardware encoding is wanted.
struct RecordQuality {
    int fps = 10;
    int bitrateScale = 300;
    int standardFps = 5;
    bool wantHardware = true;
};

// What the control asks of the window it serves.
class IRecordView {
public:
    virtual QString VideoFolder() const = 0;
    virtual bool HasAudioDevices() const = 0;
    virtual RecordQuality Quality() const = 0;
    // Where the recording frame is on the screen.
    virtual QRect FrameOnScreen() const = 0;
    // The frame above the other windows, before a press is checked.
    virtual void RaiseFrame() = 0;
    // A check of a press that waits elsewhere (the mini bar's).
    virtual bool OtherCheckPending() const = 0;
    // A kind of RecordErrorKind, told to the user.
    virtual void ShowRecordError(int kind) = 0;
    // The prompt that no microphone was found; the teacher choice.
    virtual void AskRecordWithoutMic() = 0;
    virtual void AskTeacher(const std::vector<TeacherInfo>& teachers) = 0;
    // The start button while a teacher list is awaited.
    virtual void SetStartEnabled(bool enabled) = 0;
    // A press went on to the state switch.
    virtual void PressDone() = 0;
    // The windows over area leave the screen before the first picture; the
    // windows hidden. Put back when the start fails.
    virtual std::vector<QWidget*> ClearRecordedArea(const QRect& area) = 0;
    virtual void RestoreRecordedArea(const std::vector<QWidget*>& hidden) = 0;
    // The manager's state after a switch (RecordState); started is true on
    // the switch from stopped.
    virtual void ShowRecordState(int state, bool started) = 0;
    virtual void ShowClock(qint64 ms, qint64 fileSize) = 0;
    // The stopped layout after the end; empty: nothing was kept.
    virtual void ShowRecordEnded(bool empty) = 0;
    // After an end: the mini bar reset, the sound panel's test tone back.
    virtual void ResetAfterEnd() = 0;
    // The optimise step is over: its panel goes, the main window comes back;
    // path, when it exists, is listed as the newest recording.
    virtual void ShowOptimised(const QString& path) = 0;
    virtual void HideOptimisePanel() = 0;

protected:
    ~IRecordView() = default;
};

class RecordControl : public QObject {
    Q_OBJECT
public:
    // mgr null: the process's recording manager.
    explicit RecordControl(IRecordView* view, CMp4RecordMgr* mgr = nullptr, QObject* parent = nullptr);
    ~RecordControl() override;

    // Every press (button, hot key, tray, mini bar): the folder, the
    // microphone and, for user type 1, the teacher list, then the switch.
    void Press();
    void ContinueWithoutMic();
    // The switch: stopped starts (under teacherName), started pauses, paused
    // resumes.
    void StartOrPause(const QString& teacherName);
    // Ends a running or paused recording; the optimise step follows, or, for
    // a recording without a picture, its file goes.
    void End();
    // The optimise step reported (ok: the copy is complete).
    void OnOptimised(bool ok);
    // The manager ended the recording by itself (RecordFailReason): a
    // recording that runs ends as by the end button; the failure is told once.
    void OnFailed(int reason);
    void Tick();

    // The teacher list of the press that waits came (request 0: none was
    // asked); an older request is dropped.
    void OnTeacherListReady(unsigned request, const std::vector<TeacherInfo>& teachers);
    // Drops the teacher wait (the session ends).
    void DropTeacherWait();

    bool IsCheckPending() const;
    bool IsRecording() const;
    bool IsOptimising() const { return !optimize_path_.isEmpty(); }
    bool HasClock() const { return m_pRecordTimer != nullptr; }
    bool IsNoMicContinue() const { return no_mic_continue_; }
    bool LastRecordEmpty() const { return last_record_empty_; }
    QString CurrentPath() const { return current_record_path_; }
    // Forgets the answer to the microphone prompt (a new session).
    void ResetMicAnswer() { no_mic_continue_ = false; }

    // The record-error kind of a failure the recording ended with.
    static int FailureErrorKind(int reason);

signals:
    // The last recording's end road is done: listed, or dropped as empty, or
    // left as it was written when it could not be optimised.
    void Settled();

private:
    void CheckMicro();
    void CheckTeacher();
    bool Start(const QString& teacherName);
    // The media reader finds pictures or sound of a known length in the file.
    bool HoldsMedia(const QString& path) const;
    // The given manager, or the process's one, built on first use.
    CMp4RecordMgr* Mgr() const;

    IRecordView* const view_;
    CMp4RecordMgr* const mgr_;
    // The clock: a tick a second while a recording runs, stopped while paused.
    AutoTimer* m_pRecordTimer = nullptr;
    QString current_record_path_;
    QString optimize_path_;
    int optimize_retry_ = 0;
    bool no_mic_continue_ = false;
    // A failure of the current recording has been shown.
    bool record_failure_shown_ = false;
    // The last recording wrote no picture: its file was removed, not listed.
    bool last_record_empty_ = false;
    // Teacher-list wait, bounded (the platform client gives up after 10 s).
    int teacher_wait_limit_ms_ = 15000;
    // The teacher request of the press that waits; 0 while none does.
    unsigned teacher_request_ = 0;
    unsigned teacher_request_seq_ = 0;

    friend class RECMainWindowTestAccess;
    friend class RecordControlTestAccess;
};

// The capture rectangle inside a frame geometry: moved in by 6, shrunk by 10,
// odd sizes made even.
QRect CaptureRectFromFrame(const QRect& frame);
// width x height x 12 x fps / bpsScale in 64 bits, limited to INT_MAX; a
// divisor of 0 or less counts as 300, a frame rate of 0 or less as 10.
int ComputeRecordBitrate(int width, int height, int fps, int bpsScale);
// A teacher name as a file-name part: path separators, control characters and
// characters other systems refuse are dropped, blanks and dots trimmed at
// both ends, at most 64 characters; "." and ".." become empty.
QString SanitiseFileNamePart(const QString& text);
// "[teacher_]yyyyMMdd_hhmmss" for a start time.
QString RecordBaseName(const QString& teacherName, const QDateTime& when);
// "hh:mm:ss" of milliseconds (wraps after 24 hours).
QString FormatRecordClock(qint64 ms);
// The clock's size text: "0.0KB" .. "812.5KB", then "MB".
QString FormatRecordSizeLabel(qint64 bytes);
