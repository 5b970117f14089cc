#pragma once

// The recordings panel below the main window: a frameless translucent tool
// window with the tab "我的文件" (the MP4 files of the video folder, one
// MyQListWidgetItem each) and the tab "上传列表" (the uploads). From it the
// user plays, clips, renames, deletes and uploads recordings and opens their
// folder. One per process, reached through GetInstance. GUI thread.
//
// As the upload manager's sink it shows each upload's progress and state on
// its row, keeps the row's record in MyUploadFiles.json in step, lets the
// waiting uploads start from the top of the list downwards and tells the
// platform of every finished upload. The manager's reports from its upload
// thread only emit signals, which reach the panel queued on the GUI thread.

#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <list>
#include <vector>

#include "app/files/IYunUploadFile.h"
#include "app/files/MyQListWidgetItem.h"
#include "app/files/UploadListItemInfo.h"
#include "platform/nbase/WeakCallback.h"

class DeleteTipDialog;
class IMaskPort;
class MyPushButton;
class MyUploadListWidgetItem;
class OutputDilaog;
class QAction;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QWheelEvent;
class Ui_InfoListWidget;
class UploadDirDialog;

class InfoListWidget : public QWidget, public IYunUploadFileMgrSink {
    Q_OBJECT
public:
    explicit InfoListWidget(QWidget* mainWindow, IMaskPort* mask = nullptr);
    ~InfoListWidget() override;

    static InfoListWidget* GetInstance();

    void SetVideoDir(const QString& folder);
    QString GetVideoDir() const { return video_dir_; }

    // The local list, fed by the main window: each row is inserted at the
    // top, so the newest file, added last, stands first.
    void AddLocalVideoItem(QString path, QString durationText, QString sizeText, int64_t size);
    void ClearLocalList();
    void ReloadLocalVideos();
    // Checks the top row alone (or unchecks it when it was checked) and
    // scrolls to the top.
    void SelectNewestItem();
    // Wheel events of the recording area: accepted and scrolled by 3 per
    // notch when the cursor is over the list area.
    void ScrollByWheel(QWheelEvent* event);

    // The confirm and error tip, made on the first call and kept; shown
    // without waiting.
    void ShowDeleteTipDialog(int kind, bool cancelVisible, int count = 0);
    // What the tip's "确定" asks of the list.
    void DeleteCurrentLocalVideo();
    void DeleteCheckedLocalVideos();
    void RemoveCurrentLocalRow();
    void DeleteCheckedUploads();

    void SetDeleteButtonEnabled(bool enabled);
    void SetActionButtonsEnabled(bool enabled);
    bool IsDeleteButtonEnabled() const;

    // What the local rows report and ask.
    void OnLocalItemCheckChanged(int state);
    void UpdateUploadButtonsVisible();
    void EndRenameInProgress();
    void ClearEditingRow() { editing_row_widget_ = nullptr; }
    // (rows named name or name(...), the smallest n in 1..999 that no such
    // row uses as "(n)"; 0 when all are used). skip is not counted.
    QPair<int, int> GetFreeNameIndex(const QString& name, QListWidgetItem* skip) const;
    // Whether the file is H.264 video with AAC sound or none (libavformat).
    static bool isAbleToClip(const QString& path);

    // The upload side as the local rows use it: whether an upload of that
    // name is uploading, paused or waiting; renames; the folder dialog.
    bool IsVideoInUploadList(const QString& name) const;
    // The upload rows of oldPath and their stored records move to newPath;
    // false when a record could not be written.
    bool RenameUploadItem(const QString& oldPath, const QString& newPath);
    void OpenUploadDirDialog(const std::list<UploadListItemInfo>& items);
    void ShowUploadDirPath(const QString& folderText);
    // The entries last handed to the folder dialog (none before it exists).
    const std::list<UploadListItemInfo>& PendingUploadItems() const;
    UploadDirDialog* uploadDirDialog() const { return upload_dir_dialog_; }
    OutputDilaog* outputDialog() const { return output_dialog_; }

    // The upload list: rows inserted at the top.
    void AddUploadItem(UploadListItemInfo info);
    // True when some upload row is uploading.
    bool IsUploading() const;
    // Quitting: every running upload stops and its record says paused at
    // the percentage reached, so that it comes back paused.
    void StopAllUploads();
    // The state code of an upload row (0 is the top); -1 without one.
    int UploadState(int row) const;
    MyUploadListWidgetItem* UploadItem(int row) const;
    void OnUploadItemCheckChanged(int state);
    // The local row with that name shows or clears its "已上传" mark.
    void SetLocalItemUploaded(const QString& name, bool uploaded);

    // The upload manager's sink.
    int OnTaskProgress(const std::string& videoUuid, int percent) override;
    int OnTaskState(const std::string& videoUuid, int state, bool bStartClicked) override;
    int OnTaskComplete(const std::string& localPath, const std::string& objectKey) override;
    // Only the topmost waiting row may start (any, when none waits).
    bool CanStartTask(const std::string& videoUuid) override;

