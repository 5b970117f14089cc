#pragma once

// The screen seen clear of the windows hidden for a recording. A hidden
// window goes on showing until what stands on the root for it has left the
// screen: with a window manager its frame, which the manager unmaps in its
// own time; and under a compositing manager until the manager has repainted
// its place, on its own time too (late when its core is busy). A recording's
// first picture waits for both, within a bound, so it never shows a window
// hidden for the recording.
//
// Watch, Note and Uncover on the thread that hides the windows, before and
// after hiding them; Wait then on one other thread, to which the object is
// handed.

#include <QRect>
#include <QRegion>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace xshm {
class ScreenClearing;
}

class CScreenRepaintWait {
public:
    // Starts noting the screen's changes, on a display connection of its
    // own. Null when the display cannot be reached or reports no changes
    // (no DAMAGE).
    static std::unique_ptr<CScreenRepaintWait> Watch();
    ~CScreenRepaintWait();
    CScreenRepaintWait(const CScreenRepaintWait&) = delete;
    CScreenRepaintWait& operator=(const CScreenRepaintWait&) = delete;

    // Before the hiding: window (an X window id) is shown now.
    void Note(uint32_t window);
    // A rectangle of the root (display pixels) that window left, hidden or
    // shown otherwise (an outline no longer painted).
    void Uncover(uint32_t window, const QRect& rect);
    // The same for each rectangle of region, in desktop pixels of which a
    // display pixel is ratio (each widened to whole display pixels).
    void Uncover(uint32_t window, const QRegion& region, qreal ratio);
    bool HasUncovered() const { return !m_parts.empty(); }

    // Waits until every hidden window has left the screen and every
    // uncovered rectangle has been repainted since (since Watch for a window
    // still shown) and then stayed unchanged a moment, up to timeoutMs or
    // until cancel is set; true when the screen was seen clear.
    bool Wait(int timeoutMs, const std::atomic<bool>& cancel);

private:
    explicit CScreenRepaintWait(std::unique_ptr<xshm::ScreenClearing> screen);

    struct Part {
        uint32_t window = 0;
        uint32_t standing = 0;  // what shows it on the root, as noted
        QRegion uncovered;
        QRegion left;           // not repainted yet
        bool showing = false;   // its standing window not yet seen leave
    };

    std::unique_ptr<xshm::ScreenClearing> m_screen;
    std::map<uint32_t, uint32_t> m_standing;  // noted window -> its standing window
    std::vector<Part> m_parts;
};
