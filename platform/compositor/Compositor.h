#pragma once

// Whether the windows of the application are composited: on X11, whether a
// compositing manager owns the _NET_WM_CM_S<screen> selection of the
// application's screen; on platforms other than X11 (offscreen, Wayland)
// windows are composited by the platform and the answer is always true.
// GUI thread only, once the QGuiApplication exists.

#include <functional>

namespace plat {

bool CompositorRunning();

// onChange(running) is called on the GUI thread, after the event that showed
// it, each time a compositing manager starts or stops, for the rest of the
// application's life. Nothing is ever called off X11.
void WatchCompositor(std::function<void(bool)> onChange);

}  // namespace plat
