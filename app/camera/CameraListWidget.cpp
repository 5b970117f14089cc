#include "app/camera/CameraListWidget.h"

#include <QLabel>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/widgets/TranslucentFrame.h"

namespace {

std::atomic<CameraListWidget*> g_cameraListWidget{nullptr};

}  // namespace

CameraListWidget* GetCameraListWidget() { return g_cameraListWidget; }

CameraListWidget::CameraListWidget(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    g_cameraListWidget = this;
    // The panel's body under the bar, inside the bar's 50-pixel margin.
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    resize(640, 300);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setGeometry(50, 50, 540, 200);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(51, 51, 51); border-radius: 5px;}"));
    UseTranslucentFrame(this, body, 5);
    auto* title = new QLabel(QString::fromUtf8("摄像头"), body);
    title->setGeometry(20, 14, 200, 20);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
}

CameraListWidget::~CameraListWidget() {
    CameraListWidget* self = this;
    g_cameraListWidget.compare_exchange_strong(self, nullptr);
}

short* CameraListWidget::GetIPCameraAudioMix() {
    std::lock_guard<std::mutex> guard(m_lock);
    short* mix = nullptr;
    for (PreviewAudio& preview : m_previews) {
        if (!preview.bVisible || preview.blocks.empty()) continue;
        const std::vector<short>& block = preview.blocks.front();
        const size_t n = std::min<size_t>(block.size(), kBlockSamples);
        if (!mix) {
            mix = new short[kBlockSamples]();
            std::memcpy(mix, block.data(), n * sizeof(short));
        } else {
            for (size_t i = 0; i < n; ++i) {
                const int s = mix[i] + block[i];
                mix[i] = static_cast<short>(std::max(-32768, std::min(32767, s)));
            }
        }
        preview.blocks.pop_front();
    }
    return mix;
}

void CameraListWidget::ClearIPCameraAudio() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (PreviewAudio& preview : m_previews) {
        if (preview.bVisible) preview.blocks.clear();
    }
}
