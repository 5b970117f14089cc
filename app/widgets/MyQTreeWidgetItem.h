#pragma once

#include <QStringList>
#include <QTreeWidgetItem>

#include <string>

// One platform folder of the upload-folder tree. The 8-bit strings are in the
// local code page, as the platform sent them.
class MyQTreeWidgetItem : public QTreeWidgetItem {
public:
    // A top-level folder.
    MyQTreeWidgetItem(QTreeWidget* tree, const QStringList& texts, int type = Type);
    // A sub-folder of parent.
    MyQTreeWidgetItem(QTreeWidgetItem* parent, const QStringList& texts, int type = Type);
    ~MyQTreeWidgetItem() override;

    void setPathId(std::string pathId) { m_pathId = std::move(pathId); }
    std::string getPathId() const { return m_pathId; }
    void setParams(std::string params) { m_params = std::move(params); }
    std::string getParams() const { return m_params; }
    // 1: files may be uploaded into the folder.
    void setCanUpload(int canUpload) { m_canUpload = canUpload; }
    int getCanUpload() const { return m_canUpload; }
    void setDirName(std::string dirName) { m_dirName = std::move(dirName); }
    void setYunPath(std::string yunPath) { m_yunPath = std::move(yunPath); }
    std::string getYunPath() const { return m_yunPath; }
    // The dirNames from the top-level folder down to this one, joined by "/".
    std::string getFullPath() const;

private:
    std::string m_pathId;
    std::string m_params;
    int m_canUpload = 0;
    std::string m_dirName;
    std::string m_yunPath;
};
