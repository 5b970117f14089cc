// The clip editor's export: the kept ranges between the handles (save
// button) or one typed range (quick clip) go to a fresh clip worker, which
// writes the temporary clip folder's file; the finished file is copied beside
// the source under a free "_clip" name. Progress, pause and stop come and go
// through the progress dialog.

#include <errno.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "app/clip/ClipDialog.h"
#include "app/clip/ClipNotices.h"
#include "app/clip/ProgressDialog.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "platform/fileman/FileOps.h"
#include "platform/folders/KnownFolders.h"
#include "platform/player/AVPlayer.h"
#include "platform/player/AudioOutput.h"

namespace {

constexpr qint64 kMinExportMs = 10000;
constexpr int kMaxOutputIndex = 100000;

const char* const kSourceGoneText = "源视频已被删除，无法导出";
const char* const kStartFailedText = "视频导出无法开始，请重试";
const char* const kTempFolderText = "无法创建临时文件夹，不可导出";
const char* const kCopyFailedText = "视频无法保存到源视频所在文件夹";

// False when the file is there and cannot be removed.
bool RemoveIfThere(const QString& path) {
    return path.isEmpty() || !QFileInfo::exists(path) || QFile::remove(path);
}

}  // namespace

ClipTimeVec ClipDialog::ExportRanges(const ClipRangeList& kept, qint64 leftVal, qint64 rightVal) {
    ClipTimeVec out;
    for (const ClipRange& r : kept) {
        const qint64 f = r.first, s = r.second;
        if (f > leftVal) {
            if (f >= rightVal) continue;
            out.emplace_back(f, s > rightVal ? rightVal : s);
        } else if (s > rightVal) {
            out.emplace_back(leftVal, rightVal);
        } else if (s > leftVal) {
            out.emplace_back(leftVal, s);
        }
    }
    return out;
}

QString ClipDialog::BuildOutputPath(const QString& source, int index) {
    // Only a "." of the file's own name starts its extension.
    const int slash = source.lastIndexOf(QLatin1Char('/'));
    const int dot = source.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > slash ? source.left(dot) : source;
    if (index <= 1) return base + QStringLiteral("_clip.mp4");
    return base + QStringLiteral("_clip") + QString::number(index) + QStringLiteral(".mp4");
}

int ClipDialog::FreeOutputIndex(const QString& source) {
    int index = 1;
    while (index < kMaxOutputIndex && QFileInfo::exists(BuildOutputPath(source, index))) ++index;
    return index;
}

QString ClipDialog::GetTempFolder() {
    // The user's data location may be missing in a new home; below it each
    // level is made on its own.
    const QString base = QString::fromStdString(plat::LocalAppDataDir());
    QDir dir;
    if (!QFileInfo(base).isDir()) dir.mkpath(base);
    const QString zentro = base + QStringLiteral("/Zentro");
    if (!QFileInfo(zentro).isDir() && !dir.mkdir(zentro)) return QString();
    const QString lumora = zentro + QStringLiteral("/Lumora");
    if (!QFileInfo(lumora).isDir()) dir.mkdir(lumora);
    const QString folder = lumora + QStringLiteral("/tmpVedioData");
    if (!QFileInfo(folder).isDir()) dir.mkdir(folder);
    return folder;
}

QString ClipDialog::BuildTempPath(const QString& folder, const QString& destination) {
    return folder + QLatin1Char('/') + destination.section(QLatin1Char('/'), -1);
}

void ClipDialog::on_clipVedio() {
    ExitClipPartMode();
    const ClipTimeVec ranges = ExportRanges(m_timeline.ranges(), leftVal, rightVal);
    qint64 total = 0;
    for (const auto& r : ranges) total += r.second - r.first;
    if (total < kMinExportMs) {
        ShowClipTip(QString::fromUtf8(ClipTipDialog::kShortText));
        return;
    }
    if (m_player && m_player->isPlaying() && !m_player->isPaused()) {
        m_player->pause(true);
        SetPlayPicture(false);
    }
    if (!StartExport(ranges)) return;
    ShowMaskWidget();
    m_progressDialog->on_progress(0);
    CentreOverFrame(m_progressDialog, this);
    m_progressDialog->show();
}

