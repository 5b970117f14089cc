#pragma once

// The screen seen repainted where windows were hidden. Under a compositing
// manager the screen goes on showing a window that was unmapped until the
// manager repaints its place, on its own time (late when its core is busy):
// a recording's first picture waits for that repaint, within a bound, so it
// never shows a window hidden for the recording.
//
// Watch and Uncover on the thread that hides the windows, before and after
// hiding them; Wait then on one other thread, to which the object is handed.

#include <QRect>
#include <QRegion>

#include <atomic>
#include <memory>

class QWidget;

namespace xshm {
class ScreenSource;
}

class CScreenRepaintWait {
public:
    // Starts noting the screen's changes, on a display connection of its
    // own. Null when the display cannot be reached or reports no changes
    // (no DAMAGE or XFixes).
    static std::unique_ptr<CScreenRepaintWait> Watch();
    ~CScreenRepaintWait();
    CScreenRepaintWait(const CScreenRepaintWait&) = delete;
    CScreenRepaintWait& operator=(const CScreenRepaintWait&) = delete;

    // A rectangle of the root (display pixels) that a hidden window left.
    void Uncover(const QRect& rect);
    // The same for each rectangle of region, in desktop pixels of which a
    // display pixel is ratio (each widened to whole display pixels).
    void Uncover(const QRegion& region, qreal ratio);
    // The part of the screen a shown top-level window covers: its shape
    // where it has one. Desktop pixels; empty when it is hidden.
    static QRegion Covered(const QWidget* window);
    bool HasUncovered() const { return !m_left.isEmpty(); }

    // Waits until every uncovered rectangle has been repainted since Watch
    // and then stayed unchanged a moment, up to timeoutMs or until cancel is
    // set; true when it was repainted.
    bool Wait(int timeoutMs, const std::atomic<bool>& cancel);

private:
    explicit CScreenRepaintWait(std::unique_ptr<xshm::ScreenSource> screen);

    std::unique_ptr<xshm::ScreenSource> m_screen;
    QRegion m_uncovered;
    QRegion m_left;  // uncovered and not repainted yet
};
