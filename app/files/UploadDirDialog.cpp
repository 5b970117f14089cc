/*
 * Turns folder replies into tiles and tree items, with one request leading to the next. Refresh
 * asks for the top level; the entry "0001" in a reply triggers a request for what lies below it,
 * and haveGradeSubject decides whether the way leads through both lists, the second alone or
 * straight to the tree. A tile, clicked or chosen by default, drops the running chain and asks for
 * its own folders; the reply to an "all" request becomes the tree. Confirming copies the chosen
 * tree folder into the queued items.
 */
#include "app/files/UploadDirDialog.h"

#include <QFont>
#include <QHideEvent>
#include <QListWidget>
#include <QStringList>
#include <QTreeWidget>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfo.h"
#include "app/files/FilesResources.h"
#include "app/files/MyQListWidgetItem.h"
#include "app/files/Ui_UploadDirDialog.h"
#include "app/portal/GuiPost.h"
#include "app/portal/NetApi.h"
#include "app/widgets/MyQTreeWidgetItem.h"

namespace {

const char kSuccessCode[] = "10000";

const char kEnsureEnabledSheet[] =
    "QPushButton{color: #ffffff;border-image: url(:/uploadDir/images/btn_blue_26.png);}"
    "QPushButton:hover{border-image: url(:/uploadDir/images/btn_blue_26_sel.png);}"
    "QPushButton:pressed{border-image: url(:/uploadDir/images/btn_blue_26_sel.png);}";
const char kEnsureDisabledSheet[] = "QPushButton{color: #ffffff;border-image: url(:/uploadDir/images/btn_gray_26.png);}";

// The first count "_"-sections of a path id.
std::string LeadingSections(const std::string& pathId, int count) {
    // Both ends of section are inclusive, hence count - 1: "0001_0002_0003" with count 2 gives
    // "0001_0002". An id with fewer sections comes back whole.
    return QString::fromStdString(pathId).section(QLatin1Char('_'), 0, count - 1).toStdString();
}

QFont TileFont() {
    QFont font;
    font.setFamily(QString::fromUtf8("微软雅黑"));
    font.setPointSize(11);
    return font;
}

}  // namespace

UploadDirDialog::UploadDirDialog(QWidget* parent) : FramelessDialog(parent), ui(new Ui_UploadDirDialog) {
    InitFilesResources();
    qRegisterMetaType<DirectoryInfoVec>("DirectoryInfoVec");
    ui->setupUi(this);
    SetPanel(ui->widget, 5, kNoShadow);
    SetDragArea(DragArea::Anywhere);
    setWindowModality(Qt::ApplicationModal);
    // Called directly, because on_SetEnableEnsureButton returns early when the button already has
    // the wanted state and would then leave the style sheet unset.
    SetEnsureLook(true);

    connect(ui->CloseButton, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->OneLayerDirListWidget, &QListWidget::itemClicked, this, &UploadDirDialog::on_itemClickedOneLayer);
    connect(ui->TwoLayerDirListWidget, &QListWidget::itemClicked, this, &UploadDirDialog::on_itemClickedTwoLayer);
    connect(ui->EnsureButton, &QPushButton::clicked, this, &UploadDirDialog::on_ensureClicked);
    connect(ui->treeWidget, &QTreeWidget::itemClicked, this, &UploadDirDialog::on_treeItemClicked);
    connect(this, &UploadDirDialog::OnListWidgetVisible, this, &UploadDirDialog::on_setListWidgetVisible);
    connect(this, &UploadDirDialog::SetEnableEnsureButtonState, this, &UploadDirDialog::on_SetEnableEnsureButton,
            Qt::UniqueConnection);
    connect(this, &UploadDirDialog::OnConstructTree, this, &UploadDirDialog::on_ConstructTree);

    // These count as the ids of the last fetch although nothing has been fetched yet.
    // Refresh(true) returns early while they still match the session, so the first filling needs
    // Refresh(false).
    m_userId = CUserInfo::Instance().GetUserId();
    m_pathId = CUserInfo::Instance().GetPathId();
}

UploadDirDialog::~UploadDirDialog() {
    ClearList(ui->OneLayerDirListWidget);
    ClearList(ui->TwoLayerDirListWidget);
    // Last, since both calls above reach the lists through ui.
    delete ui;
}

// takeItem unlinks the tile and passes its ownership to the caller, hence the delete.
void UploadDirDialog::ClearList(QListWidget* list) {
    while (list->count() > 0) delete list->takeItem(0);
}

// Dropped replies never reach the callback that counts down, so m_pending is reset here. The next
// request must be sent after this call, or it would be cancelled with the old ones.
void UploadDirDialog::NewRequestChain() {
    m_chain.Cancel();
    m_pending = 0;
}