void ClipDialog::StartQuickClip(int startMs, int endMs) {
    if (!StartExport({{int64_t(startMs), int64_t(endMs)}})) {
        // The mask went up with the quick clip dialog, which is gone now.
        HideMaskWidget();
        return;
    }
    m_progressDialog->on_progress(0);
    CentreOverFrame(m_progressDialog, this);
    m_progressDialog->show();
}

bool ClipDialog::StartExport(const ClipTimeVec& ranges) {
    DeleteClipWorker();
    const auto refuse = [this](const QString& text) {
        DeleteClipWorker();
        ShowClipTip(text);
        return false;
    };
    if (!QFileInfo(m_filePath).isFile()) {
        LogError("lumo - %s() the source is gone: %s", LOG_FN, QStringToAnsi(m_filePath).c_str());
        return refuse(QString::fromUtf8(kSourceGoneText));
    }
    clipWorker = std::make_unique<CMp4FileClip>(this);
    if (!clipWorker->PrepareMp4File(QStringToAnsi(m_filePath).c_str())) {
        LogError("lumo - ClipDialog::on_clipVedio() PrepareMp4File failed");
        return refuse(ClipRefusalText(clipWorker->RefusalReason()));
    }
    const QString folder = GetTempFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        LogError("lumo - %s() no temporary folder: %s", LOG_FN, QStringToAnsi(folder).c_str());
        return refuse(QString::fromUtf8(kTempFolderText));
    }
    m_jobIndex = FreeOutputIndex(m_filePath);
    clipFilePath = BuildOutputPath(m_filePath, m_jobIndex);
    tmpFilePath = BuildTempPath(folder, clipFilePath);
    // A file left there by an earlier run is ours and in the way.
    if (!RemoveIfThere(tmpFilePath)) LogInfo("lumo - %s() a stale temporary file cannot be removed", LOG_FN);
    m_jobSource = m_filePath;
    m_jobTemp = tmpFilePath;
    ++m_exportEpoch;
    m_exportPaused = false;
    m_heldOutcome.reset();
    m_jobCopy.clear();
    if (!clipWorker->StartClipMp4File(tmpFilePath.toUtf8().constData(), ranges, m_clipVolume)) {
        LogInfo("lumo < VedioClipDialog::on_clipVedio() StartClipMp4File failed");
        return refuse(QString::fromUtf8(kStartFailedText));
    }
    m_exportRunning = true;
    return true;
}

void ClipDialog::DeleteClipWorker() {
    if (!clipWorker) return;
    if (!clipWorker->StopClipMp4File()) {
        // Its thread still runs on it: the worker is left to it.
        LogError("lumo - %s() the clip worker did not end; it is left running", LOG_FN);
        clipWorker.release();
    }
    clipWorker.reset();
    m_exportRunning = false;
}

bool ClipDialog::StopExport() {
    if (!clipWorker) return true;
    clipWorker->CancelClipMp4File();
    // A held worker must run to see the stop.
    clipWorker->ResumeClipMp4File();
    const bool ended = clipWorker->StopClipMp4File();
    ++m_exportEpoch;
    m_exportRunning = false;
    m_exportPaused = false;
    if (!ended) {
        LogError("lumo - %s() the clip worker did not end; it is left running", LOG_FN);
        clipWorker.release();
    } else {
        if (!RemoveIfThere(tmpFilePath)) LogInfo("lumo < VedioClipDialog::on_stopClop() DeleteMp4File failed");
        // A job that ended before the stop had its copy made already.
        if (!m_jobCopy.isEmpty() && !RemoveIfThere(m_jobCopy))
            LogInfo("lumo - %s() the copy cannot be removed", LOG_FN);
        m_jobCopy.clear();
    }
    m_heldOutcome.reset();
    if (m_progressDialog && m_progressDialog->isVisible()) m_progressDialog->hide();
    return ended;
}

