#pragma once

// The upload folder dialog: the platform's folders as up to two lists of
// tiles (first and second level) and a tree of the folders below, fetched
// step by step with NetApi::FetchDirectory. Confirming a tree folder that
// takes uploads stamps it into every queued file and hands them on with
// OnEnsureClicked. Made once by the recordings panel and kept; closing only
// hides it.
//
// Threads: everything on the GUI thread. Folder replies arrive on the HTTP
// worker thread and are posted to the GUI thread, bound to the current chain
// of requests: a reply whose chain was superseded (a new fetch, a click that
// emptied the widgets) or that arrives while the dialog is hidden changes
// nothing; in the last case the next Refresh fetches again.

#include <QMetaType>
#include <QPoint>

#include <list>
#include <string>
#include <vector>

#include "app/files/UploadListItemInfo.h"
#include "app/portal/PlatformRecords.h"
#include "app/widgets/FramelessDialog.h"
#include "platform/nbase/WeakCallback.h"

class MyQListWidgetItem;
class QListWidget;
class QListWidgetItem;
class QTreeWidgetItem;
class Ui_UploadDirDialog;

using DirectoryInfoVec = std::vector<DirectoryInfo>;
Q_DECLARE_METATYPE(DirectoryInfoVec)

class UploadDirDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit UploadDirDialog(QWidget* parent);
    ~UploadDirDialog() override;

    // Fetches the top level again, emptying lists and tree, unless
    // onlyWhenChanged is set and the session's user id and path id are
    // those of the last fetch.
    void Refresh(bool onlyWhenChanged);
    void SetUploadItems(const std::list<UploadListItemInfo>& items);
    const std::list<UploadListItemInfo>& UploadItems() const { return m_uploadItems; }

    void FetchDirectory(const std::string& userId, const std::string& pathId, const std::string& subDirLevel,
                        const std::string& params);

    Ui_UploadDirDialog* form() const { return ui; }
    // Folder requests sent and not yet answered (answered: handled or dropped).
    int PendingRequests() const { return m_pending; }

signals:
    void OnListWidgetVisible(bool bFirstVisible, bool bSecondVisible);
    void SetEnableEnsureButtonState(bool bEnable);
    void OnConstructTree(const DirectoryInfoVec& dirs);
    void OnEnsureClicked(std::list<UploadListItemInfo> itemList);

protected:
    void hideEvent(QHideEvent* event) override;

private slots:
    void on_setListWidgetVisible(bool bFirstVisible, bool bSecondVisible);
    void on_SetEnableEnsureButton(bool bEnable);
    void on_ConstructTree(const DirectoryInfoVec& dirs);
    void on_itemClickedOneLayer(QListWidgetItem* item);
    void on_itemClickedTwoLayer(QListWidgetItem* item);
    void on_treeItemClicked(QTreeWidgetItem* item, int column);
    void on_ensureClicked();

private:
    // One folder reply, on the GUI thread, for the request it answers.
    void OnFetchDirectory(const std::string& code, const std::string& message, int haveGradeSubject,
                          const DirectoryInfoVec& dirs, const std::string& userId, const std::string& pathId,
                          const std::string& subDirLevel);
    void AddTile(QListWidget* list, const DirectoryInfo& dir, int width, int height);
    void SetDefaultListDirectory(MyQListWidgetItem* tile, const std::string& pathId, QListWidget* list);
    // The folder of m_dirs at index as a tree item below parent (none: a
    // top-level item, not yet in the tree).
    QTreeWidgetItem* NewTreeItem(QTreeWidgetItem* parent, size_t index) const;
    // Empties a list, deleting its tiles.
    static void ClearList(QListWidget* list);
    // Starts a new chain of requests: replies to the earlier ones are dropped.
    void NewRequestChain();
    void SetEnsureLook(bool enabled);

    Ui_UploadDirDialog* ui;
    DirectoryInfoVec m_dirs;
    std::list<UploadListItemInfo> m_uploadItems;
    std::string m_userId;
    std::string m_pathId;
    nbase::WeakCallbackFlag m_chain;
    int m_pending = 0;
    // A chain was dropped unanswered: the next Refresh fetches whatever it is asked.
    bool m_stale = false;
};
