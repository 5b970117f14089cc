/*
 * Carries a press of the record button through its checks to a start, pause or resume, and a
 * finished recording through its optimisation. A press passes the output folder, the microphone
 * and the teacher list, in that order; two of these may suspend it until the user or the platform
 * answers. The manager holds the recording state, which is read again after each change, while the
 * view does the showing and asking. End stops the recording and either removes an empty file or
 * starts the optimised copy, and OnOptimised then puts that copy in place. Settled marks the point
 * where a recording's file is final.
 */
#include "app/shell/RecordControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <cstring>

#include "app/core/AutoTimer.h"
#include "app/core/Log.h"
#include "app/core/RecordingNotes.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfo.h"
#include "app/portal/TeacherListRequest.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RecordErrorDialog.h"

namespace {

constexpr int kDefaultBpsScale = 300;
constexpr int kDefaultFps = 10;
// Counts the first attempt too: End starts at 1, and OnOptimised repeats while the count is below
// 6.
constexpr int kMaxOptimiseAttempts = 6;
constexpr int kMediaInfoRecordSize = 156;

}  // namespace

// ---- pure rules ----

QRect CaptureRectFromFrame(const QRect& frame) {
    // The area starts 6 pixels inside the frame and is 10 smaller each way, leaving 4 pixels at
    // the right and bottom. Odd sizes are rounded down to even ones: a 1290x731 frame at (0,0)
    // gives 1280x720 at (6,6). A frame under 10 pixels gives a negative size, for which
    // ComputeRecordBitrate returns 0.
    int width = frame.width() - 10;
    int height = frame.height() - 10;
    if (width % 2 != 0) width -= 1;
    if (height % 2 != 0) height -= 1;
    return QRect(frame.x() + 6, frame.y() + 6, width, height);
}

int ComputeRecordBitrate(int width, int height, int fps, int bpsScale) {
    if (bpsScale <= 0) bpsScale = kDefaultBpsScale;
    if (fps <= 0) fps = kDefaultFps;
    if (width <= 0 || height <= 0) return 0;
    // Computed in 64 bits because 3840x2160 at 30 fps already gives 2,985,984,000, more than an
    // int holds. For 1280x720 at 10 fps and scale 300 the product is 110,592,000 and the bitrate
    // 368,640. A larger scale means a lower bitrate.
    const long long product = static_cast<long long>(width) * height * 12 * fps;
    const long long bitrate = product / bpsScale;
    return bitrate > INT_MAX ? INT_MAX : static_cast<int>(bitrate);
}

QString SanitiseFileNamePart(const QString& text) {
    static const QString kRefused = QStringLiteral("/\\:*?\"<>|");
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || kRefused.contains(c)) continue;
        out.append(c);
    }
    // Blanks and dots at the ends would hide the name or change its look.
    int begin = 0;
    // Trimming runs after the refused characters are gone, so a blank that stood behind one of
    // them is trimmed too: " ./Li?Na. " becomes "LiNa". A text of nothing but blanks and dots ends
    // with begin equal to end and comes out empty. The result is cut to 64 UTF-16 units.
    int end = out.size();
    while (begin < end && (out[begin].isSpace() || out[begin] == QLatin1Char('.'))) ++begin;
    while (end > begin && (out[end - 1].isSpace() || out[end - 1] == QLatin1Char('.'))) --end;
    out = out.mid(begin, end - begin).left(64);
    return out;
}

QString RecordBaseName(const QString& teacherName, const QDateTime& when) {
    // The time has a resolution of one second and uses the 24-hour clock. A teacher name that is
    // empty after cleaning leaves the time alone, without a leading underscore.
    const QString time = when.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    const QString teacher = SanitiseFileNamePart(teacherName);
    return teacher.isEmpty() ? time : teacher + QStringLiteral("_") + time;
}

QString FormatRecordClock(qint64 ms) {
    if (ms < 0) ms = 0;
    // The clock wraps after a day: 90,061,000 ms are 90,061 seconds, less 86,400 leaves 3,661,
    // shown as 01:01:01.
    const qint64 seconds = (ms / 1000) % (24 * 3600);
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                             static_cast<int>(seconds % 60));
}

