/*
 * Runs a panel with two tabs, local recordings and uploads, that share one bar of buttons. Clicks,
 * the menu and the event filter change the check state of rows, and that state decides which
 * buttons are enabled. The panel does not fill the local list itself: a refresh empties it and
 * emits RefreshListReAddLocalVideo for a receiver to add the rows again. A local file's path is
 * built from the folder given to SetVideoDir and the row's name, so the folder must be set first.
 * Upload reports come in as signals, which moves those of the upload thread to the GUI thread.
 */
#include "app/files/InfoListWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/files/FilesResources.h"
#include "app/files/MyUploadListWidgetItem.h"
#include "app/files/OutputDilaog.h"
#include "app/files/Ui_InfoListWidget.h"
#include "app/files/UploadDirDialog.h"
#include "app/files/YunUploadMgr.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/files/DeleteTipDialog.h"
#include "app/widgets/MyLineEdit.h"
#include "app/widgets/MyPushButton.h"
#include "app/widgets/TranslucentFrame.h"

namespace {

// Set by the constructor and cleared by the destructor, so users such as DeleteTipDialog must
// expect null. If two panels exist, the one created last is found.
InfoListWidget* g_pInfoListWidget = nullptr;

const char kListSheet[] =
    "QListWidget{background:transparent;color:rgb(204, 204, 204);border:none;outline:none;}"
    "QListWidget::item:hover{background:rgb(82, 100, 108);}"
    "QListWidget::item:selected{background:rgb(82, 100, 108);color:rgb(204, 204, 204);}"
    "QListWidget::indicator{width:16px;height:16px;}"
    "QListWidget::indicator:unchecked{image:url(:/info_widget/images/icon_select.png);}"
    "QListWidget::indicator:checked{image:url(:/info_widget/images/icon_select_on.png);}"
    "QScrollBar:vertical{width:8px;background:#383838;border:none;margin:0px;}"
    "QScrollBar::handle:vertical{background:#464646;border-radius:3px;min-height:20px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;border:none;background:none;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}";

const char kMenuSheet[] =
    "QMenu{background-color:#333333;border:1px solid #575757;border-radius:4px;color:#ffffff;"
    "font-size:14px;font-family:\"Microsoft YaHei\";}"
    "QMenu::item{height:30px;width:126px;padding-left:10px;background:transparent;}"
    "QMenu::item:selected{background-color:#0091ff;}"
    "QMenu::item:disabled{color:#777777;}";

const char kUploadEnabledSheet[] =
    "#uploadButton{border-image: url(:/info_widget/images/list_icon_upload.png);}"
    "#uploadButton:hover{border-image: url(:/info_widget/images/list_icon_upload_sel.png);}"
    "#uploadButton:pressed{border-image: url(:/info_widget/images/list_icon_upload_sel.png);}";
// Has no hover or pressed rule, so a disabled button keeps one picture under the mouse.
const char kUploadDisabledSheet[] = "#uploadButton{border-image: url(:/info_widget/images/list_icon_upload_disble.png);}";
const char kDeleteEnabledSheet[] =
    "#allDeleteButton{border-image: url(:/info_widget/images/list_icon_colse.png);}"
    "#allDeleteButton:hover{border-image: url(:/info_widget/images/list_icon_colse_sel.png);}"
    "#allDeleteButton:pressed{border-image: url(:/info_widget/images/list_icon_colse_sel.png);}";
const char kDeleteDisabledSheet[] =
    "#allDeleteButton{border-image: url(:/info_widget/images/list_icon_colse_disable.png);}";

// Gives null for a null item as well as for an item of another class, so callers need a single
// check.
MyQListWidgetItem* AsRow(QListWidgetItem* item) { return dynamic_cast<MyQListWidgetItem*>(item); }

}  // namespace

InfoListWidget* InfoListWidget::GetInstance() { return g_pInfoListWidget; }

