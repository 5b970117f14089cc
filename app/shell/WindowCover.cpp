/*
 * Finds a window's screen rectangle, falling back to Qt's frame geometry, and its covered region.
 */
#include "app/shell/WindowCover.h"

#include <QWidget>
#include <QWindow>

#include "platform/stacking/WindowPlace.h"

namespace windowcover {

QRect OnScreen(const QWidget* window) {
    const QRect place = window->windowHandle() ? plat::ScreenPlace(window->windowHandle()) : QRect();
    return place.isEmpty() ? window->frameGeometry() : place;
}

QRegion Covered(const QWidget* window) {
    if (!window->isVisible()) return QRegion();
    const QRect place = OnScreen(window);
    const QRegion mask = window->mask();
    // The mask is in window coordinates: its point 5,5 becomes 105,205 for a window at 100,200.
    return mask.isEmpty() ? QRegion(place) : mask.translated(place.topLeft());
}

}  // namespace windowcover