QString FormatRecordSizeLabel(qint64 bytes) {
    float value = 0;
    QString unit = QStringLiteral("KB");
    // Sizes up to 1024 bytes, and negative ones, read "0.0KB". 1536 bytes give "1.5KB" and
    // 3,145,728 give "3.0MB"; MB is the largest unit, so 2 GB read "2048.0MB".
    if (bytes > 1024) {
        value = static_cast<float>(bytes) / 1024.0f;
        if (value > 1024) {
            value /= 1024.0f;
            unit = QStringLiteral("MB");
        }
    }
    return QString::number(value, 'f', 1) + unit;
}

// ---- the press ----

RecordControl::RecordControl(IRecordView* view, CMp4RecordMgr* mgr, QObject* parent)
    : QObject(parent), view_(view), mgr_(mgr) {}

// The timer is made without a parent, so this object must delete it.
RecordControl::~RecordControl() { delete m_pRecordTimer; }

// A manager passed to the constructor takes precedence over the shared instance.
CMp4RecordMgr* RecordControl::Mgr() const { return mgr_ ? mgr_ : CMp4RecordMgr::Instance(); }

bool RecordControl::IsCheckPending() const { return teacher_request_ != 0 || view_->OtherCheckPending(); }

// A paused recording counts as recording too.
bool RecordControl::IsRecording() const { return Mgr()->GetRecordState() != RECORD_STATE_STOPED; }

void RecordControl::Press() {
    // A press waiting for an answer must finish first; a second one let through could start and
    // then pause at once.
    if (IsCheckPending()) {
        LogInfo("lumo - on_MainWindowStartOrPauseRecord a press is still being checked");
        return;
    }
    view_->RaiseFrame();
    const QString folder = view_->VideoFolder();
    // Checked on each press, so pausing and resuming take this road as well.
    if (QDir(folder).exists()) {
        CheckMicro();
        return;
    }
    LogInfo("lumo - on_MainWindowStartOrPauseRecord dirNotExist defaultVideoPath=%s", QStringToAnsi(folder).c_str());
    view_->ShowRecordError(RECORD_ERROR_FOLDER_MISSING);
}

void RecordControl::CheckMicro() {
    const bool devices = view_->HasAudioDevices();
    // Once the user has agreed to go on without a microphone, the later presses of the same
    // recording do not ask again. End clears the flag, so the next recording does.
    if (devices || no_mic_continue_) {
        LogInfo("lumo - RecordCheckMicro hasAudioDevices=%d m_bNoMicContinueRecord=%d", devices ? 1 : 0,
                no_mic_continue_ ? 1 : 0);
        CheckTeacher();
        return;
    }
    // The press stops here and goes on through ContinueWithoutMic.
    view_->AskRecordWithoutMic();
}

void RecordControl::ContinueWithoutMic() {
    no_mic_continue_ = true;
    CheckTeacher();
}

void RecordControl::CheckTeacher() {
    if (CUserInfo::Instance().GetUserType() != 1) {
        // Request number 0 marks a direct call with no request behind it: the number check and the
        // start button are skipped.
        OnTeacherListReady(0, {});
        return;
    }
    // The platform answers on its worker thread; the press goes on from the
    // event loop when the reply is back, with the start button disabled
    // meanwhile. A bounded wait stands in for a reply that never comes.
    const unsigned request = ++teacher_request_seq_ == 0 ? ++teacher_request_seq_ : teacher_request_seq_;
    // Recorded before the request is sent, so that the answer finds its number. Zero means
    // "nothing pending", which is why the numbering skips it when the counter wraps.
    teacher_request_ = request;
    view_->SetStartEnabled(false);
    RequestTeacherList(this, CUserInfo::Instance().GetUserId(), teacher_wait_limit_ms_,
                       [this, request](const std::vector<TeacherInfo>& teachers) {
                           OnTeacherListReady(request, teachers);
                       });
}

void RecordControl::OnTeacherListReady(unsigned request, const std::vector<TeacherInfo>& teachers) {
    if (request != 0) {
        if (request != teacher_request_) return;  // an older press, or a closed session
        teacher_request_ = 0;
        view_->SetStartEnabled(true);
    }
    // The state is read when the answer arrives. A teacher is asked for when a recording is about
    // to begin; a pause or resume goes straight on with an empty name.
    if (!teachers.empty() && Mgr()->GetRecordState() == RECORD_STATE_STOPED) {
        view_->AskTeacher(teachers);
        return;
    }
    StartOrPause(QString());
    view_->PressDone();
}

