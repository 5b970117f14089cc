#pragma once

// The camera side panel: a header with the tabs "本地摄像头" and "网络摄像头",
// the local tab with the cameras and the resolutions of the chosen one, and
// the network tab with the stored network cameras (RtmpInfo.json), at most
// four of them open as floating previews that the panel owns, and the state
// or resolutions of the selected one. The panel talks to no camera device:
// the floating local preview pushes names and resolutions in, the network
// previews report their states, and the panel reports the user's picks back.
// It also places the previews clear of each other, scrolls its lists by the
// wheel events the recording-area frame forwards, and keeps the network
// previews in the list whose sound mix it hands out as the recording
// engine's camera sound source (ipCameraSound).
//
// Threads: made and used on the GUI thread; only the sound mix is used on the
// sound and the recording manager's threads, under its lock, which guards the
// list of network previews. A preview leaves the list under the lock before it
// is stopped and deleted (later, on the GUI thread), so the sound calls never
// meet a deleted preview nor wait for a camera to stop.

#include <QList>
#include <QListWidget>
#include <QWidget>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/camera/IPCameraSoundMix.h"
#include "app/camera/IPCameraWidget.h"
#include "app/core/IPCameraInfo.h"

class IPCameraAddDialog;
class IMaskPort;
class IRecordPort;
class IPCameraDeleteTipDialog;
class IPCameraItem;
class IPCameraLimitTipDialog;
class LocalCameraItem;
class QMenu;
class QListWidgetItem;
class QScrollBar;
class QWheelEvent;
class Ui_CameraListWidget;

class CameraListWidget : public QWidget {
    Q_OBJECT
public:
    // parent is the main window. The process-wide pointer names the newest
    // panel until it is destroyed.
    explicit CameraListWidget(QWidget* parent = nullptr, IMaskPort* mask = nullptr, IRecordPort* record = nullptr);
    ~CameraListWidget() override;

    // The sound of the visible network previews, for the recording manager
    // (SetNetCameraSoundSource). It outlives the panel as long as it is
    // held; with the panel gone it has no sound. GUI thread.
    std::shared_ptr<INetCameraSoundSource> ipCameraSound() const { return m_ipSound; }

    // Scrolls the camera or resolution list under the pointer (either tab);
    // accepts the event when the pointer is over one of them.
    void HandleWheelEvent(QWheelEvent* event);

    // Local tab, as the local preview and the camera menu drive it. Program
    // changes are never reported back as the user's picks.
    void setLocalListVisible(bool visible);
    void setLocalCameraList(const std::vector<std::string>& names);  // ANSI code page
    void setLocalResList(const std::vector<std::pair<int, int>>& resolutions, int width, int height);
    void setLocalCurCamera(int row);
    void setLocalCurRes(int width, int height);
    void clearLocalCameraList();
    void clearLocalResList();
    void onLocalCameraClosed();
    // Moves the local preview left of the visible network previews it would
    // cover, then inside the recording-area frame's top-left corner.
    void placeLocalCameraWidget();

    void showMask();
    void hideMask();

    // ---- network tab ----
    // Opens the row's camera (at most four through here: the limit tip
    // otherwise) or closes it.
    void switchIPCamera(IPCameraItem* row);
    // Shows the row menu ("编辑", "删除") 23 pixels above point.
    void showEditMenu(IPCameraItem* row, const QPoint& point);
    // The delete tip's confirmation: the camera of the menu's row goes.
    void deleteIPCameraFromTipWidget();
    // The add dialog's save or start: stores the entry of uid (a new entry of
    // 640 x 480 with a closed row when unknown and no row is given); with a
    // row, renames it and restarts an open camera whose connection changed.
    void editIPCameraFromAddWidget(const std::string& uid, const std::string& url, const std::string& userName,
                                   const std::string& password, bool useVioce, bool useTCP,
                                   const std::string& displayName, IPCameraItem* row);
    // After a successful test start: stores info, adds an open row (written
    // to *place) and takes the running preview over; the limit is not applied.
    void addIPCameraFromAddWidget(const IPCameraInfo& info, IPCameraItem** place, IPCameraWidget* preview);
    void closeIPCameraFromAddWidget(IPCameraItem* row);
    // The state of the open preview of uid, -1 when none.
    int getIPCameraState(const std::string& uid);
    // "默认摄像头" and the smallest n from 1 that no stored camera is named (ANSI).
    std::string makeDefaultCameraName() const;

    // Reports of the network previews.
    void onOpenIPCameraSuccess(const std::string& uid, int width, int height);
    void onIPCameraFailed(const std::string& uid);
    void onIPCameraBreak(const std::string& uid);
    void onIPCameraResChanged(const std::string& uid, std::pair<int, int> resolution);
    void updateCameraResJson(const std::string& uid, int width, int height);
    void onIPCameraCloseFromWidget(const std::string& uid);
    // Moves a network preview left of the local preview and of the other
    // visible network previews it would cover, then inside the recording-area
    // frame's top-left corner.
    void placeIPCameraWidget(IPCameraWidget* preview);

