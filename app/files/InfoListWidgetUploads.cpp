// The upload side of the recordings panel: the upload rows, the folder
// dialog, the sink of the upload manager, the records of MyUploadFiles.json
// and the saved-video record on the platform.

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSet>

#include <algorithm>
#include <memory>

#include "app/core/BrivoUploadProgressJson.h"
#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/UploadFilesJson.h"
#include "app/core/UserInfo.h"
#include "app/files/InfoListWidget.h"
#include "app/files/MyUploadListWidgetItem.h"
#include "app/files/Ui_InfoListWidget.h"
#include "app/files/UploadDirDialog.h"
#include "app/files/YunUploadMgr.h"
#include "app/portal/GuiPost.h"
#include "app/portal/NetApi.h"
#include "app/widgets/MyPushButton.h"

namespace {

// Green marks running and paused uploads, grey waiting and saved ones, red failed ones. The colour
// is set together with the text at every change of state.
const char kUploadingColour[] = "color: #01b900;";
const char kWaitingColour[] = "color: #999999;";
const char kFailedColour[] = "color: #ff3c3c;";

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// Asked wherever the two platforms differ here: the creation time and the folder owner sent with a
// saved video, and the progress entry dropped when an upload is deleted.
bool IsSecondPlatform() { return NetIni::Instance().GetName() == "brivo"; }

// "已暂停" and the percentage part of the text shown before.
QString PausedText(const QString& shown) { return Utf8("已暂停") + shown.mid(3); }

// Paused, uploading or waiting: the task is not done with.
bool IsUnfinished(int state) {
    // Done, failed and unknown are left out. The result decides whether a name blocks another
    // upload and which warning is shown before deleting.
    return state == kUploadPaused || state == kUploadRunning || state == kUploadWaiting;
}

}  // namespace

// ---- rows ----

int InfoListWidget::UploadCount() const { return ui_->UploadListWidget->count(); }

MyUploadListWidgetItem* InfoListWidget::UploadItem(int row) const {
    // QListWidget::item returns null for an index out of range and the cast passes null on, so
    // callers test the result instead of the index.
    return dynamic_cast<MyUploadListWidgetItem*>(ui_->UploadListWidget->item(row));
}

// Searches the row's own widget by object name and not through operation_buttons_. A finished
// upload has left that map, but its button is still on the row and still knows its state. A null
// row or a row without a widget gives null.
MyPushButton* InfoListWidget::FindOperationButton(MyUploadListWidgetItem* row) const {
    QWidget* widget = row ? ui_->UploadListWidget->itemWidget(row) : nullptr;
    return widget ? widget->findChild<MyPushButton*>(QStringLiteral("uploadOperationButton")) : nullptr;
}

int InfoListWidget::UploadState(int row) const {
    const MyPushButton* button = FindOperationButton(UploadItem(row));
    return button ? button->getUploadState() : kUploadUnknown;
}

bool InfoListWidget::IsUploadRowChecked(int row) const {
    const MyUploadListWidgetItem* item = UploadItem(row);
    return item && item->GetCheckState() == Qt::Checked;
}

bool InfoListWidget::HasCheckedUploadItem() const {
    for (int i = 0; i < ui_->UploadListWidget->count(); ++i) {
        if (IsUploadRowChecked(i)) return true;
    }
    return false;
}

// The item enters the list before InitItem, because a list can only hold a widget for an item it
// already contains. InitItem is handed both uuid maps, through which the manager's reports later
// find the row's label and button.
void InfoListWidget::AddUploadItem(UploadListItemInfo info) {
    auto* row = new MyUploadListWidgetItem(nullptr, 0);
    ui_->UploadListWidget->insertItem(0, row);
    row->InitItem(ui_->UploadListWidget, std::move(info), progress_labels_, operation_buttons_);
}

// Looks only at the buttons in the map, so finished uploads are not visited, and an empty map
// means nothing is running.
bool InfoListWidget::IsUploading() const {
    return std::any_of(operation_buttons_.begin(), operation_buttons_.end(),
                       [](const MyPushButton* button) { return button->getUploadState() == kUploadRunning; });
}

