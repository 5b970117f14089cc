/*
 * Chooses between blending and shaping for the overlays: with a compositor the window keeps its
 * whole rectangle, without one it is cut to the pixels it paints.
 */
#include "app/watermark/MarkOverlayShape.h"

#include <QBitmap>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include "app/core/Log.h"
#include "platform/compositor/Compositor.h"
#include "platform/xshape/WindowShape.h"

namespace markshape {

bool Composited() { return plat::CompositorRunning(); }

int ShownTransparency(int transparency) {
    if (Composited() || transparency >= 100) return transparency;
    static bool told = false;
    if (!told) {
        told = true;
        LogWarn("lumo - watermark overlays: no compositing manager, opacity %d%% is shown as 100%%", transparency);
    }
    return 100;
}

void RefreshPaintedShape(QWidget* overlay) {
    // winId() makes Qt create the native window; before that windowHandle() can be null.
    overlay->winId();
    QWindow* window = overlay->windowHandle();
    if (Composited()) {
        plat::ClearBoundingShape(window);
        return;
    }
    // grab() delivers a pending resize, whose handler asks for the shape again.
    static bool grabbing = false;
    // The flag is shared by all overlays. A request nested in grab() returns here, and the outer
    // call sets the shape.
    if (grabbing) return;
    grabbing = true;
    const QImage painted = overlay->grab().toImage();
    grabbing = false;
    plat::SetBoundingShape(window, QRegion(QBitmap::fromImage(painted.createAlphaMask(Qt::ThresholdAlphaDither))));
}

void SetMousePassThrough(QWidget* overlay, bool passThrough) {
    overlay->winId();
    plat::SetInputPassThrough(overlay->windowHandle(), passThrough);
}

void WatchComposition(QWidget* overlay, std::function<void()> changed) {
    // The watcher outlives the overlay, so it holds a QPointer, which turns null when the overlay
    // is destroyed.
    QPointer<QWidget> alive(overlay);
    plat::WatchCompositor([alive, changed = std::move(changed)](bool) {
        if (alive) changed();
    });
}

}  // namespace markshape
