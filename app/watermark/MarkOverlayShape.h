#pragma once

// What the watermark overlays need of the window system: mouse input that
// passes through them while a recording runs, and, while no compositing
// manager runs, a window shaped to what the overlay paints, since the
// translucent parts of the window would otherwise be recorded as black.
// Without a compositing manager opacity cannot be shown: the overlays then
// paint their content fully opaque (told once in the log). GUI thread.

#include <functional>

class QWidget;

namespace markshape {

// Whether a compositing manager runs (translucent windows are blended).
bool Composited();

// The opacity the content of an overlay is painted with: transparency (0 to
// 100) itself while composited, else 100 (logged once per process when that
// loses a lower one).
int ShownTransparency(int transparency);

// While no compositing manager runs, the overlay's window becomes the pixels
// it paints at alpha 128 or more; while one runs, its whole rectangle.
void RefreshPaintedShape(QWidget* overlay);

// passThrough: pointer input passes through the overlay's window to what
// lies below (it stays visible); otherwise it takes the mouse again.
void SetMousePassThrough(QWidget* overlay, bool passThrough);

// changed runs on the GUI thread while overlay lives, each time a
// compositing manager starts or stops.
void WatchComposition(QWidget* overlay, std::function<void()> changed);

}  // namespace markshape