bool InfoListWidget::IsVideoInUploadList(const QString& name) const {
    for (int i = 0; i < ui_->UploadListWidget->count(); ++i) {
        const MyUploadListWidgetItem* row = UploadItem(i);
        const int state = UploadState(i);
        if (row && row->GetVideoName() == name && IsUnfinished(state)) return true;
    }
    return false;
}

// Several rows may stand for the same file, so the loop goes on after a failed write and still
// renames the rest. Without a matching row the result is true.
bool InfoListWidget::RenameUploadItem(const QString& oldPath, const QString& newPath) {
    bool written = true;
    for (int i = 0; i < ui_->UploadListWidget->count(); ++i) {
        MyUploadListWidgetItem* row = UploadItem(i);
        if (row && row->GetVideoPath() == oldPath && !row->RenameVideo(newPath)) written = false;
    }
    return written;
}

void InfoListWidget::OnUploadItemCheckChanged(int state) {
    // After an uncheck other rows may still be checked, so the whole list is looked through again.
    // One checked row is enough to enable the buttons, which spares the search in the other case.
    if (state == Qt::Unchecked) {
        UpdateUploadActionButtons();
    } else if (state == Qt::Checked) {
        SetActionButtonsEnabled(true);
    }
}

// Stops at the first row of that name. A name that is not listed changes nothing.
void InfoListWidget::SetLocalItemUploaded(const QString& name, bool uploaded) {
    for (int i = 0; i < ui_->MyFilesListWidget->count(); ++i) {
        MyQListWidgetItem* row = LocalItem(i);
        if (row && row->GetVideoName() == name) {
            row->SetUploaded(uploaded);
            return;
        }
    }
}

void InfoListWidget::on_itemClickedUpload(QListWidgetItem* item) {
    auto* row = dynamic_cast<MyUploadListWidgetItem*>(item);
    if (!row) return;
    // A click on a row toggles its check box.
    if (row->GetCheckState() != Qt::Checked) {
        row->SetCheckState(ui_->UploadListWidget, Qt::Checked);
        SetActionButtonsEnabled(true);
    } else {
        row->SetCheckState(ui_->UploadListWidget, Qt::Unchecked);
        UpdateUploadActionButtons();
        // The click itself has selected the row, so the highlight is taken away together with the
        // check.
        row->setSelected(false);
    }
}

void InfoListWidget::on_itemUploadDoubleClicked(QListWidgetItem* item) {
    auto* row = dynamic_cast<MyUploadListWidgetItem*>(item);
    if (!row) return;
    // The file is looked up by name in the current video folder. The last argument makes a missing
    // file leave the local list untouched when the tip is answered.
    Play(video_dir_ + QLatin1Char('/') + row->GetVideoName() + QStringLiteral(".mp4"), nullptr, true);
}

// ---- the folder dialog and new uploads ----

const std::list<UploadListItemInfo>& InfoListWidget::PendingUploadItems() const {
    // The function returns a reference, so the empty list must outlive the call.
    static const std::list<UploadListItemInfo> none;
    return upload_dir_dialog_ ? upload_dir_dialog_->UploadItems() : none;
}

// The dialog is created and connected on the first call and reused afterwards; the argument of
// Refresh tells the two cases apart. The items are set anew each time before it is shown, so an
// earlier selection does not linger.
void InfoListWidget::OpenUploadDirDialog(const std::list<UploadListItemInfo>& items) {
    LogInfo("lumo - %s() items=%d", LOG_FN, static_cast<int>(items.size()));
    if (!upload_dir_dialog_) {
        upload_dir_dialog_ = new UploadDirDialog(this);
        upload_dir_dialog_->Refresh(false);
        connect(upload_dir_dialog_, &UploadDirDialog::OnEnsureClicked, this,
                &InfoListWidget::on_UploadDirDialogEnsureClicked, Qt::UniqueConnection);
    } else {
        upload_dir_dialog_->Refresh(true);
    }
    upload_dir_dialog_->SetUploadItems(items);
    upload_dir_dialog_->show();
}