    // True when a network preview is visible.
    bool hasVisibleIPCamera();

    // Rectangles overlap (inclusive edges), as the placements test it.
    static bool isRectOverlap(const QRect& a, const QRect& b);

protected:
    void hideEvent(QHideEvent* event) override;

protected slots:
    void onLocalBtnClicked();
    void onIPBtnClicked();
    void onAddIPCamera();
    void on_localCameraCurChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void on_localResolutionCurChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void onIPCameraSelectChanged();
    void on_IPResolutionCurChanged(QListWidgetItem* current, QListWidgetItem* previous);

    void onLocalCameraScrollChanged(int value);
    void onLocalCameraScrollRangeChanged(int min, int max);
    void onMyLocalCameraScrollChanged(int value);
    void onLocalResolutionScrollChanged(int value);
    void onLocalResolutionScrollRangeChanged(int min, int max);
    void onMyLocalResolutionScrollChanged(int value);
    void onIPCameraScrollChanged(int value);
    void onIPCameraScrollRangeChanged(int min, int max);
    void onMyIPCameraScrollChanged(int value);
    void onIPResolutionScrollChanged(int value);
    void onIPResolutionScrollRangeChanged(int min, int max);
    void onMyIPResolutionScrollChanged(int value);

private:
    friend class CameraListWidgetTestAccess;

    IMaskPort* m_mask = nullptr;
    IRecordPort* m_record = nullptr;

    void initControl();
    // Runs change with the list's current-item signal disconnected from its slot.
    template <typename Change>
    void Quietly(QListWidget* list, void (CameraListWidget::*slot)(QListWidgetItem*, QListWidgetItem*),
                 Change change);
    static void MirrorRange(QScrollBar* outer, int min, int max);
    // One placement pass: moves preview left of the first other visible
    // network preview it overlaps; true when it moved.
    bool moveLeftOfNetworkPreview(QWidget* preview);
    // Moves preview right and down into the recording-area frame's corner.
    void moveInsideAreaCorner(QWidget* preview) const;

    void initDialog();
    void initIPControl();
    void loadIPCameras();
    // The right-hand column of the network tab.
    void hideIPState();
    void showIPSelectTip();
    void showIPOpenTip();
    void showIPLoading();
    void showIPOpenFailed();
    void showIPLinkError();
    void showIPError(const char* text);  // the error icon and text (UTF-8)
    void resetIPResArea();
    void clearIPResList();
    void fillIPResList();
    void setIPCurRes(int width, int height);
    // Rows of the network list.
    IPCameraItem* ipItem(int row) const;
    IPCameraItem* addIPRow(const IPCameraInfo& info);
    bool isIPRowSelected(IPCameraItem* row) const;
    // Runs change with the network list's selection signal disconnected.
    template <typename Change>
    void QuietSelection(Change change);
    void reloadIPCameraInfos();
    // Takes the preview of uid out of the list under the lock, then stops it
    // and hands it to deleteLater.
    void closeIPCamera(const std::string& uid);
    IPCameraWidget* findIPPreview(const std::string& uid);  // caller holds m_ipSound->mutex
    void centre(QWidget* dialog);
    // The add dialog while it is shown for the camera of uid, else null.
    IPCameraAddDialog* dialogOf(const std::string& uid) const;
    void cameraButtonOn();
    void cameraButtonOff();

    std::unique_ptr<Ui_CameraListWidget> ui;
    // The open network previews (m_ipSound->previews) under m_ipSound->mutex.
    const std::shared_ptr<IPCameraSoundMix> m_ipSound = std::make_shared<IPCameraSoundMix>();
    std::vector<std::pair<int, int>> m_ipResolutions;
    IPCameraLimitTipDialog* m_limitTipDialog = nullptr;
    IPCameraDeleteTipDialog* m_deleteTipDialog = nullptr;
    IPCameraAddDialog* m_addDialog = nullptr;
    LocalCameraItem* m_curLocalItem = nullptr;
    int m_curIPIndex = -1;
    std::vector<IPCameraInfo> m_ipCameraInfos;
    IPCameraItem* m_editItem = nullptr;
    QMenu* m_editMenu = nullptr;
};

template <typename Change>
void CameraListWidget::Quietly(QListWidget* list, void (CameraListWidget::*slot)(QListWidgetItem*, QListWidgetItem*),
                               Change change) {
    disconnect(list, &QListWidget::currentItemChanged, this, slot);
    change();
    connect(list, &QListWidget::currentItemChanged, this, slot);
}

// The panel, null before it is made.
CameraListWidget* GetCameraListWidget();
