#pragma once

// The camera windows as their tests see them: private state of the preview
// and the panel, the capture library's device-change notice, and fake
// cameras of the simulated V4L2 driver with a picture of the test's choice.

#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include <linux/videodev2.h>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraMenuDialog.h"
#include "app/camera/CameraWidget.h"
#include "app/camera/IPCameraAddDialog.h"
#include "app/camera/IPCameraItem.h"
#include "app/camera/IPCameraTipDialogs.h"
#include "app/camera/Ui_CameraListWidget.h"
#include "platform/msgwin/MsgWindow.h"
#include "tests/camgrab/FakeV4l2.h"

class CameraWidgetTestAccess {
public:
    explicit CameraWidgetTestAccess(CameraWidget* w) : w_(w) {}
    bool signalLost() const { return w_->m_signalLost; }
    bool loading() const { return w_->m_loading; }
    bool hasPicture() const { return w_->m_hasPicture; }
    float aspectRatio() const { return w_->m_aspectRatio; }
    std::string cameraId() const { return w_->m_curCameraId; }
    CameraMenuDialog* menu() const { return w_->m_menuDialog; }
    QImage picture() const { return w_->m_framePixmap.toImage(); }
    // The notice the capture library posts when a capture device came or went.
    bool postDeviceChange(bool added) const {
        return plat::PostMessage(w_->m_msgWindow, plat::RegisterWindowMessage("VideoInstalled2003"), 2,
                                 added ? 1 : 0);
    }

private:
    CameraWidget* w_;
};

class CameraListWidgetTestAccess {
public:
    explicit CameraListWidgetTestAccess(CameraListWidget* w) : w_(w) {}
    Ui_CameraListWidget* ui() const { return w_->ui.get(); }
    void addIPPreview(IPCameraWidget* preview) {
        std::lock_guard<std::mutex> lock(w_->m_ipSound->mutex);
        w_->m_ipSound->previews.append(preview);
    }
    void clearIPPreviews() {
        std::lock_guard<std::mutex> lock(w_->m_ipSound->mutex);
        w_->m_ipSound->previews.clear();
    }
    QList<IPCameraWidget*> ipPreviews() {
        std::lock_guard<std::mutex> lock(w_->m_ipSound->mutex);
        return w_->m_ipSound->previews;
    }
    IPCameraAddDialog* addDialog() const { return w_->m_addDialog; }
    IPCameraLimitTipDialog* limitTip() const { return w_->m_limitTipDialog; }
    IPCameraDeleteTipDialog* deleteTip() const { return w_->m_deleteTipDialog; }
    QMenu* editMenu() const { return w_->m_editMenu; }
    IPCameraItem* editItem() const { return w_->m_editItem; }
    int curIPIndex() const { return w_->m_curIPIndex; }
    const std::vector<IPCameraInfo>& infos() const { return w_->m_ipCameraInfos; }

private:
    CameraListWidget* w_;
};

namespace camuitest {

// Red in the top half, blue in the bottom half (BGR24, top row first).
inline void RedOverBlue(int width, int height, uint32_t, uint8_t* bgr) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = bgr + (size_t(y) * width + x) * 3;
            const bool top = y < height / 2;
            p[0] = top ? 0 : 255;
            p[1] = 0;
            p[2] = top ? 255 : 0;
        }
    }
}

inline fakev4l2::Camera Camera(const std::string& node, const std::string& id, const std::string& card,
                               std::vector<std::pair<int, int>> sizes) {
    fakev4l2::Camera c;
    c.node = node;
    c.id = id;
    c.card = card;
    c.formats.push_back({V4L2_PIX_FMT_BGR24, std::move(sizes), {5, 15, 30}});
    c.picture = &RedOverBlue;
    return c;
}

}  // namespace camuitest