// All rows are added before the first task, because a state report finds its row through the maps
// and is dropped when there is none. A batch A, B, C is listed from the top as C, B, A and handed
// over in that same order.
void InfoListWidget::on_UploadDirDialogEnsureClicked(std::list<UploadListItemInfo> itemList) {
    ui_->tabWidget->setCurrentIndex(1);
    // Each row goes in at the top: the last of the batch stands first...
    for (const UploadListItemInfo& info : itemList) AddUploadItem(info);
    // ...and is handed over first, so the manager starts it and the others
    // wait; CanStartTask then takes them from the top downwards.
    itemList.reverse();
    for (const UploadListItemInfo& info : itemList) {
        const std::string uuid = QStringToAnsi(info.videoUuid);
        // The object key ends in the uuid and ".mp4". on_UploadComplete recovers the uuid from
        // exactly this part, so the format must change in both places together.
        YunUploadMgr::GetInstance()->AddTask(info.videoPath, uuid, info.yunUrl + "/" + uuid + ".mp4",
                                             info.videoByteSize);
    }
}

// ---- the manager's reports ----

int InfoListWidget::OnTaskProgress(const std::string& videoUuid, int percent) {
    const QString uuid = AnsiToQString(videoUuid);
    // The uuid fills both arguments; on_UploadProgress ignores the first and finds the row by the
    // second.
    emit OnUploadProgress(uuid, uuid, percent);
    return 0;
}

int InfoListWidget::OnTaskState(const std::string& videoUuid, int state, bool bStartClicked) {
    emit OnUploadState(AnsiToQString(videoUuid), state, bStartClicked);
    return 0;
}

// Unlike in the state report, localPath really is the file's path here, and the upload is
// identified by the object key alone.
int InfoListWidget::OnTaskComplete(const std::string& localPath, const std::string& objectKey) {
    const QString path = AnsiToQString(localPath);
    // Queued before the completion itself, so the mark comes first.
    QMetaObject::invokeMethod(this, [this, path]() {
        // The section drops the last path element, so "D:/v/a.mp4" gives "D:/v". The folder is
        // compared when the call runs, so a file outside the folder shown by then marks no row of
        // the same name.
        if (path.section(QLatin1Char('/'), 0, -2) == video_dir_) {
            // completeBaseName cuts only the last suffix: "a.b.mp4" becomes "a.b", which is how
            // the rows are named.
            SetLocalItemUploaded(QFileInfo(path).completeBaseName(), true);
        }
    });
    emit OnUploadComplete(path, AnsiToQString(objectKey));
    return 0;
}

// The first waiting row from the top gives the answer, and rows in other states are passed over.
// With a running row above the waiting rows X and Y, X may start and Y may not. The row is not
// null at that point, since a waiting state can only come from an existing button.
bool InfoListWidget::CanStartTask(const std::string& videoUuid) {
    for (int i = 0; i < ui_->UploadListWidget->count(); ++i) {
        if (UploadState(i) == kUploadWaiting) return UploadItem(i)->GetVideoUuid() == AnsiToQString(videoUuid);
    }
    return true;
}

void InfoListWidget::StartNextUpload() {
    // Keeps uploads one at a time. The test reads the states on the buttons, so callers must store
    // the new state of their row first, or it would still count as running and block the next.
    if (!IsUploading()) YunUploadMgr::GetInstance()->StartNextTask();
}

void InfoListWidget::on_UploadProgress(QString, QString videoUuid, int iFilePos) {
    QLabel* label = progress_labels_.value(videoUuid);
    const MyPushButton* button = operation_buttons_.value(videoUuid);
    // A report still on its way when the row stopped uploading is stale.
    if (!label || !button || button->getUploadState() != kUploadRunning) return;
    // The prefix has exactly three characters, on which PausedText depends: "上传中45%" becomes
    // "已暂停45%".
    const QString text = Utf8("上传中") + QString::number(iFilePos) + QLatin1Char('%');
    label->setText(text);
    label->setStyleSheet(QString::fromLatin1(kUploadingColour));
    // Only the uuid, the progress text and the user id carry values here; the other fields are
    // passed as null strings.
    UploadFilesJson::Instance().WriteJson(videoUuid, QString(), QString(), QString(), text, QString(), QString(),
                                          QString(), QString(), CUserInfo::Instance().GetUserId());
}

