#include "app/record/ScreenRepaintWait.h"

#include <QWidget>
#include <QtMath>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/core/Log.h"
#include "platform/xshm/XShmScreen.h"

namespace {

// How often a wait looks at its cancel flag.
constexpr int kSliceMs = 10;

// A compositing manager that catches up on a backlog of events paints
// passing states on the way (a window drawn over its old shape, in black
// where the shape has shrunk): the repaint counts once the uncovered
// rectangles have stayed unchanged this long.
constexpr int kQuietMs = 50;

}  // namespace

CScreenRepaintWait::CScreenRepaintWait(std::unique_ptr<xshm::ScreenSource> screen) : m_screen(std::move(screen)) {}

CScreenRepaintWait::~CScreenRepaintWait() = default;

std::unique_ptr<CScreenRepaintWait> CScreenRepaintWait::Watch() {
    std::string error;
    std::unique_ptr<xshm::ScreenSource> screen = xshm::ScreenSource::Open(&error);
    if (!screen) {
        LogWarn("lumo - %s() no display connection: %s", LOG_FN, error.c_str());
        return nullptr;
    }
    if (!screen->EnableDamage()) {
        LogWarn("lumo - %s() the display reports no changes", LOG_FN);
        return nullptr;
    }
    return std::unique_ptr<CScreenRepaintWait>(new CScreenRepaintWait(std::move(screen)));
}

void CScreenRepaintWait::Uncover(const QRect& rect) {
    const QRect onRoot = rect.intersected(QRect(0, 0, m_screen->RootWidth(), m_screen->RootHeight()));
    m_uncovered += onRoot;
    m_left += onRoot;
}

void CScreenRepaintWait::Uncover(const QRegion& region, qreal ratio) {
    for (const QRect& r : region) {
        if (ratio == 1.0) {
            Uncover(r);
            continue;
        }
        Uncover(QRect(QPoint(qFloor(r.left() * ratio), qFloor(r.top() * ratio)),
                      QPoint(qCeil((r.right() + 1) * ratio) - 1, qCeil((r.bottom() + 1) * ratio) - 1)));
    }
}

QRegion CScreenRepaintWait::Covered(const QWidget* window) {
    if (!window->isVisible()) return QRegion();
    const QRegion mask = window->mask();
    return mask.isEmpty() ? QRegion(window->frameGeometry()) : mask.translated(window->geometry().topLeft());
}

bool CScreenRepaintWait::Wait(int timeoutMs, const std::atomic<bool>& cancel) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    Clock::time_point lastChange = Clock::now();
    std::vector<xshm::Rect> changed;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (m_left.isEmpty() && now - lastChange >= std::chrono::milliseconds(kQuietMs)) return true;
        if (cancel.load() || now >= deadline) return m_left.isEmpty();
        const auto remainingMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Changes are kept from Watch on: a repaint made before this wait counts.
        switch (m_screen->WaitForChanges(static_cast<int>(std::clamp<int64_t>(remainingMs, 1, kSliceMs)), &changed)) {
            case xshm::ScreenSource::Change::kChanged:
                for (const xshm::Rect& r : changed) {
                    const QRect rect(r.x, r.y, r.width, r.height);
                    if (!m_uncovered.intersects(rect)) continue;
                    m_left -= rect;
                    lastChange = Clock::now();
                }
                break;
            case xshm::ScreenSource::Change::kTimeout:
                break;
            case xshm::ScreenSource::Change::kFailed:
                return false;
        }
    }
}