void ClipDialog::on_clipState(bool bPause) {
    if (!clipWorker) return;
    if (bPause) {
        clipWorker->PauseClipMp4File();
    } else {
        clipWorker->ResumeClipMp4File();
    }
    m_exportPaused = bPause;
    if (!bPause && m_heldOutcome) {
        // After the quit dialog has closed.
        const unsigned epoch = m_exportEpoch;
        QTimer::singleShot(0, this, [this, epoch]() {
            if (epoch != m_exportEpoch || m_exportPaused || !m_heldOutcome) return;
            const ExportOutcome outcome = *m_heldOutcome;
            m_heldOutcome.reset();
            DeliverOutcome(outcome);
        });
    }
}

void ClipDialog::on_stopClop() {
    if (clipWorker) StopExport();
    HideMaskWidget();
}

void ClipDialog::OnClipStart(int) { emit progress(0); }

void ClipDialog::OnClipProgress(int percent) { emit progress(percent); }

void ClipDialog::OnClipStop(int result) {
    const unsigned epoch = m_exportEpoch;
    ExportOutcome outcome;
    if (result != CMp4FileClip::kClipOk) {
        LogError("lumo - %s() the clip job failed result=%d", LOG_FN, result);
        outcome.reason = ClipFailureText(result);
    } else {
        // The name is taken by creating the file: one that appeared since it
        // was chosen is never overwritten, the next free name is used.
        int index = m_jobIndex;
        int error = 0;
        for (; index < kMaxOutputIndex; ++index) {
            const QString destination = BuildOutputPath(m_jobSource, index);
            if (plat::CopyToNewFile(m_jobTemp, destination, &error)) {
                outcome.ok = true;
                outcome.path = destination;
                m_jobCopy = destination;
                break;
            }
            if (error != EEXIST) break;
        }
        if (!outcome.ok) {
            LogInfo("lumo < %s() CopyMp4File failed errno=%d", LOG_FN, error);
            outcome.reason = QString::fromUtf8(kCopyFailedText);
        }
    }
    if (!RemoveIfThere(m_jobTemp)) LogInfo("lumo < ClipDialog::OnClipStop() DeleteMp4File failed");
    QMetaObject::invokeMethod(
        this, [this, epoch, outcome]() { OnExportEnded(epoch, outcome); }, Qt::QueuedConnection);
}

void ClipDialog::OnExportEnded(unsigned epoch, const ExportOutcome& outcome) {
    if (epoch != m_exportEpoch) {
        // The job was stopped after its copy was made.
        if (outcome.ok && !RemoveIfThere(outcome.path)) LogInfo("lumo - %s() the copy cannot be removed", LOG_FN);
        return;
    }
    if (m_exportPaused) {
        m_heldOutcome = std::make_unique<ExportOutcome>(outcome);
        return;
    }
    DeliverOutcome(outcome);
}

void ClipDialog::DeliverOutcome(const ExportOutcome& outcome) {
    m_exportRunning = false;
    m_jobCopy.clear();
    if (outcome.ok) {
        clipFilePath = outcome.path;
        emit finishClip();
        return;
    }
    if (m_progressDialog) m_progressDialog->hide();
    HideMaskWidget();
    ShowClipTip(outcome.reason);
}

void ClipDialog::ShowClipTip(const QString& text, bool wait) {
    if (!m_clipTipDialog) return;
    m_clipTipDialog->SetTipText(text);
    CentreOverFrame(m_clipTipDialog, this);
    if (wait)
        m_clipTipDialog->exec();
    else
        m_clipTipDialog->open();
}

void ClipDialog::CloseAfterFinish() {
    if (m_player && m_player->audio()) m_player->audio()->setVolume(0.0);
    DeleteClipWorker();
    DeletePreviewWorker();
    StopPlayerQuietly();
    DeleteNodes();
    HideMaskWidget();
    setFirstFrame(blankFrame);
    QTimer::singleShot(50, this, &QDialog::close);
}