void InfoListWidget::on_UploadStatus(QString localPath, int iStatusCode, bool bStartClicked) {
    const QString& uuid = localPath;
    QLabel* label = progress_labels_.value(uuid);
    // Rows that were deleted or have finished are no longer in the maps, so their late reports end
    // here.
    if (!label || !operation_buttons_.contains(uuid)) return;
    switch (iStatusCode) {
    case kUploadRunning:
        // A resumed upload also shows 0% at first; the next progress report brings the real value.
        label->setText(Utf8("上传中0%"));
        label->setStyleSheet(QString::fromLatin1(kUploadingColour));
        SetOperationState(uuid, label->text(), kUploadRunning);
        break;
    case kUploadWaiting:
        label->setText(Utf8("等待中..."));
        label->setStyleSheet(QString::fromLatin1(kWaitingColour));
        SetOperationState(uuid, label->text(), kUploadWaiting);
        break;
    case kUploadPaused:
        // Both prefixes are three characters long, so a second pause report leaves "已暂停45%" as it
        // is.
        label->setText(PausedText(label->text()));
        label->setStyleSheet(QString::fromLatin1(kUploadingColour));
        SetOperationState(uuid, label->text(), kUploadPaused);
        // Comes after SetOperationState, so this row no longer counts as running. With
        // bStartClicked set, no waiting upload is started from here.
        if (!bStartClicked) StartNextUpload();
        break;
    case kUploadFailed:
        label->setText(Utf8("上传失败"));
        label->setStyleSheet(QString::fromLatin1(kFailedColour));
        SetOperationState(uuid, label->text(), kUploadFailed);
        // A failed upload must not hold up the queue, so the next waiting one gets its turn.
        StartNextUpload();
        break;
    default:
        break;
    }
}

// Brings button text, button state and stored record into line in one step. The text names what a
// click would do next and not the present state: a running upload offers "暂停", a failed one "重试".
// An unknown uuid is ignored.
void InfoListWidget::SetOperationState(const QString& uuid, const QString& progressText, int state) {
    MyPushButton* button = operation_buttons_.value(uuid);
    if (!button) return;
    QString operation;
    switch (state) {
    case kUploadDone: operation = Utf8("上传目录"); break;
    case kUploadFailed: operation = Utf8("重试"); break;
    case kUploadWaiting: operation = Utf8("开始"); break;
    case kUploadRunning: operation = Utf8("暂停"); break;
    case kUploadPaused: operation = Utf8("继续"); break;
    // A state without a button text changes neither the button nor the record.
    default: return;
    }
    button->setText(operation);
    button->setUploadState(state);
    SaveUploadRecord(button, progressText, operation);
    // Only after the record is written. The map entry goes, but the button stays on its row, where
    // UploadState still finds it.
    if (state == kUploadDone) operation_buttons_.remove(uuid);
}

void InfoListWidget::SaveUploadRecord(const MyPushButton* button, const QString& progressText,
                                      const QString& operationText) {
    // Everything except the two texts comes from the button, so the record can be written in full
    // without the row. The texts are the caller's choice and may differ from the button's state,
    // as StopAllUploads needs.
    UploadFilesJson::Instance().WriteJson(
        button->getVideoUuid(), AnsiToQString(button->getVideoPath()), QString::number(button->getVideoByteSize()),
        AnsiToQString(button->getYunUrl()), progressText, operationText, button->getUploadDir(),
        AnsiToQString(button->getPathId()), AnsiToQString(button->getParams()), CUserInfo::Instance().GetUserId());
}

// ---- completion and the platform record ----

void InfoListWidget::on_UploadComplete(QString localPath, QString alyunPath) {
    const QString name = QFileInfo(localPath).completeBaseName();
    // The file name in the key is the uuid given in on_UploadDirDialogEnsureClicked: "dir/abc.mp4"
    // yields "abc".
    const QString uuid = QFileInfo(alyunPath).completeBaseName();
    const MyPushButton* button = operation_buttons_.value(uuid);
    // The row may have been deleted while the report was on its way. Then no platform record is
    // requested, because the folder id and the parameters it needs are kept on the button.
    if (!button) {
        LogInfo("lumo - %s() no row for videoUuid=%s", LOG_FN, QStringToAnsi(uuid).c_str());
        return;
    }
    std::string videoTime;
    if (IsSecondPlatform()) {
        const QFileInfo file(localPath);
        // The file system may not keep a birth time; then its last change.
        const QDateTime created = file.birthTime().isValid() ? file.birthTime() : file.lastModified();
        videoTime = created.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
    }
    // The transfer is over, but the row's state is not changed here. It counts as running until
    // the platform has answered, so the next upload starts only from one of the two reply slots.
    SaveVideoToPlatform(QStringToAnsi(alyunPath), name, uuid, button->getPathId(), button->getParams(), videoTime);
}

