#pragma once

// Shapes of a top-level window on X11 (SHAPE extension), for windows that lie
// over the screen: an empty input shape lets every pointer event pass through
// the window to what lies below while it stays visible; a bounding shape
// limits the window to a region, so that without a compositing manager its
// transparent pixels show the screen instead of black. Off X11 (offscreen,
// Wayland) every call does nothing and reports false. GUI thread.

#include <QRegion>
#include <QWindow>

namespace plat {

// Whether the X server has the SHAPE extension (false off X11).
bool WindowShapesAvailable();

// passThrough: an empty input shape (no pointer input at all); otherwise the
// input shape of a plain window again (the whole window, cut by its bounding
// shape). The window's native window is created when it has none yet.
bool SetInputPassThrough(QWindow* window, bool passThrough);

// The input shape becomes region (window coordinates): pointer events over
// the rest of the window pass through to what lies below.
bool SetInputShape(QWindow* window, const QRegion& region);

// The bounding shape becomes region (window coordinates); with an empty
// region nothing of the window shows.
bool SetBoundingShape(QWindow* window, const QRegion& region);

// Removes the bounding shape: the window is its whole rectangle again.
bool ClearBoundingShape(QWindow* window);

}  // namespace plat
