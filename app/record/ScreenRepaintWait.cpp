#include "app/record/ScreenRepaintWait.h"

#include <QtMath>

#include <algorithm>
#include <chrono>
#include <string>

#include "app/core/Log.h"
#include "platform/xshm/ScreenClearing.h"

namespace {

// How often a wait looks at its cancel flag.
constexpr int kSliceMs = 10;

// A compositing manager that catches up on a backlog of events paints
// passing states on the way (a window drawn over its old shape, in black
// where the shape has shrunk): the repaint counts once the uncovered
// rectangles have stayed unchanged this long.
constexpr int kQuietMs = 50;

}  // namespace

CScreenRepaintWait::CScreenRepaintWait(std::unique_ptr<xshm::ScreenClearing> screen) : m_screen(std::move(screen)) {}

CScreenRepaintWait::~CScreenRepaintWait() = default;

std::unique_ptr<CScreenRepaintWait> CScreenRepaintWait::Watch() {
    std::string error;
    std::unique_ptr<xshm::ScreenClearing> screen = xshm::ScreenClearing::Open(&error);
    if (!screen) {
        LogWarn("lumo - %s() the screen's changes cannot be watched: %s", LOG_FN, error.c_str());
        return nullptr;
    }
    return std::unique_ptr<CScreenRepaintWait>(new CScreenRepaintWait(std::move(screen)));
}

void CScreenRepaintWait::Note(uint32_t window) {
    if (window && !m_standing.count(window)) m_standing[window] = m_screen->StandingFor(window);
}

void CScreenRepaintWait::Uncover(uint32_t window, const QRect& rect) {
    const QRect onRoot = rect.intersected(QRect(0, 0, m_screen->RootWidth(), m_screen->RootHeight()));
    if (onRoot.isEmpty()) return;
    auto part = std::find_if(m_parts.begin(), m_parts.end(), [window](const Part& p) { return p.window == window; });
    if (part == m_parts.end()) {
        Part fresh;
        fresh.window = window;
        const auto noted = m_standing.find(window);
        fresh.standing = noted == m_standing.end() ? 0 : noted->second;
        part = m_parts.insert(m_parts.end(), fresh);
    }
    part->uncovered += onRoot;
    part->left += onRoot;
}

void CScreenRepaintWait::Uncover(uint32_t window, const QRegion& region, qreal ratio) {
    for (const QRect& r : region) {
        if (ratio == 1.0) {
            Uncover(window, r);
            continue;
        }
        Uncover(window, QRect(QPoint(qFloor(r.left() * ratio), qFloor(r.top() * ratio)),
                              QPoint(qCeil((r.right() + 1) * ratio) - 1, qCeil((r.bottom() + 1) * ratio) - 1)));
    }
}

bool CScreenRepaintWait::Wait(int timeoutMs, const std::atomic<bool>& cancel) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // A hidden window is waited for until its standing window leaves the
    // root; that notice, when already given, is among the ones still to be
    // read, in order with the repaints around it.
    for (Part& part : m_parts) part.showing = part.standing && !m_screen->Mapped(part.window);
    const auto clear = [this]() {
        return std::all_of(m_parts.begin(), m_parts.end(),
                           [](const Part& p) { return !p.showing && p.left.isEmpty(); });
    };
    Clock::time_point lastChange = Clock::now();
    std::vector<xshm::ScreenClearing::Notice> notices;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (clear() && now - lastChange >= std::chrono::milliseconds(kQuietMs)) return true;
        if (cancel.load() || now >= deadline) return clear();
        const auto remainingMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        switch (m_screen->Wait(static_cast<int>(std::clamp<int64_t>(remainingMs, 1, kSliceMs)), &notices)) {
            case xshm::ScreenClearing::Result::kNotices:
                for (const xshm::ScreenClearing::Notice& notice : notices) {
                    const QRect drawn(notice.drawn.x, notice.drawn.y, notice.drawn.width, notice.drawn.height);
                    for (Part& part : m_parts) {
                        if (notice.gone) {
                            // What was drawn before it left showed it still.
                            if (part.showing && notice.gone == part.standing) {
                                part.showing = false;
                                part.left = part.uncovered;
                                lastChange = Clock::now();
                            }
                        } else if (!part.showing && part.uncovered.intersects(drawn)) {
                            part.left -= drawn;
                            lastChange = Clock::now();
                        }
                    }
                }
                break;
            case xshm::ScreenClearing::Result::kTimeout:
                break;
            case xshm::ScreenClearing::Result::kFailed:
                return false;
        }
    }
}
