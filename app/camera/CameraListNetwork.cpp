// The network tab of the camera panel: the stored network cameras as rows,
// their previews (at most four opened through the switch), the state or
// resolution column of the selected camera, and the add, edit and delete
// paths.

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraWidget.h"
#include "app/camera/IPCameraAddDialog.h"
#include "app/camera/IPCameraItem.h"
#include "app/camera/IPCameraTipDialogs.h"
#include "app/camera/Ui_CameraListWidget.h"
#include "app/core/Log.h"
#include "app/core/RtmpInfoJson.h"
#include "app/core/StringHelpers.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/ResolutionItem.h"
#include "app/widgets/RecordPort.h"

namespace {

constexpr int kOpenLimit = 4;

// Turns a user name or password that is not set into a null argument. The pointer refers to the
// string passed in, so that string must outlive the call using the pointer.
const char* NoneIfEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

const char kEditMenuLook[] =
    "QMenu{color: #ffffff; background-color: #333333; border: 1px solid #575757; border-radius: 4px;"
    " font-size: 14px; font-family: \"Microsoft YaHei\";}"
    "QMenu::item{background-color: transparent; height: 30px; width: 126px; padding-left: 10px;}"
    "QMenu::item:selected{background-color: #0091ff;}"
    "QMenu::item:disabled{color: grey;}";

}  // namespace

// ---- set-up ----

void CameraListWidget::initDialog() {
    if (!m_limitTipDialog) m_limitTipDialog = new IPCameraLimitTipDialog(this);
    if (!m_deleteTipDialog) m_deleteTipDialog = new IPCameraDeleteTipDialog(this);
}

void CameraListWidget::initIPControl() {
    if (!m_addDialog) m_addDialog = new IPCameraAddDialog(this, m_record);
    m_editMenu = new QMenu(this);
    m_editMenu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    m_editMenu->setAttribute(Qt::WA_TranslucentBackground);
    m_editMenu->setStyleSheet(QString::fromLatin1(kEditMenuLook));
    QAction* edit = m_editMenu->addAction(QString::fromUtf8("编辑"));
    QAction* remove = m_editMenu->addAction(QString::fromUtf8("删除"));
    connect(edit, &QAction::triggered, this, [this] {
        // The menu is shared by all rows; showEditMenu records the row it was opened for in
        // m_editItem, and both actions depend on that.
        if (!m_editItem) return;
        const std::string uid = m_editItem->getUid();
        auto it = std::find_if(m_ipCameraInfos.begin(), m_ipCameraInfos.end(),
                               [&](const IPCameraInfo& info) { return info.uid == uid; });
        if (it == m_ipCameraInfos.end()) {
            LogError("lumo - CameraListWidget::initControl() m_editMenu->addAction not find camera uid=%s",
                     uid.c_str());
            return;
        }
        // Taken as a copy because exec() runs its own event loop, in which a save can reload
        // m_ipCameraInfos and leave the iterator dangling.
        const IPCameraInfo info = *it;
        centre(m_addDialog);
        showMask();
        m_addDialog->InitCameraInfo(info.displayName, m_editItem, info.url, info.userName, info.password,
                                    info.useVioce, info.useTCP);
        m_addDialog->exec();
    });
    connect(remove, &QAction::triggered, this, [this] {
        centre(m_deleteTipDialog);
        m_deleteTipDialog->exec();
    });
    m_ipResolutions.clear();
    m_ipResolutions.emplace_back(192, 144);
    // Adds 320x240, 480x360 and 640x480, which makes six sizes in ascending order together with
    // the fixed ones around the loop.
    for (int i = 0; i < 3; ++i) m_ipResolutions.emplace_back(320 + 160 * i, 240 + 120 * i);
    m_ipResolutions.emplace_back(1280, 720);
    m_ipResolutions.emplace_back(1920, 1080);
}