void UploadDirDialog::Refresh(bool onlyWhenChanged) {
    const std::string userId = CUserInfo::Instance().GetUserId();
    const std::string pathId = CUserInfo::Instance().GetPathId();
    if (onlyWhenChanged && !m_stale && userId == m_userId && pathId == m_pathId) return;
    m_stale = false;
    m_userId = userId;
    m_pathId = pathId;
    ClearList(ui->OneLayerDirListWidget);
    ClearList(ui->TwoLayerDirListWidget);
    ui->treeWidget->clear();
    m_dirs.clear();
    NewRequestChain();
    FetchDirectory(userId, std::string(), "1", std::string());
}

void UploadDirDialog::SetUploadItems(const std::list<UploadListItemInfo>& items) { m_uploadItems = items; }

void UploadDirDialog::FetchDirectory(const std::string& userId, const std::string& pathId,
                                     const std::string& subDirLevel, const std::string& params) {
    ++m_pending;
    // The path id and level are captured by value: they tell OnFetchDirectory which request the
    // reply answers, long after the caller's references may be gone.
    auto handle = m_chain.ToWeakCallback([this, userId, pathId, subDirLevel](const std::string& code,
                                                                            const std::string& message,
                                                                            int haveGradeSubject,
                                                                            const DirectoryInfoVec& dirs) {
        // Counted down before the reply is handled. Handling may open a default tile, which resets
        // m_pending to 0 and sends a request that makes it 1; a decrement afterwards would show 0
        // with that request still out.
        --m_pending;
        OnFetchDirectory(code, message, haveGradeSubject, dirs, userId, pathId, subDirLevel);
    });
    auto api = std::make_shared<NetApi>();
    api->FetchDirectory(userId, pathId, subDirLevel, params,
                        [handle](std::string code, std::string message, int haveGradeSubject,
                                 const std::vector<DirectoryInfo>& dirs) {
                            // The worker thread only hands the reply over.
                            PostToGuiThread([handle, code, message, haveGradeSubject, dirs]() {
                                handle(code, message, haveGradeSubject, dirs);
                            });
                        });
}

void UploadDirDialog::hideEvent(QHideEvent* event) {
    // Replies still on their way would fill a dialog nobody sees; the next
    // opening asks again instead.
    if (m_pending > 0) {
        LogInfo("lumo - UploadDirDialog hidden with %d folder requests pending", m_pending);
        NewRequestChain();
        // Without this, Refresh(true) would find the ids unchanged and return, leaving the widgets
        // half filled.
        m_stale = true;
    }
    FramelessDialog::hideEvent(event);
}

void UploadDirDialog::OnFetchDirectory(const std::string& code, const std::string& message, int haveGradeSubject,
                                       const DirectoryInfoVec& dirs, const std::string& userId,
                                       const std::string& pathId, const std::string& subDirLevel) {
    if (code != kSuccessCode) {
        LogInfo("lumo - UploadDirDialog OnFetchDirectory Failed code=%s message=%s pathId=%s", code.c_str(),
                message.c_str(), pathId.c_str());
        return;
    }
    LogInfo("lumo - UploadDirDialog OnFetchDirectory Succ code=%s pathId=%s", code.c_str(), pathId.c_str());
    const bool withoutLists = haveGradeSubject == 0 || haveGradeSubject == 1;
    // 0 or 1 hides both lists, 2 shows the second alone, and other values show both. Sender and
    // receiver are this object on one thread, so the slot has run before emit returns.
    emit OnListWidgetVisible(!withoutLists && haveGradeSubject != 2, !withoutLists);
    if (subDirLevel == "all") {
        emit OnConstructTree(dirs);
        return;
    }
    for (const DirectoryInfo& dir : dirs) {
        // "0001" gets no tile; its contents are requested instead, and entries after it are not
        // looked at. With haveGradeSubject 3, for example, next is "1", and level 2 folders in
        // that reply fill the first list.
        if (dir.pathId == "0001") {
            const char* next = withoutLists ? "all" : haveGradeSubject == 2 ? "2" : "1";
            FetchDirectory(userId, "0001", next, dir.params);
            break;
        }
        if (withoutLists) continue;
        if (haveGradeSubject == 2) {
            if (dir.level == 3) AddTile(ui->TwoLayerDirListWidget, dir, 98, 35);
        } else if (dir.level == 2) {
            AddTile(ui->OneLayerDirListWidget, dir, 130, 55);
        } else if (dir.level == 3 && dir.parentPathId == pathId) {
            // Takes only children of the folder asked for: a request for "0001_0002" accepts a
            // folder with that parent, but not one below "0001_0003".
            AddTile(ui->TwoLayerDirListWidget, dir, 98, 35);
        }
    }
}