// No request bears the number 0, so an answer still on its way no longer matches and is ignored.
void RecordControl::DropTeacherWait() { teacher_request_ = 0; }

// ---- the state switch ----

void RecordControl::StartOrPause(const QString& teacherName) {
    // This one reading picks the branch: started pauses, paused resumes, and the remaining case
    // starts a new recording.
    const int state = Mgr()->GetRecordState();
    LogInfo("lumo - StartOrPauseRecord recordState=%d", state);
    if (state == RECORD_STATE_STARTED) {
        LogInfo("lumo - StartOrPauseRecord RECORD_STATE_STARTED next PauseScreenRecord");
        // The clock stops when the pause succeeded; after a refused pause the recording runs on
        // and so does its clock.
        if (!Mgr()->PauseRecord()) {
            LogInfo("lumo - PauseScreenRecord PauseRecord False");
        } else if (m_pRecordTimer) {
            m_pRecordTimer->stop();
        }
        if (Mgr()->GetRecordState() == RECORD_STATE_PAUSED) {
            LogInfo("lumo - StartOrPauseRecord RECORD_STATE_STARTED To RECORD_STATE_PAUSED");
        }
        // The state is asked from the manager again, so the view shows what came of the attempt.
        // The second argument is true just for a newly started recording.
        view_->ShowRecordState(Mgr()->GetRecordState(), false);
        return;
    }
    if (state == RECORD_STATE_PAUSED) {
        LogInfo("lumo - StartOrPauseRecord RECORD_STATE_PAUSED next ResumeScreenRecord");
        if (Mgr()->ResumeRecord() && m_pRecordTimer) m_pRecordTimer->start();
        if (Mgr()->GetRecordState() == RECORD_STATE_STARTED) {
            LogInfo("lumo - StartOrPauseRecord RECORD_STATE_PAUSED To RECORD_STATE_STARTED");
        }
        view_->ShowRecordState(Mgr()->GetRecordState(), false);
        return;
    }
    LogInfo("lumo - StartOrPauseRecord RECORD_STATE_STOPED");
    if (!Start(teacherName)) {
        // Nothing of a recording is left: the stopped layout stays as it is,
        // and the user is told.
        view_->ShowRecordError(RECORD_ERROR_START_FAILED);
        return;
    }
    // Lets a failure of this new recording be reported once; the flag may still be set from the
    // one before.
    record_failure_shown_ = false;
    Mgr()->ResetScreenShotIndex();
    if (Mgr()->GetRecordState() == RECORD_STATE_STARTED) {
        LogInfo("lumo - StartOrPauseRecord RECORD_STATE_STOPED To RECORD_STATE_STARTED");
    }
    view_->ShowRecordState(Mgr()->GetRecordState(), true);
}