void CameraListWidget::loadIPCameras() {
    m_ipCameraInfos = RtmpInfoJson::Instance().ReadRtmpMsg();
    if (m_ipCameraInfos.empty()) ui->IPListWidget->hide();
    // Rows are appended in the order of m_ipCameraInfos. switchIPCamera uses the row number as an
    // index into that vector, so both must keep the same order.
    for (const IPCameraInfo& info : m_ipCameraInfos) addIPRow(info);
}

// Replaces the whole vector, so iterators and references into m_ipCameraInfos are invalid after
// this call.
void CameraListWidget::reloadIPCameraInfos() { m_ipCameraInfos = RtmpInfoJson::Instance().ReadRtmpMsg(); }

IPCameraItem* CameraListWidget::addIPRow(const IPCameraInfo& info) {
    auto* item = new IPCameraItem(nullptr, 0);
    ui->IPCamListWidget->addItem(item);
    // The display name is stored in the ANSI encoding and converted only for showing; the uid set
    // next is what the other methods look rows up by.
    item->initItemWidget(ui->IPCamListWidget, AnsiToQString(info.displayName));
    item->setUid(info.uid);
    return item;
}

IPCameraItem* CameraListWidget::ipItem(int row) const {
    return dynamic_cast<IPCameraItem*>(ui->IPCamListWidget->item(row));
}

bool CameraListWidget::isIPRowSelected(IPCameraItem* row) const { return row && row->isSelected(); }

template <typename Change>
void CameraListWidget::QuietSelection(Change change) {
    // itemSelectionChanged is emitted during the change itself, so cutting the connection around
    // it keeps the handler out. Callers therefore set m_curIPIndex themselves. Calls must not be
    // nested: the inner one would reconnect while the outer change is still running, and the outer
    // one would then add a second connection.
    disconnect(ui->IPCamListWidget, &QListWidget::itemSelectionChanged, this,
               &CameraListWidget::onIPCameraSelectChanged);
    change();
    connect(ui->IPCamListWidget, &QListWidget::itemSelectionChanged, this, &CameraListWidget::onIPCameraSelectChanged);
}

void CameraListWidget::centre(QWidget* dialog) {
    const QRect frame = frameGeometry();
    // For a panel 800 wide and a dialog 300 wide the offset is 250; a dialog larger than the panel
    // gets a negative offset and stays centred.
    dialog->move(frame.x() + (frame.width() - dialog->width()) / 2, frame.y() + (frame.height() - dialog->height()) / 2);
}

std::string CameraListWidget::makeDefaultCameraName() const {
    const std::string base = QStringToAnsi(QString::fromUtf8("默认摄像头"));
    // Tries the numbers from 1 upwards and takes the first free one: with 1 and 3 in use the
    // result ends in 2. The comparison is made on the ANSI form, as that is how displayName is
    // stored.
    for (int n = 1;; ++n) {
        const std::string name = base + std::to_string(n);
        const bool used = std::any_of(m_ipCameraInfos.begin(), m_ipCameraInfos.end(),
                                      [&](const IPCameraInfo& info) { return info.displayName == name; });
        if (!used) return name;
    }
}

// ---- the camera button ----

void CameraListWidget::cameraButtonOn() {
    if (m_record && !m_record->IsCameraOpened()) m_record->SetCameraButtonState(true);
}

void CameraListWidget::cameraButtonOff() {
    CameraWidget* local = GetCameraWidget();
    // The button goes off only when neither a network preview nor the local one is visible, so a
    // preview being closed must be out of the list before this runs. hasVisibleIPCamera takes the
    // preview mutex, which the caller must not hold already.
    if (!hasVisibleIPCamera() && !(local && local->isVisible()) && m_record && m_record->IsCameraOpened())
        m_record->SetCameraButtonState(false);
}

// ---- right-hand column ----

namespace {

void PlaceText(QLabel* label, int x, const char* text) {
    label->setText(QString::fromUtf8(text));
    label->move(x, 90);
    // The width is measured after the text is set and never falls below 98, so longer messages are
    // not cut off.
    label->resize(std::max(98, label->sizeHint().width()), 18);
    label->show();
}

}  // namespace