void InfoListWidget::SaveVideoToPlatform(const std::string& objectKey, const QString& name, const QString& uuid,
                                         const std::string& folderId, const std::string& params,
                                         const std::string& videoTime) {
    std::string userId = CUserInfo::Instance().GetUserId();
    if (IsSecondPlatform()) {
        // The platform's folder paths name the owner of the folder: the
        // element third from the end of the key.
        const QStringList parts = AnsiToQString(objectKey).split(QLatin1Char('/'), Qt::KeepEmptyParts);
        // In "x/1001/dir/abc.mp4" the third element from the end is "1001", which then replaces
        // the signed-in user if it differs. A key with fewer than three elements keeps the
        // signed-in user.
        if (parts.size() >= 3) {
            const std::string owner = QStringToAnsi(parts.at(parts.size() - 3));
            if (owner != userId) {
                LogInfo("lumo - %s() userId=%s replaced by %s from yunPath=%s", LOG_FN,
                        userId.c_str(), owner.c_str(), objectKey.c_str());
                userId = owner;
            }
        }
    }
    const std::string title = QStringToAnsi(name + QStringLiteral(".mp4"));
    LogInfo("lumo - %s() videoUuid=%s yunPath=%s", LOG_FN, QStringToAnsi(uuid).c_str(),
            objectKey.c_str());
    auto api = std::make_shared<NetApi>();
    api->FetchSaveVideo(userId, folderId, objectKey, title, params, videoTime,
                        [this, uuid, weak = reply_owner_.GetWeakFlag()](std::string code, std::string message) {
                            LogInfo("lumo - %s() videoUuid=%s code=%s message=%s", LOG_FN,
                                    QStringToAnsi(uuid).c_str(), code.c_str(), message.c_str());
                            // Only this code means the record was saved; any other answer shows
                            // the upload as failed.
                            const bool saved = code == "10000";
                            PostToGuiThread([this, uuid, weak, saved]() {
                                // Tested on the GUI thread, where the panel is also destroyed, so
                                // it cannot disappear between this test and the emit. Testing
                                // earlier, when the reply arrives, would leave that gap.
                                if (weak.expired()) return;
                                if (saved) {
                                    emit OnFetchSaveVideoSucc(uuid);
                                } else {
                                    emit OnFetchSaveVideFail(uuid);
                                }
                            });
                        });
}

void InfoListWidget::on_FetchSaveVideoSucc(QString videoUuid) {
    if (QLabel* label = progress_labels_.value(videoUuid)) {
        label->setText(Utf8("已上传"));
        label->setStyleSheet(QString::fromLatin1(kWaitingColour));
    }
    // Takes the button out of its map, and the label follows below. Both are gone before
    // StartNextUpload asks whether anything is running. If the row was deleted meanwhile, the
    // lookups find nothing and the queue still moves on.
    SetOperationState(videoUuid, Utf8("已上传"), kUploadDone);
    progress_labels_.remove(videoUuid);
    StartNextUpload();
}

void InfoListWidget::on_FetchSaveVideFail(QString videoUuid) {
    if (QLabel* label = progress_labels_.value(videoUuid)) {
        label->setText(Utf8("上传失败"));
        label->setStyleSheet(QString::fromLatin1(kFailedColour));
    }
    // Label and button stay in their maps, unlike after success, so that the reports of a retry
    // still reach the row.
    SetOperationState(videoUuid, Utf8("上传失败"), kUploadFailed);
    StartNextUpload();
}

// ---- deleting and stopping ----

