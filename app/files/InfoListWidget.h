#pragma once

#include <QListWidgetItem>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

class DeleteTipDialog;
class QListWidget;
class QWheelEvent;

// One upload row of the recordings panel.
struct UploadListItemInfo {
    QString displayName;
    QString sizeText;
    QString videoUuid;
    int64_t byteSize = 0;
    QString progressText;
    QString operationText;
    QString uploadFolderText;
    std::string videoPath;
    std::string yunFolder;
    std::string pathId;
    std::string params;
    int state = -1;  // 0 paused, 1 uploading, 2, 3 failed, 6 waiting, -1 unknown
};

// A row of the recordings panel's local list.
class MyQListWidgetItem : public QListWidgetItem {
public:
    explicit MyQListWidgetItem(QListWidget* list = nullptr) : QListWidgetItem(list) {}
    QString path;
    int64_t byteSize = 0;
};

// The recordings panel below the main window's bar, with a local tab and an
// upload tab. Frameless translucent tool window; GUI thread.
class InfoListWidget : public QWidget {
    Q_OBJECT
public:
    // Connects the main window's InfoListRefresh() to ReloadLocalVideos.
    explicit InfoListWidget(QWidget* mainWindow);
    ~InfoListWidget() override;

    static InfoListWidget* GetInstance();

    void SetVideoDir(const QString& folder);
    QString GetVideoDir() const { return m_videoDir; }
    void ClearLocalList();
    int LocalCount() const;
    int UploadCount() const;
    // True when any upload row is in state 1.
    bool IsUploading() const;
    // Every upload in state 1 goes back to state 6 (waiting).
    void StopAllUploads();
    int UploadState(int row) const;
    // The file of a local row (0 is the top), empty when there is none.
    QString LocalPath(int row) const;
    void AddUploadItem(UploadListItemInfo info);
    void AddLocalVideoItem(QString path, QString durationText, QString sizeText, int64_t size);
    void SelectNewestItem();
    void ScrollByWheel(QWheelEvent* event);

    // The confirm and error tip of the list, made on the first call and kept:
    // each call sets whether "取消" shows, then the kind (with its count), and
    // shows the tip without waiting.
    void ShowDeleteTipDialog(int kind, bool cancelVisible, int count = 0);
    // What the tip's "确定" asks of the list. The current row is the local
    // list's current item; checked rows are those with a check mark.
    void DeleteCurrentLocalVideo();
    void DeleteCheckedLocalVideos();
    void RemoveCurrentLocalRow();
    void DeleteCheckedUploads();
    void SetDeleteButtonEnabled(bool enabled);
    bool IsDeleteButtonEnabled() const { return m_bDeleteEnabled; }
    QListWidget* localList() const { return m_pLocalList; }
    QListWidget* uploadList() const { return m_pUploadList; }

public slots:
    // Empties the local tab and asks for it to be filled again.
    void ReloadLocalVideos();

signals:
    void RefreshListReAddLocalVideo();
    void WatchVideo(QString videoName, QString VideoPath, MyQListWidgetItem* item, bool bAbleToClip);
    void ClipVideo(QString VideoPath);

private:
    QString m_videoDir;
    QListWidget* m_pLocalList;
    QListWidget* m_pUploadList;
    DeleteTipDialog* m_pDeleteTipDialog = nullptr;
    bool m_bDeleteEnabled = true;
};
