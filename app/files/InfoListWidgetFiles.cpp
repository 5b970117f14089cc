// What the recordings panel does on recorded files: play, clip, delete,
// rename, open their folder, probe whether they can be clipped, and hand
// them to the upload folder dialog.

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSet>
#include <QUuid>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/files/InfoListWidget.h"
#include "app/files/Ui_InfoListWidget.h"
#include "common/AvHandles.h"
#include "platform/fileman/ShowInFileManager.h"

namespace {

// Largest file that may be uploaded: 2 GiB, itself included; at most ten
// files in one batch.
constexpr qint64 kMaxUploadBytes = 2147483648LL;
constexpr int kMaxUploadFiles = 10;

}  // namespace

// Serves both lists: a local row passes itself, while an upload row passes null because WatchVideo
// carries only local rows. An existing file is probed with isAbleToClip on the calling thread
// before the signal goes out, so the receiver learns at once whether clipping is possible.
void InfoListWidget::Play(const QString& path, MyQListWidgetItem* row, bool fromUploadList) {
    if (QFile::exists(path)) {
        emit WatchVideo(path, video_dir_, row, isAbleToClip(path));
        return;
    }
    // Must be set before the tip is shown: RemoveCurrentLocalRow reads it once and then leaves the
    // local list alone, since the missing file belongs to an upload row and not to the current
    // local row.
    if (fromUploadList) missing_from_upload_list_ = true;
    ShowDeleteTipDialog(3, false, 0);
}

void InfoListWidget::on_ClipVideo() {
    MyQListWidgetItem* row = CurrentLocalItem();
    if (!row) return;
    const QString path = LocalFile(row);
    if (QFile::exists(path)) {
        emit ClipVideo(path);
    } else {
        ShowDeleteTipDialog(3, false, 0);
    }
}

// Works on the path kept in clip_video_path_ and not on the current row. While that path is empty,
// exists() is false and the user gets the tip for a missing file.
void InfoListWidget::on_ClipBtnClicked() {
    if (QFile::exists(clip_video_path_)) {
        emit ClipVideo(clip_video_path_);
    } else {
        ShowDeleteTipDialog(3, false, 0);
    }
}

// ---- deleting ----

void InfoListWidget::on_DeleteVideo() {
    MyQListWidgetItem* row = CurrentLocalItem();
    if (!row) return;
    // Nothing is deleted here. The tip returns without waiting, and DeleteCurrentLocalVideo looks
    // up the current row again once the user confirms.
    if (QFile::exists(LocalFile(row))) {
        ShowDeleteTipDialog(1, true, 0);
    } else {
        ShowDeleteTipDialog(6, false, 0);
    }
}

// The open tab decides which list is meant. For uploads, CollectCheckedUploads also stores the
// checked rows that DeleteCheckedUploads later takes, so it has to run before the tip appears.
void InfoListWidget::on_DeleteListItem() {
    if (ui_->tabWidget->currentIndex() == 0) {
        if (HasCheckedLocalItem()) ShowDeleteTipDialog(2, true, 0);
        return;
    }
    const QPair<int, int> counts = CollectCheckedUploads();
    const int checked = counts.first;
    const int unfinished = counts.second;
    if (checked == 0) return;
    // Unfinished uploads take precedence, and the number shown changes its meaning: three checked
    // rows of which one is paused give kind 10 with 1, three finished ones give kind 9 with 3.
    if (unfinished > 0) {
        ShowDeleteTipDialog(10, true, unfinished);
    } else {
        ShowDeleteTipDialog(9, true, checked);
    }
}

void InfoListWidget::DeleteCurrentLocalVideo() {
    MyQListWidgetItem* row = CurrentLocalItem();
    if (!row) return;
    const QString path = LocalFile(row);
    // A file that could not be removed keeps its row.
    if (!QFile::remove(path) && QFile::exists(path)) {
        LogWarn("lumo - %s() remove failed path=%s", LOG_FN, QStringToAnsi(path).c_str());
    } else {
        // takeItem only detaches the row and passes its ownership to the caller, hence the delete.
        // A file that had already vanished also ends up here, because remove() fails but exists()
        // is false.
        delete ui_->MyFilesListWidget->takeItem(ui_->MyFilesListWidget->row(row));
    }
    UpdateLocalActionButtons();
}

void InfoListWidget::DeleteCheckedLocalVideos() {
    // The rows are collected before anything is removed, so taking items out of the list cannot
    // shift the loop. Each row's index is looked up again when it is taken.
    const std::vector<MyQListWidgetItem*> checked = CheckedLocalItems();
    if (checked.empty()) return;
    for (MyQListWidgetItem* row : checked) {
        const QString path = LocalFile(row);
        if (!QFile::exists(path)) continue;
        if (!QFile::remove(path)) {
            LogWarn("lumo - %s() remove failed path=%s", LOG_FN,
                    QStringToAnsi(path).c_str());
            // A failed removal costs only this row its turn: it stays in the list with its file,
            // and the remaining rows are still processed.
            continue;
        }
        delete ui_->MyFilesListWidget->takeItem(ui_->MyFilesListWidget->row(row));
    }
    UpdateLocalActionButtons();
}