InfoListWidget::InfoListWidget(QWidget* mainWindow, IMaskPort* mask)
    : QWidget(mainWindow), ui_(new Ui_InfoListWidget), mask_(mask) {
    // Comes before setupUi, so that the pictures are registered by the time the form and its style
    // sheets ask for them.
    InitFilesResources();
    ui_->setupUi(this);
    g_pInfoListWidget = this;
    YunUploadMgr::GetInstance()->SetSink(static_cast<IYunUploadFileMgrSink*>(this));

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    auto* shadow = new QGraphicsDropShadowEffect(ui_->shadowWidget);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 102));
    shadow->setBlurRadius(50);
    ui_->shadowWidget->setGraphicsEffect(shadow);
    UseTranslucentFrame(this, ui_->shadowWidget, 5);

    InitRightMenu();
    // No row exists yet, so nothing is checked and there is nothing for the bar buttons to act on.
    SetActionButtonsEnabled(false);
    ui_->clipButton->setEnabled(false);

    ui_->AllChooseLabel->installEventFilter(this);
    ui_->MyFilesListWidget->installEventFilter(this);
    // Mouse and context-menu events of a list reach its viewport.
    ui_->MyFilesListWidget->viewport()->installEventFilter(this);
    // The three labels let mouse events through to the widgets beneath them, so they cannot
    // swallow a click meant for a tab button.
    ui_->tabLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui_->tabLabel2->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui_->tabLineLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(ui_->tabWidget, &QTabWidget::currentChanged, this, &InfoListWidget::on_curentChanged,
            Qt::UniqueConnection);
    connect(ui_->MyFilesListWidget, &QListWidget::itemDoubleClicked, this, &InfoListWidget::on_itemDoubleClicked);
    connect(ui_->MyFilesListWidget, &QListWidget::itemClicked, this, &InfoListWidget::on_itemClicked);
    connect(ui_->UploadListWidget, &QListWidget::itemDoubleClicked, this,
            &InfoListWidget::on_itemUploadDoubleClicked);
    connect(ui_->UploadListWidget, &QListWidget::itemClicked, this, &InfoListWidget::on_itemClickedUpload);
    connect(ui_->openFolderButton, &QPushButton::clicked, this, &InfoListWidget::on_OpenFolder, Qt::UniqueConnection);
    connect(ui_->allDeleteButton, &QPushButton::clicked, this, &InfoListWidget::on_DeleteListItem,
            Qt::UniqueConnection);
    connect(ui_->refreshButton, &QPushButton::clicked, this, &InfoListWidget::on_RefreshList, Qt::UniqueConnection);
    connect(ui_->uploadButton, &QPushButton::clicked, this, &InfoListWidget::on_MultiVideoUpload,
            Qt::UniqueConnection);
    connect(ui_->clipButton, &QPushButton::clicked, this, &InfoListWidget::on_ClipBtnClicked, Qt::UniqueConnection);
    // Emitted on the upload thread too: those arrive queued.
    connect(this, &InfoListWidget::OnUploadState, this, &InfoListWidget::on_UploadStatus, Qt::UniqueConnection);
    connect(this, &InfoListWidget::OnUploadComplete, this, &InfoListWidget::on_UploadComplete, Qt::UniqueConnection);
    connect(this, &InfoListWidget::OnUploadProgress, this, &InfoListWidget::on_UploadProgress, Qt::UniqueConnection);
    connect(this, &InfoListWidget::OnFetchSaveVideoSucc, this, &InfoListWidget::on_FetchSaveVideoSucc,
            Qt::UniqueConnection);
    connect(this, &InfoListWidget::OnFetchSaveVideFail, this, &InfoListWidget::on_FetchSaveVideFail,
            Qt::UniqueConnection);
    if (mainWindow) {
        // The window is known here only as a QWidget, so the signal is named by text. The compiler
        // does not check that name: if InfoListRefresh is renamed, the connection fails at run
        // time with just a warning.
        connect(mainWindow, SIGNAL(InfoListRefresh()), this, SLOT(on_RefreshList()), Qt::UniqueConnection);
    }
    connect(ui_->tabButton, &QPushButton::clicked, this, &InfoListWidget::on_MyFileTabClicked, Qt::UniqueConnection);
    connect(ui_->tabButton2, &QPushButton::clicked, this, &InfoListWidget::on_UploadFileTabClicked,
            Qt::UniqueConnection);
}

