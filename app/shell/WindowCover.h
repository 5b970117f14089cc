#pragma once

// Where the program's top-level windows stand on the screen, as the X server
// has them (a window manager may have moved a window without telling Qt).

#include <QRect>
#include <QRegion>

class QWidget;

namespace windowcover {

// Where a top-level window is on the screen, as the server has it when it
// is followed there. Desktop pixels.
QRect OnScreen(const QWidget* window);

// The part of the screen a top-level window covers: its shape where it has
// one. Desktop pixels; empty when it is hidden.
QRegion Covered(const QWidget* window);

}  // namespace windowcover
