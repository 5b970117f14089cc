#pragma once

// The camera side panel: a header with the tabs "本地摄像头" and "网络摄像头",
// the local tab with the cameras and the resolutions of the chosen one, and
// the network tab. The panel talks to no camera device: the floating local
// preview pushes names and resolutions in, and the panel reports the user's
// picks back to it. It also places the local preview clear of the network
// previews, scrolls its lists by the wheel events the recording-area frame
// forwards, and mixes the sound of the visible network-camera previews for
// the recording engine.
//
// Threads: made and used on the GUI thread; GetIPCameraAudioMix on the sound
// thread and ClearIPCameraAudio on the recording manager's thread, both under
// the panel's sound lock. m_ipCameraMutex guards the list of network previews.

#include <QList>
#include <QWidget>

#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/camera/IPCameraWidget.h"

class LocalCameraItem;
class QListWidget;
class QListWidgetItem;
class QScrollBar;
class QWheelEvent;
class Ui_CameraListWidget;

class CameraListWidget : public QWidget {
    Q_OBJECT
public:
    // 16-bit mono PCM at 48000 Hz: 960 samples, 1920 bytes.
    static constexpr int kBlockSamples = 960;

    // parent is the main window. The process-wide pointer names the newest
    // panel until it is destroyed.
    explicit CameraListWidget(QWidget* parent = nullptr);
    ~CameraListWidget() override;

    // The saturated sum of the oldest queued block of every visible preview
    // that has sound, each taken off its queue; a new block of kBlockSamples
    // samples that the caller releases with delete[], or null when no visible
    // preview had sound.
    short* GetIPCameraAudioMix();
    // Drops every queued block of every visible preview.
    void ClearIPCameraAudio();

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

    // Reports of the network previews. The network tab's rows and state
    // texts answer them; until it lists cameras they change nothing here.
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
    static void moveInsideAreaCorner(QWidget* preview);

    // The sound queue of one network-camera preview.
    struct PreviewAudio {
        bool bVisible = false;
        std::deque<std::vector<short>> blocks;
    };

    std::unique_ptr<Ui_CameraListWidget> ui;
    QList<IPCameraWidget*> m_ipCameraWidgets;
    std::mutex m_ipCameraMutex;
    LocalCameraItem* m_curLocalItem = nullptr;
    int m_curIPIndex = -1;

    std::mutex m_lock;
    std::list<PreviewAudio> m_previews;
};

// The panel, null before it is made.
CameraListWidget* GetCameraListWidget();
