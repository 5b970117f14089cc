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

// For a window without a panel widget that paints its opaque parts itself
// on the transparent background (the camera previews: a picture inset by a
// transparent margin, round marks in the corners while it has the focus).
// Without a compositing manager the window is cut to the pixels it paints
// (alpha 128 or more), taken again on every resize; the window calls
// RefreshPaintedFrame after anything else that changes what it paints where
// (focus, the first picture). Safe to call once per window.
void UsePaintedFrame(QWidget* window);
void RefreshPaintedFrame(QWidget* window);