void UploadDirDialog::AddTile(QListWidget* list, const DirectoryInfo& dir, int width, int height) {
    auto* tile = new MyQListWidgetItem(nullptr, 0);
    tile->setText(AnsiToQString(dir.dirName));
    tile->setTextAlignment(Qt::AlignCenter);
    tile->setFont(TileFont());
    tile->setSizeHint(QSize(width, height));
    tile->SetPathId(dir.pathId);
    tile->SetParams(dir.params);
    tile->SetDirName(dir.dirName);
    tile->SetYunPath(dir.yunPath);
    // The list now owns the tile. It has to be in the list before the next call, which may make it
    // the current item.
    list->addItem(tile);
    SetDefaultListDirectory(tile, dir.pathId, list);
}

// Opens the tile if it lies on the session's current path. For "0001_0003_0002_0005" the first
// list takes "0001_0003" and the second "0001_0003_0002". Without a current path the first takes
// "0001_0001" and the second a three-section id ending in "0001", such as "0001_0004_0001". If no
// tile matches, nothing is requested until the user clicks one.
void UploadDirDialog::SetDefaultListDirectory(MyQListWidgetItem* tile, const std::string& pathId,
                                              QListWidget* list) {
    const std::string current = CUserInfo::Instance().GetPathId();
    LogInfo("lumo - UploadDirDialog::SetDefaultListDirectory()pathId=%s", current.c_str());
    const bool first = list == ui->OneLayerDirListWidget;
    bool isDefault = false;
    if (!current.empty()) {
        isDefault = pathId == LeadingSections(current, first ? 2 : 3);
    } else if (first) {
        isDefault = pathId == "0001_0001";
    } else {
        const QString id = QString::fromStdString(pathId);
        isDefault = id.count(QLatin1Char('_')) == 2 && id.section(QLatin1Char('_'), -1) == QLatin1String("0001");
    }
    if (!isDefault) return;
    // This does not emit itemClicked, so the matching handler is called by hand below.
    list->setCurrentItem(tile);
    if (first) {
        on_itemClickedOneLayer(tile);
    } else {
        on_itemClickedTwoLayer(tile);
    }
}

void UploadDirDialog::on_itemClickedOneLayer(QListWidgetItem* item) {
    auto* tile = dynamic_cast<MyQListWidgetItem*>(item);
    if (!tile) return;
    // Confirming stays off while the tree is empty; on_ConstructTree sets the state again from the
    // new root.
    emit SetEnableEnsureButtonState(false);
    // Only the second list may be emptied here: the clicked tile lives in the first and is still
    // read below.
    ClearList(ui->TwoLayerDirListWidget);
    ui->treeWidget->clear();
    m_dirs.clear();
    NewRequestChain();
    FetchDirectory(CUserInfo::Instance().GetUserId(), tile->GetPathId(), "1", tile->GetParams());
}

void UploadDirDialog::on_itemClickedTwoLayer(QListWidgetItem* item) {
    auto* tile = dynamic_cast<MyQListWidgetItem*>(item);
    if (!tile) return;
    emit SetEnableEnsureButtonState(false);
    ui->treeWidget->clear();
    m_dirs.clear();
    // The next opening defaults to this folder and does not fetch again.
    m_pathId = tile->GetPathId();
    CUserInfo::Instance().SetPathId(m_pathId);
    NewRequestChain();
    FetchDirectory(CUserInfo::Instance().GetUserId(), tile->GetPathId(), "all", tile->GetParams());
}

void UploadDirDialog::on_ConstructTree(const DirectoryInfoVec& dirs) {
    // Stored before any item is made, because NewTreeItem looks folders up in m_dirs by index.
    m_dirs = dirs;
    // The folders by parent, in one pass; a folder listed twice is taken at
    // its first place (a repeated parent would repeat its whole subtree).
    std::unordered_map<std::string, std::vector<size_t>> children;
    std::unordered_set<std::string> seen;
    std::vector<size_t> roots;
    for (size_t i = 0; i < m_dirs.size(); ++i) {
        const DirectoryInfo& dir = m_dirs[i];
        if (!seen.insert(dir.pathId).second) continue;
        // The walk starts from these entries, so a folder whose chain of parents does not lead to
        // one of them is not shown.
        if (dir.parentPathId.empty()) roots.push_back(i);
        else children[dir.parentPathId].push_back(i);
    }
    for (const size_t root : roots) {
        // Built apart from the tree, then added whole: the view takes one
        // insertion, not one per folder. A parent id is a strict prefix of
        // its children's, so the walk ends.
        QTreeWidgetItem* item = NewTreeItem(nullptr, root);
        std::vector<std::pair<QTreeWidgetItem*, size_t>> pending{{item, root}};
        while (!pending.empty()) {
            // Copied rather than referenced, since pop_back destroys the entry. All children of a
            // folder are created before the walk goes deeper, so siblings keep the order of the
            // reply.
            const auto [parent, index] = pending.back();
            pending.pop_back();
            const auto found = children.find(m_dirs[index].pathId);
            if (found == children.end()) continue;
            for (const size_t child : found->second) pending.emplace_back(NewTreeItem(parent, child), child);
        }
        ui->treeWidget->addTopLevelItem(item);
        // Expanding has an effect only once the item belongs to a tree, so this follows the
        // insertion.
        item->setExpanded(true);
        ui->treeWidget->setCurrentItem(item);
        emit SetEnableEnsureButtonState(m_dirs[root].canUpload != 0);
    }
}