void InfoListWidget::RemoveCurrentLocalRow() {
    // The flag works for one call: it is cleared here, so the next missing local file removes its
    // row as usual.
    if (missing_from_upload_list_) {
        missing_from_upload_list_ = false;
        return;
    }
    if (QListWidgetItem* row = ui_->MyFilesListWidget->currentItem()) {
        delete ui_->MyFilesListWidget->takeItem(ui_->MyFilesListWidget->row(row));
    }
}

// ---- renaming ----

void InfoListWidget::on_RenameVideo() {
    MyQListWidgetItem* row = CurrentLocalItem();
    if (!row || MyQListWidgetItem::IsNameEditEmpty()) return;
    row->BeginRename(ui_->MyFilesListWidget, video_dir_);
    editing_row_widget_ = ui_->MyFilesListWidget->itemWidget(row);
}

// One pass over the local rows counts the matches and collects their numbers, then the lowest gap
// is searched. With name "clip" and the rows "clip", "clip(1)" and "clip(3)" the count is 3, the
// used numbers are 1 and 3, and the result is (3, 2).
QPair<int, int> InfoListWidget::GetFreeNameIndex(const QString& name, QListWidgetItem* skip) const {
    int count = 0;
    QSet<int> used;
    for (int i = 0; i < ui_->MyFilesListWidget->count(); ++i) {
        const MyQListWidgetItem* row = LocalItem(i);
        if (!row || row == skip) continue;
        const QString r = row->GetVideoName();
        // The last parenthesis counts, so "a(1)(2)" has the prefix "a(1)" and is a variant of that
        // name, not of "a".
        const int open = r.lastIndexOf(QLatin1Char('('));
        QString prefix;
        bool hasPrefix = false;
        // The three extra characters are the shortest possible suffix, "(n)". An opening
        // parenthesis at position 0 would leave an empty prefix and is not taken as one.
        if (r.length() >= name.length() + 3 && open > 0) {
            prefix = r.left(open);
            hasPrefix = true;
        }
        if (r != name && !(hasPrefix && prefix == name)) continue;
        ++count;
        // The plain name has no number: it adds to the count but occupies none.
        if (open <= 0) continue;
        // Takes what stands between the parenthesis and the last character, which is dropped
        // unchecked. "clip(12)" has length 8 and its parenthesis at 4, so mid(5, 2) yields "12".
        const QString inner = r.mid(open + 1, r.length() - open - 2);
        // At most five characters go on, so the number always fits an int.
        if (inner.length() >= 6) continue;
        // Only leading ASCII digits count, as isDigit alone also accepts the digits of other
        // scripts. "3x" therefore occupies 3, and "x3" occupies nothing.
        int digits = 0;
        while (digits < inner.length() && inner.at(digits).isDigit() && inner.at(digits).unicode() < 128) ++digits;
        if (digits > 0) used.insert(inner.left(digits).toInt());
    }
    // Numbers outside the range, such as 0 or 1000, may be in the set but never block a candidate.
    // When all 999 are taken, 0 is returned as the second value.
    for (int n = 1; n <= 999; ++n) {
        if (!used.contains(n)) return qMakePair(count, n);
    }
    return qMakePair(count, 0);
}

// ---- the folder ----

void InfoListWidget::on_OpenFolder() {
    QStringList names;
    for (const MyQListWidgetItem* row : CheckedLocalItems()) names << row->GetVideoName();
    // The test for an empty path is needed besides exists(), because QDir treats an empty path as
    // the working directory, which would pass.
    if (!QDir(video_dir_).exists() || video_dir_.isEmpty()) {
        ShowDeleteTipDialog(4, false, 0);
        return;
    }
    OpenFolderWith(names);
}

void InfoListWidget::on_OpenFolderRightMenu() {
    MyQListWidgetItem* row = CurrentLocalItem();
    if (!row) return;
    if (!QDir(video_dir_).exists() || video_dir_.isEmpty()) {
        ShowDeleteTipDialog(4, false, 0);
        return;
    }
    // The menu is about the row it was opened on, so the current row is selected in the folder
    // whatever the check boxes say.
    OpenFolderWith(QStringList{row->GetVideoName()});
}

void InfoListWidget::OpenFolderWith(const QStringList& names) {
    QStringList files;
    // Row names come without the extension, so it has to be put back to get the real file name.
    for (const QString& name : names) files << video_dir_ + QLatin1Char('/') + name + QStringLiteral(".mp4");
    plat::ShowInFileManager(video_dir_, files);
}

// ---- clipping ----