void CameraListWidget::hideIPState() {
    ui->IPStateLabel->stopAnimation();
    ui->IPStateLabel->hide();
    ui->IPEmptyLabel->hide();
}

void CameraListWidget::showIPSelectTip() {
    ui->IPStateLabel->stopAnimation();
    ui->IPStateLabel->hide();
    PlaceText(ui->IPEmptyLabel, 401, "请先选择摄像头");
}

void CameraListWidget::showIPOpenTip() {
    ui->IPStateLabel->stopAnimation();
    ui->IPStateLabel->hide();
    PlaceText(ui->IPEmptyLabel, 401, "请先开启摄像头");
}

void CameraListWidget::showIPLoading() {
    ui->IPStateLabel->setStyleSheet(QStringLiteral("border-image: url(:/camera/images/load16gray1.png);"));
    ui->IPStateLabel->move(392, 92);
    ui->IPStateLabel->show();
    ui->IPStateLabel->startGray16Animation();
    // The text starts at 411 instead of the 401 used by the plain tips, leaving room for the icon
    // placed at 392.
    PlaceText(ui->IPEmptyLabel, 411, "摄像头开启中...");
}

void CameraListWidget::showIPOpenFailed() { showIPError("摄像头开启失败"); }

void CameraListWidget::showIPLinkError() { showIPError("摄像头链接错误"); }

void CameraListWidget::showIPError(const char* text) {
    // The same label serves the loading animation, so that is stopped before the error icon takes
    // its place.
    ui->IPStateLabel->stopAnimation();
    ui->IPStateLabel->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_error.png);"));
    ui->IPStateLabel->move(392, 92);
    ui->IPStateLabel->show();
    PlaceText(ui->IPEmptyLabel, 411, text);
}

void CameraListWidget::resetIPResArea() {
    showIPOpenTip();
    clearIPResList();
}

void CameraListWidget::clearIPResList() {
    QListWidget* list = ui->IPResListWidget;
    // The resolution handler passes a size on to the selected camera's preview, so emptying the
    // list is done inside Quietly.
    Quietly(list, &CameraListWidget::on_IPResolutionCurChanged, [list] {
        for (int i = list->count(); i > 0; --i) delete list->takeItem(0);
    });
}

void CameraListWidget::fillIPResList() {
    QListWidget* list = ui->IPResListWidget;
    Quietly(list, &CameraListWidget::on_IPResolutionCurChanged, [&] {
        for (const auto& r : m_ipResolutions) {
            auto* item = new ResolutionItem(nullptr, 0);
            list->addItem(item);
            item->initItem(list, QSize(r.first, r.second));
        }
    });
}

void CameraListWidget::setIPCurRes(int width, int height) {
    // Marks the size that a preview reports without sending it back to that preview. A size that
    // is not in the list leaves the marking as it is.
    QListWidget* list = ui->IPResListWidget;
    for (int i = 0; i < list->count(); ++i) {
        auto* item = dynamic_cast<ResolutionItem*>(list->item(i));
        if (!item || item->getResolution() != QSize(width, height)) continue;
        // The row can be current without its check mark, so the mark is set again before leaving.
        if (item == list->currentItem()) {
            item->setChecked(true);
            return;
        }
        Quietly(list, &CameraListWidget::on_IPResolutionCurChanged, [&] {
            // Has to come before setCurrentItem, or currentItem() would already be the new row.
            if (auto* old = dynamic_cast<ResolutionItem*>(list->currentItem())) old->setChecked(false);
            list->setCurrentItem(item);
            item->setSelected(true);
            item->setChecked(true);
        });
        return;
    }
}

// ---- previews ----

IPCameraWidget* CameraListWidget::findIPPreview(const std::string& uid) {
    // Takes no lock itself: callers hold m_ipSound->mutex, and locking that mutex a second time on
    // the same thread would hang. The list is shared with the recording's sound thread.
    for (IPCameraWidget* preview : m_ipSound->previews) {
        if (preview && preview->GetCameraUid() == uid) return preview;
    }
    return nullptr;
}