QTreeWidgetItem* UploadDirDialog::NewTreeItem(QTreeWidgetItem* parent, size_t index) const {
    const DirectoryInfo& dir = m_dirs[index];
    const QStringList texts(AnsiToQString(dir.dirName));
    // With a parent, the new item belongs to it; without one, the caller must insert it. The cast
    // selects the constructor for a tree widget, as a bare nullptr would fit both.
    auto* item = parent ? new MyQTreeWidgetItem(parent, texts) : new MyQTreeWidgetItem(static_cast<QTreeWidget*>(nullptr), texts);
    item->setPathId(dir.pathId);
    item->setParams(dir.params);
    item->setCanUpload(dir.canUpload);
    item->setDirName(dir.dirName);
    item->setYunPath(dir.yunPath);
    return item;
}

void UploadDirDialog::on_treeItemClicked(QTreeWidgetItem*, int) {
    // Reads the current item rather than the clicked one, because on_ensureClicked takes its
    // folder from there too.
    auto* current = dynamic_cast<MyQTreeWidgetItem*>(ui->treeWidget->currentItem());
    emit SetEnableEnsureButtonState(current && current->getCanUpload() != 0);
}

void UploadDirDialog::on_SetEnableEnsureButton(bool bEnable) {
    if (bEnable == ui->EnsureButton->isEnabled()) return;
    SetEnsureLook(bEnable);
}

void UploadDirDialog::SetEnsureLook(bool enabled) {
    // State and style sheet change together here, so the picture matches whether the button can be
    // pressed.
    ui->EnsureButton->setEnabled(enabled);
    ui->EnsureButton->setStyleSheet(QString::fromLatin1(enabled ? kEnsureEnabledSheet : kEnsureDisabledSheet));
}

void UploadDirDialog::on_setListWidgetVisible(bool bFirstVisible, bool bSecondVisible) {
    ui->OneLayerDirListWidget->setVisible(bFirstVisible);
    ui->TwoLayerDirListWidget->setVisible(bSecondVisible);
    // The lists sit left of the tree: 130 + 98 = 228 is where the tree starts, and its 302 end at
    // 530.
    if (bFirstVisible && bSecondVisible) {
        ui->OneLayerDirListWidget->setGeometry(0, 0, 130, 320);
        ui->TwoLayerDirListWidget->setGeometry(130, 0, 98, 320);
        ui->treeWidget->setGeometry(228, 0, 302, 320);
    } else if (bFirstVisible) {
        ui->OneLayerDirListWidget->setGeometry(0, 0, 130, 320);
        ui->treeWidget->setGeometry(130, 0, 400, 320);
    } else if (bSecondVisible) {
        ui->TwoLayerDirListWidget->setGeometry(0, 0, 130, 320);
        ui->treeWidget->setGeometry(130, 0, 432, 320);
    } else {
        ui->treeWidget->setGeometry(0, 0, 524, 320);
    }
}

void UploadDirDialog::on_ensureClicked() {
    const QListWidgetItem* first = ui->OneLayerDirListWidget->currentItem();
    const QListWidgetItem* second = ui->TwoLayerDirListWidget->currentItem();
    auto* folder = dynamic_cast<MyQTreeWidgetItem*>(ui->treeWidget->currentItem());
    // Without a folder that takes uploads the dialog stays open and nothing is emitted.
    if (!folder || folder->getCanUpload() != 1) return;
    QString uploadDir = QString::fromUtf8("素材库");
    if (first && !first->text().isEmpty()) uploadDir += QLatin1Char('/') + first->text();
    if (second && !second->text().isEmpty()) uploadDir += QLatin1Char('/') + second->text();
    // Tiles "A" and "B" with the full path "C/D" give "素材库/A/B/C/D"; a list without a current tile
    // adds no section.
    uploadDir += QLatin1Char('/') + AnsiToQString(folder->getFullPath());
    for (UploadListItemInfo& info : m_uploadItems) {
        info.yunUrl = folder->getYunPath();
        info.params = folder->getParams();
        info.pathId = folder->getPathId();
        info.uploadDir = uploadDir;
    }
    emit OnEnsureClicked(m_uploadItems);
    close();
}
