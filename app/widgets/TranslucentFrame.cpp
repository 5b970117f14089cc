#include "app/widgets/TranslucentFrame.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainterPath>
#include <QPointer>
#include <QPolygon>
#include <QRegion>
#include <QWidget>

#include <vector>

#include "platform/compositor/Compositor.h"

namespace {

class FrameLook : public QObject {
public:
    FrameLook(QWidget* window, QWidget* panel, int radius)
        : QObject(window), m_window(window), m_panel(panel), m_radius(radius) {
        if (m_panel != m_window) m_panel->installEventFilter(this);
        m_window->installEventFilter(this);
    }

    void Apply(bool composited) {
        if (!m_window || !m_panel) return;
        m_composited = composited;
        if (QGraphicsEffect* effect = m_panel->graphicsEffect()) effect->setEnabled(composited);
        if (composited) {
            m_window->clearMask();
        } else {
            m_window->setMask(PanelShape());
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (!m_composited && (type == QEvent::Resize || (type == QEvent::Move && watched == m_panel.data()))) {
            Apply(false);
        }
        return QObject::eventFilter(watched, event);
    }

private:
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
    bool m_composited = true;
};

std::vector<QPointer<FrameLook>>& Looks() {
    static std::vector<QPointer<FrameLook>> looks;
    return looks;
}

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

}  // namespace

void UseTranslucentFrame(QWidget* window, QWidget* panel, int radius) {
    if (!window || !panel) return;
    static const bool watching = [] {
        plat::WatchCompositor(&ApplyAll);
        return true;
    }();
    (void)watching;
    auto* look = new FrameLook(window, panel, radius);
    Looks().push_back(look);
    look->Apply(plat::CompositorRunning());
}