InfoListWidget::~InfoListWidget() {
    // A panel created later may have taken the pointer over; it must not be cleared for that one.
    if (g_pInfoListWidget == this) g_pInfoListWidget = nullptr;
    // Released before the rows and the form go, so that the manager does not keep a pointer to a
    // panel being destroyed.
    YunUploadMgr::GetInstance()->ReleaseSink(static_cast<IYunUploadFileMgrSink*>(this));
    if (delete_tip_dialog_) delete_tip_dialog_->deleteLater();
    if (output_dialog_) output_dialog_->deleteLater();
    if (upload_dir_dialog_) upload_dir_dialog_->deleteLater();
    // The rows are QObjects of their own; the lists delete them as items.
    ui_->MyFilesListWidget->clear();
    ui_->UploadListWidget->clear();
    delete ui_;
}

// Styles both lists as well as building the menu, so the constructor must call it after setupUi.
// Of the actions only the clip one is kept in a member, because ShowLocalContextMenu enables it
// according to the row.
void InfoListWidget::InitRightMenu() {
    for (QListWidget* list : {ui_->MyFilesListWidget, ui_->UploadListWidget}) {
        list->setStyleSheet(QString::fromLatin1(kListSheet));
        list->setFrameShape(QFrame::NoFrame);
        list->setFocusPolicy(Qt::NoFocus);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    right_menu_ = new QMenu(this);
    right_menu_->setWindowFlags(right_menu_->windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    // The sheet gives the menu rounded corners; without a translucent window the area outside them
    // would be painted as well.
    right_menu_->setAttribute(Qt::WA_TranslucentBackground);
    right_menu_->setStyleSheet(QString::fromLatin1(kMenuSheet));
    right_menu_->addAction(QString::fromUtf8("上传"), this, &InfoListWidget::on_UploadVideo);
    clip_action_ = right_menu_->addAction(QString::fromUtf8("剪辑"), this, &InfoListWidget::on_ClipVideo);
    right_menu_->addAction(QString::fromUtf8("预览"), this, &InfoListWidget::on_WatchVideo);
    right_menu_->addAction(QString::fromUtf8("删除"), this, &InfoListWidget::on_DeleteVideo);
    right_menu_->addAction(QString::fromUtf8("重命名"), this, &InfoListWidget::on_RenameVideo);
    right_menu_->addAction(QString::fromUtf8("打开文件夹"), this, &InfoListWidget::on_OpenFolderRightMenu);
}

void InfoListWidget::SetVideoDir(const QString& folder) { video_dir_ = folder; }

QListWidget* InfoListWidget::localList() const { return ui_->MyFilesListWidget; }

QListWidget* InfoListWidget::uploadList() const { return ui_->UploadListWidget; }

int InfoListWidget::LocalCount() const { return ui_->MyFilesListWidget->count(); }

MyQListWidgetItem* InfoListWidget::LocalItem(int row) const { return AsRow(ui_->MyFilesListWidget->item(row)); }

QString InfoListWidget::LocalPath(int row) const {
    const MyQListWidgetItem* item = LocalItem(row);
    return item ? LocalFile(item) : QString();
}

// Folder "D:/rec" and name "a" give "D:/rec/a.mp4". The name is read from the row at each call, so
// a path taken before a rename is out of date after it.
QString InfoListWidget::LocalFile(const MyQListWidgetItem* row) const {
    return video_dir_ + QLatin1Char('/') + row->GetVideoName() + QStringLiteral(".mp4");
}

MyQListWidgetItem* InfoListWidget::CurrentLocalItem() const { return AsRow(ui_->MyFilesListWidget->currentItem()); }

void InfoListWidget::AddLocalVideoItem(QString path, QString durationText, QString sizeText, int64_t size) {
    // Created without a parent list, so that insertItem alone decides its place; an item
    // constructed with a list is appended at its end.
    auto* row = new MyQListWidgetItem(nullptr, 0);
    // The row goes in at the top and before InitItem, which sets it up inside the list. Rows must
    // therefore be added from oldest to newest for SelectNewestItem to find the newest at row 0.
    ui_->MyFilesListWidget->insertItem(0, row);
    row->InitItem(ui_->MyFilesListWidget, path, durationText, sizeText, size);
}

void InfoListWidget::ClearLocalList() {
    // Points to the widget of a row about to be deleted, so it is dropped first;
    // EndRenameInProgress would otherwise follow a dangling pointer.
    editing_row_widget_ = nullptr;
    while (ui_->MyFilesListWidget->count() > 0) delete ui_->MyFilesListWidget->takeItem(0);
}

// Reloads whatever the recorder's state is, unlike on_RefreshList. The buttons are disabled
// because the checks disappear with the rows.
void InfoListWidget::ReloadLocalVideos() {
    ClearLocalList();
    SetDeleteButtonEnabled(false);
    SetActionButtonsEnabled(false);
    emit RefreshListReAddLocalVideo();
}

void InfoListWidget::on_RefreshList() {
    // Any state other than 0 leaves the list as it is, and the request is dropped, not postponed.
    if (CMp4RecordMgr::Instance()->GetRecordState() != 0) return;
    ClearLocalList();
    SetDeleteButtonEnabled(false);
    SetActionButtonsEnabled(false);
    ui_->clipButton->setEnabled(false);
    emit RefreshListReAddLocalVideo();
}

// ---- bar buttons and checks ----

void InfoListWidget::SetDeleteButtonEnabled(bool enabled) {
    // State and sheet have to change together, since the pictures come from the sheet and would
    // not follow setEnabled.
    ui_->allDeleteButton->setEnabled(enabled);
    ui_->allDeleteButton->setStyleSheet(QString::fromLatin1(enabled ? kDeleteEnabledSheet : kDeleteDisabledSheet));
}

bool InfoListWidget::IsDeleteButtonEnabled() const { return ui_->allDeleteButton->isEnabled(); }

// Covers delete and upload, which need at least one checked row. The clip button has a rule of its
// own in UpdateClipButton.
void InfoListWidget::SetActionButtonsEnabled(bool enabled) {
    SetDeleteButtonEnabled(enabled);
    ui_->uploadButton->setEnabled(enabled);
    ui_->uploadButton->setStyleSheet(QString::fromLatin1(enabled ? kUploadEnabledSheet : kUploadDisabledSheet));
}

// Returns the rows in list order. The pointers belong to the list and are valid only until it is
// cleared or the rows are removed.
std::vector<MyQListWidgetItem*> InfoListWidget::CheckedLocalItems() const {
    std::vector<MyQListWidgetItem*> checked;
    for (int i = 0; i < ui_->MyFilesListWidget->count(); ++i) {
        MyQListWidgetItem* row = LocalItem(i);
        if (row && row->GetCheckState() == Qt::Checked) checked.push_back(row);
    }
    return checked;
}

bool InfoListWidget::HasCheckedLocalItem() const { return !CheckedLocalItems().empty(); }

void InfoListWidget::UpdateLocalActionButtons() { SetActionButtonsEnabled(HasCheckedLocalItem()); }

void InfoListWidget::UpdateUploadActionButtons() { SetActionButtonsEnabled(HasCheckedUploadItem()); }

// One checked row is enough to enable the buttons, but after an uncheck the others must be looked
// at, since some may still be checked. A partly checked state leaves both buttons alone.
void InfoListWidget::OnLocalItemCheckChanged(int state) {
    if (state == Qt::Unchecked) {
        UpdateLocalActionButtons();
    } else if (state == Qt::Checked) {
        SetActionButtonsEnabled(true);
    }
    UpdateClipButton();
}

// Enables clipping only when exactly one row is checked and isAbleToClip accepts its file. With
// rows 2 and 5 checked, row 2 sets the result and row 5 turns it off and ends the search. The path
// of the first checked row stays in clip_video_path_, which has a meaning only while the button is
// enabled.
void InfoListWidget::UpdateClipButton() {
    bool enabled = false;
    bool found = false;
    for (int i = 0; i < ui_->MyFilesListWidget->count(); ++i) {
        const MyQListWidgetItem* row = LocalItem(i);
        if (!row || row->GetCheckState() != Qt::Checked) continue;
        if (found) {
            enabled = false;
            break;
        }
        found = true;
        clip_video_path_ = LocalFile(row);
        enabled = isAbleToClip(clip_video_path_);
    }
    ui_->clipButton->setEnabled(enabled);
}

// Finds the button by object names, first its holder and then the button, so both names must agree
// with those the row gives its widgets. A row without a widget yields null.
QWidget* InfoListWidget::FindItemUploadButton(QListWidgetItem* item) const {
    QWidget* row = ui_->MyFilesListWidget->itemWidget(item);
    QWidget* holder = row ? row->findChild<QWidget*>(QStringLiteral("MyPushButtonWidget")) : nullptr;
    return holder ? holder->findChild<MyPushButton*>(QStringLiteral("MyPushButton")) : nullptr;
}

void InfoListWidget::UpdateUploadButtonsVisible() {
    const size_t checked = CheckedLocalItems().size();
    for (int i = 0; i < ui_->MyFilesListWidget->count(); ++i) {
        MyQListWidgetItem* row = LocalItem(i);
        QWidget* button = row ? FindItemUploadButton(row) : nullptr;
        if (!button) continue;
        // Once two or more rows are checked, the checked ones lose their own upload button. With A
        // and B checked, C keeps its button; with only A checked, all three show theirs.
        button->setVisible(checked < 2 || row->GetCheckState() != Qt::Checked);
    }
}

void InfoListWidget::EndRenameInProgress() {
    if (!editing_row_widget_) return;
    auto* edit = editing_row_widget_->findChild<MyLineEdit*>(QStringLiteral("videoNameEdit"));
    // A disabled edit means that no rename is going on in that row.
    if (!edit || !edit->isEnabled()) return;
    // Taking the focus away is enough here, as the row ends its rename on the loss of focus.
    if (edit->hasFocus()) {
        edit->clearFocus();
        return;
    }
    // Without the focus (the panel is not the active window) no focus loss
    // would come; the row ends the rename itself.
    for (int i = 0; i < ui_->MyFilesListWidget->count(); ++i) {
        MyQListWidgetItem* row = LocalItem(i);
        if (row && ui_->MyFilesListWidget->itemWidget(row) == editing_row_widget_) {
            row->FinishRenameOnDoubleClick(ui_->MyFilesListWidget);
            return;
        }
    }
}

// Clears the checks only when all rows have one, otherwise checks all. With two of three rows
// checked, the first call checks the third and the next one clears all three.
void InfoListWidget::ToggleAllChecked(QListWidget* list) {
    if (list->count() == 0) return;
    const bool isLocal = list == ui_->MyFilesListWidget;
    auto stateOf = [&](int i) {
        // An item that is not a row of the expected class counts as unchecked, so its presence
        // makes the target "checked".
        if (isLocal) return AsRow(list->item(i)) ? AsRow(list->item(i))->GetCheckState() : 0;
        return UploadItem(i) ? UploadItem(i)->GetCheckState() : 0;
    };
    bool allChecked = true;
    for (int i = 0; i < list->count(); ++i) {
        if (stateOf(i) != Qt::Checked) {
            allChecked = false;
            break;
        }
    }
    const int target = allChecked ? Qt::Unchecked : Qt::Checked;
    for (int i = 0; i < list->count(); ++i) {
        if (isLocal) {
            if (MyQListWidgetItem* row = AsRow(list->item(i))) row->SetCheckState(list, target);
            UpdateUploadButtonsVisible();
        } else if (MyUploadListWidgetItem* row = UploadItem(i)) {
            row->SetCheckState(list, target);
        }
    }
}

void InfoListWidget::OnAllChooseClicked() {
    ToggleAllChecked(ui_->tabWidget->currentIndex() == 0 ? ui_->MyFilesListWidget : ui_->UploadListWidget);
}

// Toggles the top row and unchecks the others, so that at most one row is checked afterwards: the
// top one if it was not checked before, otherwise none.
void InfoListWidget::SelectNewestItem() {
    QListWidget* list = ui_->MyFilesListWidget;
    if (MyQListWidgetItem* top = LocalItem(0)) {
        if (top->GetCheckState() != Qt::Checked) {
            top->SetCheckState(list, Qt::Checked);
            SetActionButtonsEnabled(true);
        } else {
            top->SetCheckState(list, Qt::Unchecked);
            top->setSelected(false);
        }
        for (int i = 1; i < list->count(); ++i) {
            MyQListWidgetItem* row = LocalItem(i);
            if (row && row->GetCheckState() == Qt::Checked) {
                row->SetCheckState(list, Qt::Unchecked);
                row->setSelected(false);
            }
        }
        // Looks at the rows again, because the top one may just have been unchecked and the
        // buttons then have nothing to act on.
        UpdateLocalActionButtons();
        UpdateUploadButtonsVisible();
    }
    list->scrollToTop();
}

// ---- clicks, tabs and the menu ----

void InfoListWidget::on_itemClicked(QListWidgetItem* item) {
    MyQListWidgetItem* row = AsRow(item);
    if (!row) return;
    if (row->GetCheckState() != Qt::Checked) {
        row->SetCheckState(ui_->MyFilesListWidget, Qt::Checked);
        SetActionButtonsEnabled(true);
    } else {
        row->SetCheckState(ui_->MyFilesListWidget, Qt::Unchecked);
        UpdateLocalActionButtons();
        // The click has selected the row already; this removes the highlight so that it matches
        // the cleared check.
        row->setSelected(false);
    }
    UpdateUploadButtonsVisible();
}

void InfoListWidget::on_itemDoubleClicked(QListWidgetItem* item) {
    MyQListWidgetItem* row = AsRow(item);
    if (!row) return;
    // Comes before LocalFile, so that the path is built from the name the row has once the rename
    // is over.
    row->FinishRenameOnDoubleClick(ui_->MyFilesListWidget);
    Play(LocalFile(row), row, false);
}

void InfoListWidget::on_WatchVideo() {
    if (MyQListWidgetItem* row = CurrentLocalItem()) Play(LocalFile(row), row, false);
}

void InfoListWidget::on_curentChanged(int index) {
    // When the tab widget sent the signal, the index is already current and nothing is emitted
    // again, so the slot does not recurse.
    ui_->tabWidget->setCurrentIndex(index);
    const bool local = index == 0;
    ui_->refreshButton->setVisible(local);
    ui_->openFolderButton->setVisible(local);
    ui_->uploadButton->setVisible(local);
    ui_->clipButton->setVisible(local);
    ui_->tabLabel->setStyleSheet(local ? Ui_InfoListWidget::CurrentTabSheet() : Ui_InfoListWidget::OtherTabSheet());
    ui_->tabLabel2->setStyleSheet(local ? Ui_InfoListWidget::OtherTabSheet() : Ui_InfoListWidget::CurrentTabSheet());
    ui_->tabLineLabel->move(local ? QPoint(189, 34) : QPoint(275, 34));
    // On the upload tab the other bar buttons are hidden and the delete button moves left.
    ui_->allDeleteButton->move(local ? QPoint(126, 10) : QPoint(48, 10));
    // Both tabs share the delete button, so its state must be worked out again from the checks of
    // the tab now shown.
    if (local) {
        UpdateLocalActionButtons();
    } else {
        UpdateUploadActionButtons();
    }
}

void InfoListWidget::on_MyFileTabClicked() {
    // Changing the index emits currentChanged, and on_curentChanged then does the rest.
    if (ui_->tabWidget->currentIndex() != 0) ui_->tabWidget->setCurrentIndex(0);
}

void InfoListWidget::on_UploadFileTabClicked() {
    if (ui_->tabWidget->currentIndex() != 1) ui_->tabWidget->setCurrentIndex(1);
}

// Sees only the objects the constructor installed it on. Returning true ends the event there, so
// the list does not handle a context menu request a second time.
bool InfoListWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->AllChooseLabel && event->type() == QEvent::MouseButtonPress) {
        OnAllChooseClicked();
        return true;
    }
    if ((watched == ui_->MyFilesListWidget || watched == ui_->MyFilesListWidget->viewport()) &&
        event->type() == QEvent::ContextMenu) {
        ShowLocalContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void InfoListWidget::ShowLocalContextMenu(const QPoint& globalPos) {
    // May be null when the list has no current row; the menu still opens then, with the clip
    // action disabled.
    MyQListWidgetItem* row = CurrentLocalItem();
    if (row && row->GetCheckState() != Qt::Checked) {
        row->SetCheckState(ui_->MyFilesListWidget, Qt::Checked);
        SetActionButtonsEnabled(true);
    }
    UpdateUploadButtonsVisible();
    clip_action_->setEnabled(row && isAbleToClip(LocalFile(row)));
    // Returns at once, unlike exec(), so the row's check and the clip action must be brought up to
    // date before this call.
    right_menu_->popup(globalPos);
}

void InfoListWidget::ScrollByWheel(QWheelEvent* event) {
    // The list's geometry is relative to its parent, so it is shifted to panel coordinates: with a
    // panel 420 wide and a shadowWidget of 400, by 10 to the right, and by 35 down. The local
    // list's rectangle serves for both tabs.
    const QRect area =
        ui_->MyFilesListWidget->geometry().translated((width() - ui_->shadowWidget->width()) / 2, 35);
    if (!area.contains(mapFromGlobal(QCursor::pos()))) {
        // Outside the list area the event is left for the parent to handle.
        event->ignore();
        return;
    }
    // One wheel notch is 120, which gives 3.6 and is cut to 3. Turning the wheel up is positive,
    // hence the subtraction below, which moves the bar towards the top.
    const int step = static_cast<int>(event->angleDelta().y() * 0.03);
    if (event->angleDelta().y() != 0) {
        QListWidget* list = ui_->tabWidget->currentIndex() == 0 ? ui_->MyFilesListWidget : ui_->UploadListWidget;
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(bar->value() - step);
    }
    event->accept();
}

// ---- tips and dialogs ----

void InfoListWidget::ShowDeleteTipDialog(int kind, bool cancelVisible, int count) {
    // Created at the first tip and reused, so its buttons and text must be set anew for each tip
    // before it is shown. show() does not wait for an answer: the action runs later, from
    // on_Ensure.
    if (!delete_tip_dialog_) delete_tip_dialog_ = new DeleteTipDialog(this);
    delete_tip_dialog_->setCancelVisible(cancelVisible);
    delete_tip_dialog_->setTipType(kind, count);
    delete_tip_dialog_->show();
}

void InfoListWidget::ShowUploadDirPath(const QString& folderText) {
    // Also created once and kept; title and path are set at each call, so nothing remains from the
    // last use.
    if (!output_dialog_) output_dialog_ = new OutputDilaog(this, mask_);
    output_dialog_->setTitle(QString::fromUtf8("上传目录"));
    output_dialog_->setPath(folderText);
    output_dialog_->show();
}
