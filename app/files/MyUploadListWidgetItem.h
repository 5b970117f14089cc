#pragma once

// One upload in the tab "上传列表" of the recordings panel: a check box, the
// name, the size, the progress and one operation button whose meaning follows
// the upload state (1 "暂停", 0 "继续", 6 "开始", 3 "重试", 2 "上传目录").
// The button carries the upload's data; the row turns its clicks into calls
// on the upload manager and follows a rename of the local file. The panel
// relabels the button and the progress on the manager's reports. GUI thread.

#include <QListWidgetItem>
#include <QMap>
#include <QObject>
#include <QString>

#include <string>

#include "app/files/UploadListItemInfo.h"

class MyPushButton;
class QLabel;
class QListWidget;

class MyUploadListWidgetItem : public QObject, public QListWidgetItem {
    Q_OBJECT
public:
    explicit MyUploadListWidgetItem(QListWidget* view = nullptr, int type = 0);
    ~MyUploadListWidgetItem() override;

    // Builds the row widget from the entry and installs it in list; unless
    // the entry is finished (state 2) its progress label and button go into
    // the panel's maps under its uuid.
    void InitItem(QListWidget* list, UploadListItemInfo info, QMap<QString, QLabel*>& progressLabels,
                  QMap<QString, MyPushButton*>& operationButtons);
    // 0 or 2 only; sets the row's check box, which reports the change.
    void SetCheckState(QListWidget* list, int state);
    int GetCheckState() const { return m_checkState; }
    void SetVideoUuid(const QString& uuid) { m_videoUuid = uuid; }
    QString GetVideoUuid() const { return m_videoUuid; }
    QString GetVideoName() const { return m_videoName; }
    QString GetVideoPath() const;
    // The operation button and the progress label, null before InitItem.
    MyPushButton* OperationButton() const { return m_operationButton; }
    QLabel* ProgressLabel() const { return m_progressLabel; }

    // The local file was renamed to newPath: name, button and record follow.
    bool RenameVideo(const QString& newPath);  // false when the upload record could not be written
    static bool IsLocalFileExist(const std::string& path);
    // Hands the button's upload to the manager, which starts it or queues it.
    void StartUploadTask(MyPushButton* button);

protected slots:
    void on_OperationButtonClicked();
    void on_CheckboxStateChaged(int state);

private:
    int m_checkState = 0;
    QString m_videoUuid;
    QString m_videoName;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_progressLabel = nullptr;
    MyPushButton* m_operationButton = nullptr;
};