void CameraListWidget::closeIPCamera(const std::string& uid) {
    IPCameraWidget* preview = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_ipSound->mutex);
        for (int i = 0; i < m_ipSound->previews.size(); ++i) {
            if (m_ipSound->previews[i] && m_ipSound->previews[i]->GetCameraUid() == uid) {
                // Once taken out under the lock, the preview can no longer be found by uid, and it
                // stops counting as visible in hasVisibleIPCamera.
                preview = m_ipSound->previews.takeAt(i);
                break;
            }
        }
    }
    // Closing a uid that has no preview in the list does nothing.
    if (!preview) return;
    // Outside the lock: the recording's sound thread never waits for a camera.
    preview->ReleaseLater();
}

bool CameraListWidget::hasVisibleIPCamera() {
    std::lock_guard<std::mutex> lock(m_ipSound->mutex);
    return std::any_of(m_ipSound->previews.begin(), m_ipSound->previews.end(),
                       [](IPCameraWidget* w) { return w && w->isVisible(); });
}

int CameraListWidget::getIPCameraState(const std::string& uid) {
    std::lock_guard<std::mutex> lock(m_ipSound->mutex);
    IPCameraWidget* preview = findIPPreview(uid);
    // -1 stands for no preview and lies outside the states 0 to 3 that onIPCameraSelectChanged
    // tells apart.
    return preview ? preview->GetCameraState() : -1;
}

// ---- opening, closing, selection ----

void CameraListWidget::switchIPCamera(IPCameraItem* row) {
    if (!row) return;
    // A row that is on takes the closing path. closeIPCamera comes first so that cameraButtonOff
    // no longer sees this preview, and the right-hand column is reset only if it was showing this
    // row.
    if (row->isSwitchOn()) {
        closeIPCamera(row->getUid());
        row->setSwitchState(false);
        if (isIPRowSelected(row)) resetIPResArea();
        cameraButtonOff();
        return;
    }
    QListWidget* list = ui->IPCamListWidget;
    // The row being opened is still off and so not counted: with three rows on it may open, with
    // four the tip appears and its switch stays off.
    int open = 0;
    for (int i = 0; i < list->count(); ++i) {
        if (IPCameraItem* item = ipItem(i)) open += item->isSwitchOn() ? 1 : 0;
    }
    const int r = list->row(row);
    if (open >= kOpenLimit) {
        centre(m_limitTipDialog);
        m_limitTipDialog->exec();
        return;
    }
    // The row number is about to index m_ipCameraInfos, so a row that is not in the list (-1) or
    // has no record is refused before anything is changed.
    if (r < 0 || r >= static_cast<int>(m_ipCameraInfos.size())) {
        LogError("lumo - %s() no camera info for row %d", LOG_FN, r);
        return;
    }
    row->setSwitchState(true);
    // Selected quietly because the switch is already on while the preview is not yet in the list;
    // the selection handler would look for it and log it as not found.
    QuietSelection([&] { list->setCurrentItem(row); });
    m_curIPIndex = r;

    const IPCameraInfo info = m_ipCameraInfos[r];
    clearIPResList();
    auto* preview = new IPCameraWidget(nullptr, m_record);
    preview->InitIPCamera(info.width, info.height);
    // The uid has to be set before the preview joins the list, since every lookup there compares
    // uids.
    preview->SetCameraUid(info.uid);
    preview->StartIPCamera(info.url, info.useVioce, info.useTCP, NoneIfEmpty(info.userName),
                           NoneIfEmpty(info.password));
    {
        std::lock_guard<std::mutex> lock(m_ipSound->mutex);
        m_ipSound->previews.append(preview);
    }
    // This display stands until the preview reports back through onOpenIPCameraSuccess,
    // onIPCameraFailed or onIPCameraBreak.
    showIPLoading();
}