bool InfoListWidget::isAbleToClip(const QString& path) {
    char error[256] = {0};
    AVFormatContext* context = nullptr;
    int ret = avformat_open_input(&context, path.toUtf8().constData(), nullptr, nullptr);
    // On failure avformat_open_input frees the context itself and nulls the pointer, so there is
    // nothing to release on this path.
    if (ret < 0) {
        av_strerror(ret, error, sizeof(error));
        LogInfo("lumo - InfoListWidget::isAbleToClip() avformat_open_input failed iRet=%d error=%s", ret, error);
        return false;
    }
    // Takes over the opened context only after success. The returns below rely on it, as none of
    // them closes the input explicitly.
    const AvInputPtr owned(context);
    // Reads some packets where the container header alone does not describe the streams, so that
    // the codec ids tested below are filled in.
    ret = avformat_find_stream_info(context, nullptr);
    if (ret < 0) {
        av_strerror(ret, error, sizeof(error));
        LogInfo("lumo - InfoListWidget::isAbleToClip() avformat_find_stream_info failed iRet=%d error=%s", ret,
                error);
        return false;
    }
    bool videoOk = false;
    bool audioOk = false;
    bool hasAudio = false;
    // The two -1 arguments leave the choice to libavformat and tie it to no other stream. A
    // negative result means there is no usable video, so videoOk stays false and the file cannot
    // be clipped.
    const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        const AVCodecParameters* par = context->streams[video]->codecpar;
        videoOk = par->codec_id == AV_CODEC_ID_H264;
        LogInfo("lumo - InfoListWidget::isAbleToClip() video codec=%s width=%d height=%d",
                avcodec_get_name(par->codec_id), par->width, par->height);
    }
    const int audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) {
        hasAudio = true;
        const AVCodecParameters* par = context->streams[audio]->codecpar;
        audioOk = par->codec_id == AV_CODEC_ID_AAC;
        LogInfo("lumo - InfoListWidget::isAbleToClip() audio codec=%s sampleRate=%d channels=%d",
                avcodec_get_name(par->codec_id), par->sample_rate, par->ch_layout.nb_channels);
    }
    // H.264 with AAC passes, and so does H.264 without sound. H.264 with MP3 fails on the audio,
    // HEVC with AAC on the video.
    return videoOk && (audioOk || !hasAudio);
}

// ---- handing files to the upload folder dialog ----

UploadListItemInfo InfoListWidget::MakeUploadItemInfo(const QString& name, const QString& sizeText,
                                                      qint64 byteSize) const {
    UploadListItemInfo info;
    // QUuid writes 38 characters with braces and hyphens; 32 hex digits remain. They identify the
    // upload in the manager, in the record and in the panel's maps, and become the file name in
    // the object key.
    info.videoUuid = QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(
        QLatin1Char('-'));
    info.videoName = name;
    info.videoSize = sizeText;
    info.videoByteSize = byteSize;
    info.videoPath = QStringToAnsi(video_dir_ + QLatin1Char('/') + name + QStringLiteral(".mp4"));
    info.progressText = QString::fromUtf8("上传中0%");
    info.operationText = QString::fromUtf8("暂停");
    // Until the manager reports a state the upload is neither running nor waiting for the checks
    // in this class, although its text already reads as uploading.
    info.uploadState = kUploadUnknown;
    return info;
}

void InfoListWidget::on_UploadVideo() {
    MyQListWidgetItem* row = CurrentLocalItem();
    if (!row) return;
    if (!QFile::exists(LocalFile(row))) {
        ShowDeleteTipDialog(13, false, 0);
        return;
    }
    // Strictly greater, so a file of exactly 2147483648 bytes is still accepted.
    if (row->GetVideoByteSize() > kMaxUploadBytes) {
        ShowDeleteTipDialog(8, false, 0);
        return;
    }
    OpenUploadDirDialog({MakeUploadItemInfo(row->GetVideoName(), row->GetVideoSize(), row->GetVideoByteSize())});
}

// The batch is all or nothing: the first row that fails a check shows its tip and ends the call,
// and the entries gathered so far are dropped without opening the dialog.
void InfoListWidget::on_MultiVideoUpload() {
    const std::vector<MyQListWidgetItem*> checked = CheckedLocalItems();
    if (checked.empty()) return;
    // Ten checked rows pass, eleven are refused before a single file is looked at.
    if (static_cast<int>(checked.size()) > kMaxUploadFiles) {
        ShowDeleteTipDialog(11, false, 0);
        return;
    }
    std::list<UploadListItemInfo> items;
    for (MyQListWidgetItem* row : checked) {
        if (!QFile::exists(LocalFile(row))) {
            ShowDeleteTipDialog(13, false, 0);
            return;
        }
        // Only a running, paused or waiting upload of that name blocks the batch. A finished or
        // failed one does not, so the file can be uploaded again.
        if (IsVideoInUploadList(row->GetVideoName())) {
            ShowDeleteTipDialog(12, false, 0);
            return;
        }
        if (row->GetVideoByteSize() > kMaxUploadBytes) {
            ShowDeleteTipDialog(8, false, 0);
            return;
        }
        items.push_back(MakeUploadItemInfo(row->GetVideoName(), row->GetVideoSize(), row->GetVideoByteSize()));
    }
    OpenUploadDirDialog(items);
}