    int LocalCount() const;
    int UploadCount() const;
    // The file of a local row (0 is the top), empty when there is none.
    QString LocalPath(int row) const;
    MyQListWidgetItem* LocalItem(int row) const;
    QListWidget* localList() const;
    QListWidget* uploadList() const;
    Ui_InfoListWidget* form() const { return ui_; }
    QMenu* rightMenu() const { return right_menu_; }

signals:
    void RefreshListReAddLocalVideo();
    void WatchVideo(QString videoName, QString VideoPath, MyQListWidgetItem* item, bool bAbleToClip);
    void ClipVideo(QString VideoPath);
    // localPath carries the uuid.
    void OnUploadState(QString localPath, int iStatusCode, bool bStartClicked);
    void OnUploadProgress(QString localPath, QString videoUuid, int iFilePos);
    void OnUploadComplete(QString localPath, QString alyunPath);
    void OnFetchSaveVideoSucc(QString videoName);
    void OnFetchSaveVideFail(QString videoName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

protected slots:
    void on_itemDoubleClicked(QListWidgetItem* item);
    void on_itemUploadDoubleClicked(QListWidgetItem* item);
    void on_itemClicked(QListWidgetItem* item);
    void on_itemClickedUpload(QListWidgetItem* item);
    void on_UploadVideo();
    void on_WatchVideo();
    void on_ClipVideo();
    void on_DeleteVideo();
    void on_RenameVideo();
    void on_OpenFolder();
    void on_OpenFolderRightMenu();
    void on_DeleteListItem();
    void on_RefreshList();
    void on_curentChanged(int index);
    void on_ClipBtnClicked();
    void on_MyFileTabClicked();
    void on_UploadFileTabClicked();
    void on_MultiVideoUpload();
    void on_UploadDirDialogEnsureClicked(std::list<UploadListItemInfo> itemList);
    void on_UploadStatus(QString localPath, int iStatusCode, bool bStartClicked);
    void on_UploadProgress(QString localPath, QString videoUuid, int iFilePos);
    void on_UploadComplete(QString localPath, QString alyunPath);
    void on_FetchSaveVideoSucc(QString videoUuid);
    void on_FetchSaveVideFail(QString videoUuid);

private:
    void InitRightMenu();
    void Play(const QString& path, MyQListWidgetItem* row, bool fromUploadList);
    UploadListItemInfo MakeUploadItemInfo(const QString& name, const QString& sizeText, qint64 byteSize) const;
    bool IsUploadRowChecked(int row) const;
    MyQListWidgetItem* CurrentLocalItem() const;
    QString LocalFile(const MyQListWidgetItem* row) const;
    // The checked local rows in list order.
    std::vector<MyQListWidgetItem*> CheckedLocalItems() const;
    bool HasCheckedLocalItem() const;
    bool HasCheckedUploadItem() const;
    void UpdateLocalActionButtons();
    void UpdateUploadActionButtons();
    void UpdateClipButton();
    void ToggleAllChecked(QListWidget* list);
    void OnAllChooseClicked();
    void ShowLocalContextMenu(const QPoint& globalPos);
    QWidget* FindItemUploadButton(QListWidgetItem* item) const;
    // Shows files (names without ".mp4") of video_dir_ selected in the file
    // manager, or the folder itself when there are none.
    void OpenFolderWith(const QStringList& names);

    // The upload rows' states and records.
    void SetOperationState(const QString& uuid, const QString& progressText, int state);
    void SaveUploadRecord(const MyPushButton* button, const QString& progressText, const QString& operationText);
    void SaveVideoToPlatform(const std::string& objectKey, const QString& name, const QString& uuid,
                             const std::string& folderId, const std::string& params, const std::string& videoTime);
    // Fills checked_upload_items_; (checked, unfinished) counts.
    QPair<int, int> CollectCheckedUploads();
    void ForgetUploadRow(const QString& uuid);
    MyPushButton* FindOperationButton(MyUploadListWidgetItem* row) const;
    // The manager starts the next waiting upload, unless one is running.
    void StartNextUpload();

    Ui_InfoListWidget* ui_;
    DeleteTipDialog* delete_tip_dialog_ = nullptr;
    OutputDilaog* output_dialog_ = nullptr;
    IMaskPort* mask_ = nullptr;
    QString video_dir_;
    QString clip_video_path_;
    QMenu* right_menu_ = nullptr;
    QAction* clip_action_ = nullptr;
    bool missing_from_upload_list_ = false;
    // The item widget of the row being renamed; the list deletes item
    // widgets of removed rows later, so it is watched.
    QPointer<QWidget> editing_row_widget_;
    UploadDirDialog* upload_dir_dialog_ = nullptr;
    QMap<QString, QLabel*> progress_labels_;
    QMap<QString, MyPushButton*> operation_buttons_;
    std::vector<MyUploadListWidgetItem*> checked_upload_items_;
    // Platform replies reach the panel only while it lives.
    nbase::WeakCallbackFlag reply_owner_;
};