bool RecordControl::Start(const QString& teacherName) {
    const QString name = RecordBaseName(teacherName, QDateTime::currentDateTime());
    Mgr()->SetRecordFileName(name);
    const QString fullPath = view_->VideoFolder() + QStringLiteral("/") + name + QStringLiteral(".mp4");
    const std::string file = QStringToAnsi(fullPath);

    const RecordQuality quality = view_->Quality();
    const QRect area = CaptureRectFromFrame(view_->FrameOnScreen());
    // First the wanted frame rate; it holds if the quality asks for hardware encoding and the
    // machine supports it.
    int fps = quality.fps > 0 ? quality.fps : kDefaultFps;
    int bitrate = ComputeRecordBitrate(area.width(), area.height(), fps, quality.bitrateScale);
    bool hardware = false;
    const bool hwSupported = Mgr()->IsSupportH264hw(false) != 0;
    if (quality.wantHardware && hwSupported) {
        hardware = true;
    } else {
        fps = quality.standardFps > 0 ? quality.standardFps : kDefaultFps;
        // The frame rate has changed, so the bitrate must be worked out again: at 1280x720 and
        // scale 300, going from 20 to 10 fps halves it from 737,280 to 368,640.
        bitrate = ComputeRecordBitrate(area.width(), area.height(), fps, quality.bitrateScale);
        hardware = false;
    }
    LogInfo("lumo - StartScreenRecord cmp4Name=%s rectX=%d rectY=%d width=%d height=%d iBitrate=%d fps=%d "
            "bWantH264Hw=%d",
            file.c_str(), area.x(), area.y(), area.width(), area.height(), bitrate, fps, hardware ? 1 : 0);
    // Taken before the start so that a refused one can be told apart: if the manager's name is
    // unchanged, it belongs to an earlier recording, which must not be removed.
    const QString madeBefore = Mgr()->GetRecordFileName();
    // The widgets moved out of the captured area are kept in this list, so that a refused start
    // can put them back.
    const std::vector<QWidget*> cleared = view_->ClearRecordedArea(area);
    const bool started =
        Mgr()->StartRecord(file.c_str(), area.x(), area.y(), area.width(), area.height(), fps, bitrate, hardware) != 0;
    // The file the start made: under the next free name when that one was
    // taken (a file or a link may stand at it).
    const QString made = Mgr()->GetRecordFileName();
    if (!started) {
        LogInfo("lumo - StartScreenRecord StartRecord False");
        view_->RestoreRecordedArea(cleared);
        // What the refused start left of its file goes.
        if (!made.isEmpty() && made != madeBefore) {
            QFile::remove(made);
            RecordingNotes::Instance().Clear(made);
        }
        return false;
    }
    // From here on Tick, End and the optimisation work on the file really made; the planned path
    // serves when the manager reports none.
    current_record_path_ = made.isEmpty() ? fullPath : made;
    // The screenshots are named after the file the recording has.
    if (current_record_path_ != fullPath) Mgr()->SetRecordFileName(QFileInfo(current_record_path_).completeBaseName());
    delete m_pRecordTimer;
    m_pRecordTimer = new AutoTimer(1000);
    connect(m_pRecordTimer, &AutoTimer::timeout, this, &RecordControl::Tick, Qt::AutoConnection);
    m_pRecordTimer->start();
    return true;
}

void RecordControl::Tick() {
    // A tick queued before the clock stopped finds no recording.
    if (!m_pRecordTimer || Mgr()->GetRecordState() == RECORD_STATE_STOPED) return;
    const QFileInfo file(current_record_path_);
    // The size is read from disk at each tick; -1 tells the view that the file is not there.
    view_->ShowClock(static_cast<int>(Mgr()->GetTotalRecTimeLen()), file.exists() ? file.size() : -1);
}

// ---- the end of a recording ----

void RecordControl::End() {
    LogInfo("lumo > EndRecord start");
    if (m_pRecordTimer) {
        // The timer goes first, and its null pointer is also a mark: Tick then returns at once,
        // and OnFailed takes it that the recording has already been ended.
        m_pRecordTimer->stop();
        delete m_pRecordTimer;
        m_pRecordTimer = nullptr;
    }
    no_mic_continue_ = false;

    // Must precede the picture count and the media check below, which judge the finished file.
    const bool stopped = Mgr()->StopRecord() != 0;
    // A recording that wrote no picture leaves no file worth keeping; after a
    // failed write that is also a file the media reader cannot read.
    last_record_empty_ = Mgr()->GetPicturesWritten() == 0 || (!stopped && !HoldsMedia(current_record_path_));
    if (!stopped && !record_failure_shown_) {
        // The recording failed while it ran; told once the end road is done.
        record_failure_shown_ = true;
        LogWarn("lumo - EndRecord StopRecord reported a failed recording");
        const int kind = last_record_empty_ ? RECORD_ERROR_NOTHING_SAVED : RECORD_ERROR_WRITE_FAILED;
        // Posted to the event loop, so the message comes after ShowRecordEnded and the rest of
        // this method. With this object as context the call is dropped if the object is destroyed
        // first.
        QTimer::singleShot(0, this, [this, kind]() { view_->ShowRecordError(kind); });
    }
    if (last_record_empty_) {
        LogWarn("lumo - EndRecord no picture was written, recording removed videoPath=%s",
                QStringToAnsi(current_record_path_).c_str());
        if (QFileInfo::exists(current_record_path_)) QFile::remove(current_record_path_);
        RecordingNotes::Instance().Clear(current_record_path_);
    } else {
        optimize_path_ = current_record_path_;
        optimize_retry_ = 1;
        // The copy is written beside the recording, "a.mp4" to "a.mp4.mp4", and the original stays
        // untouched until OnOptimised renames the copy over it.
        Mgr()->OptimizeMP4FileAsync(optimize_path_, optimize_path_ + QStringLiteral(".mp4"));
    }
    view_->ShowRecordEnded(last_record_empty_);
    LogInfo("lumo < EndRecord stop");
    // An empty recording has no optimisation to wait for; otherwise OnOptimised emits the signal.
    if (last_record_empty_) emit Settled();
}