void CameraListWidget::onIPCameraSelectChanged() {
    QListWidget* list = ui->IPCamListWidget;
    // Acts on the first selected row only. If the selection was cleared, the loop ends without
    // touching the column; deleteIPCameraFromTipWidget shows its own tip for that case.
    for (int i = 0; i < list->count(); ++i) {
        IPCameraItem* item = ipItem(i);
        if (!item || !item->isSelected()) continue;
        // Selecting the same row again keeps the column and its resolution list as they are.
        if (i == m_curIPIndex) return;
        m_curIPIndex = i;
        clearIPResList();
        if (!item->isSwitchOn()) {
            showIPOpenTip();
            return;
        }
        bool found = false;
        int state = -1;
        std::pair<int, int> need;
        {
            // State and size are copied under the lock and the widgets are updated after it, so
            // the sound thread waits no longer than the lookup takes.
            std::lock_guard<std::mutex> lock(m_ipSound->mutex);
            if (IPCameraWidget* preview = findIPPreview(item->getUid())) {
                found = true;
                state = preview->GetCameraState();
                need = preview->GetNeedWH();
            }
        }
        if (!found) {
            LogError("lumo - CameraListWidget::onIPCameraSelectChanged() not find camera uid=%s",
                     item->getUid().c_str());
            return;
        }
        switch (state) {
        // Only this state gets a resolution list. For the others the list stays empty, as it was
        // cleared above, and the label tells what is going on.
        case 1:
            hideIPState();
            fillIPResList();
            setIPCurRes(need.first, need.second);
            break;
        case 2: showIPOpenFailed(); break;
        case 3: showIPLinkError(); break;
        case 0: showIPLoading(); break;
        default: break;
        }
        return;
    }
}

void CameraListWidget::on_IPResolutionCurChanged(QListWidgetItem* current, QListWidgetItem* previous) {
    if (auto* item = dynamic_cast<ResolutionItem*>(current)) {
        item->setChecked(true);
        const QList<QListWidgetItem*> selected = ui->IPCamListWidget->selectedItems();
        // The size applies to the camera selected in the left-hand list; with none selected the
        // row is checked but no preview is told.
        auto* row = selected.isEmpty() ? nullptr : dynamic_cast<IPCameraItem*>(selected.first());
        if (row) {
            IPCameraWidget* preview;
            {
                std::lock_guard<std::mutex> lock(m_ipSound->mutex);
                preview = findIPPreview(row->getUid());
            }
            // Outside the lock: the preview restarts its camera. Previews are
            // deleted only on this thread, later.
            if (preview) {
                preview->checkMenuItemOnResChanged(item->getResolution().width(), item->getResolution().height());
            } else {
                LogError("lumo - CameraListWidget::on_IPResolutionCurChanged() not find camera uid=%s",
                         row->getUid().c_str());
            }
        }
    }
    if (auto* item = dynamic_cast<ResolutionItem*>(previous)) {
        // The previous row is touched only while the list holds its full set of six sizes. A list
        // being emptied or filled holds fewer, and its previous row may be about to go.
        if (ui->IPResListWidget->count() == static_cast<int>(m_ipResolutions.size())) item->setChecked(false);
    }
}

// ---- reports of the previews ----

void CameraListWidget::updateCameraResJson(const std::string& uid, int width, int height) {
    auto it = std::find_if(m_ipCameraInfos.begin(), m_ipCameraInfos.end(),
                           [&](const IPCameraInfo& info) { return info.uid == uid; });
    if (it == m_ipCameraInfos.end()) {
        LogError("lumo - CameraListWidget::updateCameraResJson() not find camera info uid=%s", uid.c_str());
        return;
    }
    // An unchanged size is not written, which spares the store a write and a reload each time a
    // camera reports the size it already has.
    if (it->width == width && it->height == height) return;
    // Works on a copy so that the entry in memory changes only through the reload after writing,
    // which keeps the vector equal to what the store returns.
    IPCameraInfo info = *it;
    info.width = width;
    info.height = height;
    RtmpInfoJson::Instance().WriteRtmpMsg(info);
    reloadIPCameraInfos();
}

