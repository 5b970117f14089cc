#pragma once

// One recorded file in the local tab of the recordings panel: a check box, the
// name in an edit that opens for renaming, the duration, the size, the
// "已上传" mark and an upload button. The row renames its file and keeps the
// stores and upload rows in step; its upload button hands the file to the
// upload folder dialog through the panel. The upload folder dialog also uses
// plain items of this class as folder tiles (the four folder strings only).
// GUI thread.

#include <QListWidgetItem>
#include <QObject>
#include <QString>

#include <string>

class MyLineEdit;
class QFont;
class QLabel;
class QListWidget;

class MyQListWidgetItem : public QObject, public QListWidgetItem {
    Q_OBJECT
public:
    explicit MyQListWidgetItem(QListWidget* view = nullptr, int type = 0);
    ~MyQListWidgetItem() override;

    // Builds the row widget for the file at path and installs it in list.
    void InitItem(QListWidget* list, const QString& path, const QString& durationText, const QString& sizeText,
                  qint64 byteSize);
    // 0 or 2 only; sets the row's check box, which reports the change.
    void SetCheckState(QListWidget* list, int state);
    int GetCheckState() const { return m_checkState; }
    void SetUploaded(bool uploaded);

    QString GetVideoName() const { return m_videoName; }
    void SetVideoName(const QString& name) { m_videoName = name; }
    QString GetSavedName() const { return m_savedName; }
    void SetSavedName(const QString& name) { m_savedName = name; }
    void SetVideoDir(const QString& dir) { m_videoDir = dir; }
    QString GetVideoSize() const { return m_videoSize; }
    void SetVideoSize(const QString& sizeText) { m_videoSize = sizeText; }
    qint64 GetVideoByteSize() const { return m_videoByteSize; }
    void SetVideoByteSize(qint64 size) { m_videoByteSize = size; }
    // The edit shows the name elided to 210 pixels, from its start.
    void RefreshNameEdit();
    // Whether the last name edit that changed was left empty (any row).
    static bool IsNameEditEmpty();

    // Folder tile data (8-bit strings in the local code page).
    void SetPathId(const std::string& pathId) { m_pathId = pathId; }
    std::string GetPathId() const { return m_pathId; }
    void SetParams(const std::string& params) { m_params = params; }
    std::string GetParams() const { return m_params; }
    void SetDirName(const std::string& dirName) { m_dirName = dirName; }
    std::string GetDirName() const { return m_dirName; }
    void SetYunPath(const std::string& yunPath) { m_yunPath = yunPath; }
    std::string GetYunPath() const { return m_yunPath; }

    // Opens the name edit on the full name when the file in folder exists;
    // tip kind 7 otherwise.
    void BeginRename(QListWidget* list, const QString& folder);
    // Ends a rename in progress as a focus loss would; nothing otherwise.
    void FinishRenameOnDoubleClick(QListWidget* list);

    // The text as it stands when narrower than width pixels, else elided at
    // the right to width.
    static QString ElideText(const QFont& font, const QString& text, int width);
    // Whether name may become a file name in the folder: not empty, not "."
    // or "..", no "/", "\", NUL or other control character.
    static bool IsAcceptableName(const QString& name);

protected slots:
    void on_editFinish();
    void on_CheckboxStateChaged(int state);
    void on_openUploadDirDialog();
    void on_textChanged(QString text);

private:
    void EndRename(MyLineEdit* edit);
    void CommitRename(QString newName);
    bool RenameFile(const QString& name, const QString& oldPath, const QString& newPath);
    MyLineEdit* NameEdit(QListWidget* list) const;

    MyLineEdit* m_nameEdit = nullptr;
    QLabel* m_stateLabel = nullptr;
    QString m_videoName;
    QString m_savedName;
    QString m_videoDir;
    QString m_videoSize;
    qint64 m_videoByteSize = 0;
    int m_checkState = 0;
    std::string m_pathId;
    std::string m_params;
    std::string m_dirName;
    std::string m_yunPath;
    bool m_checkedHighlight = false;
};