QPair<int, int> InfoListWidget::CollectCheckedUploads() {
    // Starts from an empty list, so rows from an earlier, cancelled question are not deleted along
    // with the present ones.
    checked_upload_items_.clear();
    int unfinished = 0;
    for (int i = 0; i < ui_->UploadListWidget->count(); ++i) {
        if (!IsUploadRowChecked(i)) continue;
        checked_upload_items_.push_back(UploadItem(i));
        const int state = UploadState(i);
        if (IsUnfinished(state)) ++unfinished;
    }
    return qMakePair(static_cast<int>(checked_upload_items_.size()), unfinished);
}

// The maps hold plain pointers to widgets of the row. Both entries must go before the row is
// deleted, or a later report would reach a destroyed label or button.
void InfoListWidget::ForgetUploadRow(const QString& uuid) {
    progress_labels_.remove(uuid);
    operation_buttons_.remove(uuid);
}

void InfoListWidget::DeleteCheckedUploads() {
    // The stored rows are used up by this call. The clear that follows leaves the member empty for
    // certain, which a move alone does not promise.
    const std::vector<MyUploadListWidgetItem*> rows = std::move(checked_upload_items_);
    checked_upload_items_.clear();
    YunUploadMgr* mgr = YunUploadMgr::GetInstance();
    const std::string userId = CUserInfo::Instance().GetUserId();
    for (MyUploadListWidgetItem* row : rows) {
        // Only rows that are still in the list.
        QSet<QListWidgetItem*> present;
        // The tip does not block, so rows may have gone since they were collected. The set is
        // rebuilt for each row and only compares addresses, so a pointer to a deleted row is never
        // followed.
        for (int i = 0; i < ui_->UploadListWidget->count(); ++i) present.insert(ui_->UploadListWidget->item(i));
        if (!present.contains(row)) continue;
        const MyPushButton* button = FindOperationButton(row);
        if (!button) continue;
        // The uuid and path are copied out first, because the button is destroyed with its row at
        // the end of the round.
        const QString uuid = button->getVideoUuid();
        const QString path = AnsiToQString(button->getVideoPath());
        const std::string key = QStringToAnsi(uuid);
        // Pausing reports back and lets the next waiting upload start.
        if (button->getUploadState() == kUploadRunning) mgr->SetTaskState(key, kUploadPaused);
        if (IsSecondPlatform()) BrivoUploadProgressJson::Instance().DeleteIni(key);
        mgr->RemoveTask(key);
        ForgetUploadRow(uuid);
        UploadFilesJson::Instance().ReadJson(uuid, userId);
        // The same file may have been uploaded more than once, so its mark is cleared only when
        // isVideoUpload no longer confirms the path, and only if the file lies in the folder now
        // shown.
        if (path.section(QLatin1Char('/'), 0, -2) == video_dir_ &&
            !UploadFilesJson::Instance().isVideoUpload(path, userId)) {
            SetLocalItemUploaded(QFileInfo(path).completeBaseName(), false);
        }
        delete ui_->UploadListWidget->takeItem(ui_->UploadListWidget->row(row));
    }
}

void InfoListWidget::StopAllUploads() {
    // keys() returns a copy, so the loop is not disturbed if a report changes the map meanwhile.
    for (const QString& uuid : operation_buttons_.keys()) {
        MyPushButton* button = operation_buttons_.value(uuid);
        const QLabel* label = progress_labels_.value(uuid);
        // Only running uploads are stopped; waiting, paused and failed ones keep their records as
        // they are.
        if (!button || !label || button->getUploadState() != kUploadRunning) continue;
        // Taken before the manager's report shows the row as waiting.
        const QString text = PausedText(label->text());
        // Waiting is used instead of paused because a pause report makes on_UploadStatus start the
        // next upload, which must not happen while everything is being stopped.
        YunUploadMgr::GetInstance()->SetTaskState(QStringToAnsi(uuid), kUploadWaiting);
        // Comes after the manager call, so a waiting record written during that call is replaced.
        // An upload showing "上传中45%" is stored as "已暂停45%" with "继续" on its button.
        SaveUploadRecord(button, text, Utf8("继续"));
        // The record says paused: after a logout the manager, which stays,
        // must not start the upload again on its own.
        YunUploadMgr::GetInstance()->RemoveTask(QStringToAnsi(uuid));
    }
}