void CameraListWidget::onIPCameraResChanged(const std::string& uid, std::pair<int, int> resolution) {
    QListWidget* list = ui->IPCamListWidget;
    for (int i = 0; i < list->count(); ++i) {
        IPCameraItem* item = ipItem(i);
        if (!item || item->getUid() != uid) continue;
        if (!item->isSwitchOn())
            LogError("lumo - CameraListWidget::onIPCameraResChanged() item not open uid=%s", uid.c_str());
        // The column belongs to the selected camera, so a report from another one must not move
        // the mark in it.
        if (!item->isSelected()) return;
        break;
    }
    setIPCurRes(resolution.first, resolution.second);
}

namespace {

// The row of uid in list, or null.
IPCameraItem* RowOf(QListWidget* list, const std::string& uid) {
    for (int i = 0; i < list->count(); ++i) {
        auto* item = dynamic_cast<IPCameraItem*>(list->item(i));
        if (item && item->getUid() == uid) return item;
    }
    return nullptr;
}

}  // namespace

IPCameraAddDialog* CameraListWidget::dialogOf(const std::string& uid) const {
    // Gives the add dialog only while it is visible and deals with this very camera, so reports
    // about other cameras do not change its state.
    return m_addDialog && m_addDialog->isVisible() && m_addDialog->GetCameraUid() == uid ? m_addDialog : nullptr;
}

void CameraListWidget::onOpenIPCameraSuccess(const std::string& uid, int width, int height) {
    cameraButtonOn();
    if (IPCameraItem* row = RowOf(ui->IPCamListWidget, uid)) {
        if (IPCameraAddDialog* dialog = dialogOf(uid)) dialog->OnCameraOpened();
        if (!row->isSwitchOn())
            LogError("lumo - CameraListWidget::onOpenIPCameraSuccess() item not open uid=%s", uid.c_str());
        // The button and the dialog are served for any camera; only the column below is reserved
        // for the selected one. A uid without a row goes on to the column as well.
        if (!row->isSelected()) return;
    }
    hideIPState();
    // Filled only when empty: after a break the list was cleared and is built again, while a
    // repeated report keeps the existing rows.
    if (ui->IPResListWidget->count() == 0) fillIPResList();
    setIPCurRes(width, height);
}

void CameraListWidget::onIPCameraFailed(const std::string& uid) {
    bool untrusted = false;
    {
        std::lock_guard<std::mutex> lock(m_ipSound->mutex);
        const IPCameraWidget* preview = findIPPreview(uid);
        // Has to be read before closeIPCamera below takes the preview out of the list, because the
        // message at the end depends on it.
        untrusted = preview && preview->PeerUntrusted();
    }
    if (IPCameraItem* row = RowOf(ui->IPCamListWidget, uid)) {
        if (IPCameraAddDialog* dialog = dialogOf(uid)) dialog->OnCameraFailed(untrusted);
        if (!row->isSwitchOn())
            LogError("lumo - CameraListWidget::onIPCameraFailed() item not open uid=%s", uid.c_str());
        // A failed opening ends the preview and turns the switch off, so the user has to switch
        // the row on again for another attempt.
        closeIPCamera(uid);
        row->setSwitchState(false);
        if (!row->isSelected()) return;
    }
    if (untrusted) showIPError("摄像头证书无效");
    else showIPOpenFailed();
}

void CameraListWidget::onIPCameraBreak(const std::string& uid) {
    if (IPCameraItem* row = RowOf(ui->IPCamListWidget, uid)) {
        if (IPCameraAddDialog* dialog = dialogOf(uid)) dialog->OnCameraFailed();
        if (!row->isSwitchOn())
            LogError("lumo - CameraListWidget::onIPCameraBreak() item not open uid=%s", uid.c_str());
        // Unlike a failed opening, a break keeps the preview and leaves the switch on, so a later
        // onOpenIPCameraSuccess can restore the column.
        if (!row->isSelected()) return;
    }
    showIPLinkError();
    clearIPResList();
}

