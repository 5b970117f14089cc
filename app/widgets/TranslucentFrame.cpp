/*
 * Keeps registered windows in step with the compositing manager. Registering a window creates a
 * FrameLook as its child, adds it to one shared list and applies the current state at once; the
 * first registration also passes ApplyAll to the compositor watch. From then on a change of state
 * reaches the looks through that list, while size changes reach each look through its event
 * filter.
 */
#include "app/widgets/TranslucentFrame.h"

#include <QBitmap>
#include <QEvent>
#include <QGraphicsEffect>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPolygon>
#include <QRegion>
#include <QWidget>

#include <vector>

#include "platform/compositor/Compositor.h"

namespace {

class FrameLook : public QObject {
public:
    // panel null: the window's painted pixels are its shape.
    FrameLook(QWidget* window, QWidget* panel, int radius)
        : QObject(window), m_window(window), m_panel(panel), m_radius(radius), m_painted(!panel) {
        if (m_panel && m_panel != m_window) m_panel->installEventFilter(this);
        m_window->installEventFilter(this);
    }

    void Apply(bool composited) {
        // m_panel also turns null when the panel is destroyed. m_painted, fixed in the
        // constructor, tells a painted window from one that lost its panel, which is left as it
        // is.
        if (!m_window || (!m_panel && !m_painted)) return;
        m_composited = composited;
        if (m_panel) {
            if (QGraphicsEffect* effect = m_panel->graphicsEffect()) effect->setEnabled(composited);
        }
        if (composited) {
            m_window->clearMask();
        } else if (m_panel) {
            m_window->setMask(PanelShape());
        } else {
            SetPaintedShape();
        }
    }

    // A painted window's shape taken again (without a compositing manager).
    void Refresh() {
        if (m_painted && !m_composited) Apply(false);
    }

    QWidget* Window() const { return m_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Qt has already stored the new geometry when it delivers these events, so the mask is
        // built from current sizes. The mask is in window coordinates: moving the panel inside the
        // window matters, moving the window does not.
        if (!m_composited && (type == QEvent::Resize || (type == QEvent::Move && watched == m_panel.data()))) {
            Apply(false);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void SetPaintedShape() {
        // grab() delivers a pending resize, which comes back here.
        if (m_grabbing) return;
        m_grabbing = true;
        const QImage painted = m_window->grab().toImage();
        m_grabbing = false;
        m_window->setMask(QRegion(QBitmap::fromImage(painted.createAlphaMask(Qt::ThresholdAlphaDither))));
    }

    // The shape in window coordinates. A panel at (10, 10) of 410 x 64 with radius 4 gives that
    // rectangle with rounded corners, which cuts off the 10-pixel margin around it.
    QRegion PanelShape() const {
        const QRect rect = m_panel == m_window ? m_window->rect()
                                               : QRect(m_panel->mapTo(m_window, QPoint(0, 0)), m_panel->size());
        if (m_radius <= 0) return QRegion(rect);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect), m_radius, m_radius);
        return QRegion(path.toFillPolygon().toPolygon());
    }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_panel;
    const int m_radius;
    const bool m_painted;
    bool m_composited = true;
    bool m_grabbing = false;
};

// A look dies with its window and leaves a null pointer here, so users of the list check each
// entry.
std::vector<QPointer<FrameLook>>& Looks() {
    static std::vector<QPointer<FrameLook>> looks;
    return looks;
}

// Also the place where entries of destroyed windows are dropped from the list.
void ApplyAll(bool composited) {
    auto& looks = Looks();
    std::vector<QPointer<FrameLook>> alive;
    for (const QPointer<FrameLook>& look : looks) {
        if (!look) continue;
        look->Apply(composited);
        alive.push_back(look);
    }
    looks.swap(alive);
}

void AddLook(QWidget* window, QWidget* panel, int radius) {
    // A static initialiser runs once, so however many windows register, ApplyAll is handed over a
    // single time.
    static const bool watching = [] {
        plat::WatchCompositor(&ApplyAll);
        return true;
    }();
    (void)watching;
    auto* look = new FrameLook(window, panel, radius);
    Looks().push_back(look);
    look->Apply(plat::CompositorRunning());
}

}  // namespace

void UseTranslucentFrame(QWidget* window, QWidget* panel, int radius) {
    if (!window || !panel) return;
    AddLook(window, panel, radius);
}

void UsePaintedFrame(QWidget* window) {
    if (!window) return;
    AddLook(window, nullptr, 0);
}

void RefreshPaintedFrame(QWidget* window) {
    for (const QPointer<FrameLook>& look : Looks()) {
        if (look && look->Window() == window) look->Refresh();
    }
}