bool RecordControl::HoldsMedia(const QString& path) const {
    unsigned char record[kMediaInfoRecordSize];
    std::memset(record, 0, sizeof(record));
    // Just the success of the read counts; the contents of the record are not used.
    return QFileInfo::exists(path) && Mgr()->GetMediaInfoOfFile(QStringToAnsi(path).c_str(), record) != 0;
}

void RecordControl::OnOptimised(bool ok) {
    LogInfo("lumo - RECMainWindow::On_HideVideoProcess()m_iTryProcessCount=%d bOk=%d ", optimize_retry_, ok ? 1 : 0);
    // A stray report without a finished recording behind it only hides the panel.
    if (optimize_path_.isEmpty()) {
        view_->HideOptimisePanel();
        return;
    }
    const QString copy = optimize_path_ + QStringLiteral(".mp4");
    if (!ok && optimize_retry_ < kMaxOptimiseAttempts) {
        // A partial copy goes before the next attempt writes to the same path.
        if (QFile::exists(copy)) QFile::remove(copy);
        ++optimize_retry_;
        Mgr()->OptimizeMP4FileAsync(optimize_path_, copy);
        return;
    }
    view_->HideOptimisePanel();
    if (ok) {
        // One rename replaces the recording by its optimised copy: the
        // recording is finished. When the rename fails the un-optimised
        // recording stays, unfinished, and the copy goes.
        const std::string from = QFile::encodeName(copy).toStdString();
        // rename works on the bytes of the file system's encoding, which encodeName supplies. On
        // POSIX it replaces the target in one step, so there is no moment without a file at the
        // recording's path.
        const std::string to = QFile::encodeName(optimize_path_).toStdString();
        if (std::rename(from.c_str(), to.c_str()) == 0) {
            RecordingNotes::Instance().Clear(optimize_path_);
        } else {
            LogWarn("lumo - %s() rename failed errno=%d", LOG_FN, errno);
            QFile::remove(copy);
            RecordingNotes::Instance().Clear(copy);
        }
    } else if (QFile::exists(copy)) {
        // The recording stays unfinished: the next start optimises it.
        QFile::remove(copy);
    }
    const QString path = optimize_path_;
    // Cleared before the view is told, so that a further report takes the stray branch at the top.
    // The path is kept in a local copy for the call below.
    optimize_path_.clear();
    // An empty path tells the view that no recording is left at its place.
    view_->ShowOptimised(QFile::exists(path) ? path : QString());
    emit Settled();
}

int RecordControl::FailureErrorKind(int reason) {
    return reason == RECORD_FAIL_NEXT_FILE ? RECORD_ERROR_NEXT_FILE : RECORD_ERROR_WRITE_FAILED;
}

void RecordControl::OnFailed(int reason) {
    const bool shown = record_failure_shown_;
    // Set before End runs, so that End does not queue a message of its own; the earlier value
    // decides below whether this method speaks.
    record_failure_shown_ = true;
    // A live timer means the recording has not been ended yet, so this failure has to end it.
    if (m_pRecordTimer) {
        End();
        view_->ResetAfterEnd();
    }
    // Comes after End, which settles last_record_empty_: a recording without pictures is reported
    // as nothing saved, whatever the reason given.
    if (!shown) view_->ShowRecordError(last_record_empty_ ? RECORD_ERROR_NOTHING_SAVED : FailureErrorKind(reason));
}