void CameraListWidget::onIPCameraCloseFromWidget(const std::string& uid) {
    QListWidget* list = ui->IPCamListWidget;
    for (int i = 0; i < list->count(); ++i) {
        IPCameraItem* item = ipItem(i);
        if (!item || item->getUid() != uid) continue;
        // A closed row is left closed: switching it would open the camera
        // the user has just closed.
        if (!item->isSwitchOn()) {
            LogError("lumo - CameraListWidget::onIPCameraCloseFromWidget() item not open uid=%s", uid.c_str());
            continue;
        }
        // The row is known to be on here, so this call takes the closing path of switchIPCamera.
        switchIPCamera(item);
    }
    if (IPCameraAddDialog* dialog = dialogOf(uid)) dialog->OnCameraClosed();
}

// ---- the add dialog's calls ----

void CameraListWidget::onAddIPCamera() {
    centre(m_addDialog);
    showMask();
    // The null row stands for a camera that is not in the list yet. The connection fields start
    // empty, with useVioce off and useTCP on.
    m_addDialog->InitCameraInfo(makeDefaultCameraName(), nullptr, std::string(), std::string(), std::string(), false,
                                true);
    m_addDialog->exec();
}

// Saves the dialog's values under uid. A known uid is updated, and its running preview is
// restarted if the connection changed; an unknown uid without a row becomes a new camera with a
// new row. An unknown uid with a row is a mismatch that is logged and saves nothing.
void CameraListWidget::editIPCameraFromAddWidget(const std::string& uid, const std::string& url,
                                                 const std::string& userName, const std::string& password,
                                                 bool useVioce, bool useTCP, const std::string& displayName,
                                                 IPCameraItem* row) {
    auto it = std::find_if(m_ipCameraInfos.begin(), m_ipCameraInfos.end(),
                           [&](const IPCameraInfo& info) { return info.uid == uid; });
    if (it != m_ipCameraInfos.end()) {
        // A copy is needed because the reload below replaces the vector that the iterator points
        // into.
        const IPCameraInfo before = *it;
        // The display name is left out on purpose of this test: renaming a camera is saved but
        // does not interrupt its running preview.
        const bool connectionChanged = before.url != url || before.userName != userName ||
                                       before.password != password || before.useVioce != useVioce ||
                                       before.useTCP != useTCP;
        if (connectionChanged || before.displayName != displayName) {
            // Starting from the old record carries over the fields that the dialog does not pass,
            // such as the stored width and height.
            IPCameraInfo info = before;
            info.url = url;
            info.userName = userName;
            info.password = password;
            info.useVioce = useVioce;
            info.useTCP = useTCP;
            info.displayName = displayName;
            RtmpInfoJson::Instance().WriteRtmpMsg(info);
            reloadIPCameraInfos();
        }
        if (!row) return;
        row->setName(AnsiToQString(displayName));
        if (!row->isSwitchOn() || !connectionChanged) return;
        IPCameraWidget* preview;
        {
            std::lock_guard<std::mutex> lock(m_ipSound->mutex);
            preview = findIPPreview(uid);
        }
        if (!preview) return;
        // The same preview object is hidden and started again with the new values, so its uid and
        // its place in the list stay as they are.
        preview->hide();
        clearIPResList();
        preview->StartIPCamera(url, useVioce, useTCP, NoneIfEmpty(userName), NoneIfEmpty(password));
        showIPLoading();
        return;
    }
    if (row) {
        LogError("lumo - CameraListWidget::editIPCameraFromAddWidget() not find camera info uid=%s", uid.c_str());
        return;
    }
    IPCameraInfo info;
    info.uid = uid;
    info.url = url;
    info.userName = userName;
    info.password = password;
    info.useVioce = useVioce;
    info.useTCP = useTCP;
    info.displayName = displayName;
    // 640x480 is one of the sizes in m_ipResolutions, so setIPCurRes can find and mark it.
    info.width = 640;
    info.height = 480;
    RtmpInfoJson::Instance().WriteRtmpMsg(info);
    reloadIPCameraInfos();
    addIPRow(info);
    // loadIPCameras and the deletion hide this widget when no camera is stored, so the first one
    // added has to bring it back.
    if (ui->IPListWidget->isHidden()) ui->IPListWidget->show();
}

