// The upload tab of the recordings panel as far as the local side needs it:
// plain rows that carry an upload's name, file, key and state, found by the
// local rows (uploads of a name, renames) and by the main window (state,
// stopping at exit). The folder dialog receives what the local rows hand over.

#include <QListWidget>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/UploadFilesJson.h"
#include "app/core/UserInfo.h"
#include "app/files/InfoListWidget.h"
#include "app/files/Ui_InfoListWidget.h"

namespace {

constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;
constexpr int kUuidRole = Qt::UserRole + 3;
constexpr int kNameRole = Qt::UserRole + 4;

}  // namespace

int InfoListWidget::UploadCount() const { return ui_->UploadListWidget->count(); }

int InfoListWidget::UploadState(int row) const {
    const QListWidgetItem* item = ui_->UploadListWidget->item(row);
    return item ? item->data(kStateRole).toInt() : -1;
}

bool InfoListWidget::IsUploadRowChecked(int row) const {
    const QListWidgetItem* item = ui_->UploadListWidget->item(row);
    return item && item->checkState() == Qt::Checked;
}

bool InfoListWidget::HasCheckedUploadItem() const {
    for (int i = 0; i < ui_->UploadListWidget->count(); ++i) {
        if (IsUploadRowChecked(i)) return true;
    }
    return false;
}

void InfoListWidget::AddUploadItem(UploadListItemInfo info) {
    auto* row = new QListWidgetItem(info.videoName + QStringLiteral("  ") + info.videoSize + QStringLiteral("  ") +
                                    info.progressText);
    row->setData(kStateRole, info.uploadState);
    row->setData(kPathRole, AnsiToQString(info.videoPath));
    row->setData(kUuidRole, info.videoUuid);
    row->setData(kNameRole, info.videoName);
    row->setCheckState(Qt::Unchecked);
    ui_->UploadListWidget->insertItem(0, row);
}

bool InfoListWidget::IsUploading() const {
    for (int i = 0; i < ui_->UploadListWidget->count(); ++i) {
        if (UploadState(i) == 1) return true;
    }
    return false;
}

void InfoListWidget::StopAllUploads() {
    for (int i = 0; i < ui_->UploadListWidget->count(); ++i) {
        QListWidgetItem* row = ui_->UploadListWidget->item(i);
        if (row->data(kStateRole).toInt() == 1) row->setData(kStateRole, 6);
    }
}

bool InfoListWidget::IsVideoInUploadList(const QString& name) const {
    for (int i = 0; i < ui_->UploadListWidget->count(); ++i) {
        const QListWidgetItem* row = ui_->UploadListWidget->item(i);
        const int state = row->data(kStateRole).toInt();
        if (row->data(kNameRole).toString() == name && (state == 0 || state == 1 || state == 6)) return true;
    }
    return false;
}

bool InfoListWidget::RenameUploadItem(const QString& oldPath, const QString& newPath) {
    const QString name = newPath.section('/', -1).section('.', 0, -2);
    bool written = true;
    for (int i = 0; i < ui_->UploadListWidget->count(); ++i) {
        QListWidgetItem* row = ui_->UploadListWidget->item(i);
        if (row->data(kPathRole).toString() != oldPath) continue;
        row->setData(kPathRole, newPath);
        row->setData(kNameRole, name);
        row->setText(name);
        // Empty fields keep their stored values: only the path changes.
        if (!UploadFilesJson::Instance().WriteJson(row->data(kUuidRole).toString(), newPath, QString(), QString(),
                                                   QString(), QString(), QString(), QString(), QString(),
                                                   CUserInfo::Instance().GetUserId()))
            written = false;
    }
    return written;
}

void InfoListWidget::OpenUploadDirDialog(const std::list<UploadListItemInfo>& items) {
    pending_upload_items_ = items;
    LogInfo("lumo - InfoListWidget::OpenUploadDirDialog() items=%d", static_cast<int>(items.size()));
}

void InfoListWidget::DeleteCheckedUploads() {
    for (int i = ui_->UploadListWidget->count() - 1; i >= 0; --i) {
        if (IsUploadRowChecked(i)) delete ui_->UploadListWidget->takeItem(i);
    }
}

void InfoListWidget::on_itemClickedUpload(QListWidgetItem* item) {
    if (!item) return;
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    UpdateUploadActionButtons();
}

void InfoListWidget::on_itemUploadDoubleClicked(QListWidgetItem* item) {
    if (!item) return;
    Play(video_dir_ + QLatin1Char('/') + item->data(kNameRole).toString() + QStringLiteral(".mp4"), nullptr, true);
}
