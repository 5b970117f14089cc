#pragma once

// Frameless translucent windows drawn for the desktop they are on. With a
// compositing manager a window looks as designed: its panel with rounded
// corners and a drop shadow on a transparent margin. Without one, X11 shows
// the transparent pixels black, so the window is cut to the panel's rounded
// shape (opaque, no margin) and the panel's shadow effect is switched off.
// The look follows a compositing manager that starts or stops later. GUI
// thread.

class QWidget;

// panel: the opaque part of the window (a descendant, or the window itself
// when it has no margin); radius: the panel's corner radius in pixels. The
// panel's size and place are followed. Safe to call once per window; the
// window owns what this sets up.
void UseTranslucentFrame(QWidget* window, QWidget* panel, int radius);