// Takes over a camera whose preview the dialog has already created. The switch is set directly,
// because going through switchIPCamera would create a second preview for the same uid. The new row
// is handed back through place when the caller gives one.
void CameraListWidget::addIPCameraFromAddWidget(const IPCameraInfo& info, IPCameraItem** place,
                                                IPCameraWidget* preview) {
    cameraButtonOn();
    RtmpInfoJson::Instance().WriteRtmpMsg(info);
    reloadIPCameraInfos();
    IPCameraItem* row = addIPRow(info);
    row->setSwitchState(true);
    if (place) *place = row;
    if (preview) {
        // From here on the preview is found by uid and closed through closeIPCamera like those
        // opened by the switch.
        std::lock_guard<std::mutex> lock(m_ipSound->mutex);
        m_ipSound->previews.append(preview);
    }
    if (ui->IPListWidget->isHidden()) ui->IPListWidget->show();
}

void CameraListWidget::closeIPCameraFromAddWidget(IPCameraItem* row) {
    if (row && row->isSwitchOn()) {
        closeIPCamera(row->getUid());
        row->setSwitchState(false);
        if (isIPRowSelected(row)) resetIPResArea();
        cameraButtonOff();
    }
    // The dialog is told even when the row is null or already off, so it can leave its opened
    // state in those cases too.
    if (m_addDialog && m_addDialog->isVisible()) m_addDialog->OnCameraClosed();
}

// ---- row menu and deletion ----

void CameraListWidget::showEditMenu(IPCameraItem* row, const QPoint& point) {
    // Must be set before the menu is used: the edit action and deleteIPCameraFromTipWidget take
    // their row from here.
    m_editItem = row;
    m_editMenu->move(point.x(), point.y() - 23);
    m_editMenu->show();
}

void CameraListWidget::deleteIPCameraFromTipWidget() {
    IPCameraItem* row = m_editItem;
    if (!row) return;
    // Copied first, since the uid is still needed for the store and the log after the row has been
    // changed.
    const std::string uid = row->getUid();
    if (row->isSwitchOn()) {
        closeIPCamera(uid);
        row->setSwitchState(false);
        cameraButtonOff();
    }
    QListWidget* list = ui->IPCamListWidget;
    if (row->isSelected()) {
        QuietSelection([&] {
            row->setSelected(false);
            // Resetting the index makes the next selection count as a change, even if the same row
            // number is picked again.
            m_curIPIndex = -1;
        });
        showIPSelectTip();
        clearIPResList();
        QuietSelection([&] { list->setCurrentRow(-1); });
    }
    // If the store refuses, the row stays in the list, already closed and deselected, and
    // m_editItem is kept so that the deletion can be tried again.
    if (!RtmpInfoJson::Instance().DeleteRtmpMsg(uid)) {
        LogError("lumo - CameraListWidget::deleteIPCameraFromTipWidget() DeleteRtmpMsg failed uid=%s", uid.c_str());
        return;
    }
    reloadIPCameraInfos();
    // The number is needed for takeItem and for the index correction after it: removing row 1
    // while row 3 is selected turns m_curIPIndex into 2, in step with the reloaded vector.
    const int r = list->row(row);
    list->removeItemWidget(row);
    QuietSelection([&] { list->takeItem(r); });
    // The selected row below the removed one moved up by one.
    if (m_curIPIndex > r) --m_curIPIndex;
    // takeItem ended the list's ownership, so the row is freed here; deleteLater puts that off
    // until control is back in the event loop.
    row->deleteLater();
    m_editItem = nullptr;
    if (m_ipCameraInfos.empty()) ui->IPListWidget->hide();
}
