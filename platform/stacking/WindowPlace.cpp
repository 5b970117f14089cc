#include "platform/stacking/WindowPlace.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "common/LogFunction.h"
#include "common/XcbReply.h"
#include "platform/log/PlatformLog.h"

namespace plat {

namespace {

// One window of the chain from a followed window up to the root: its place
// inside its parent (outer corner of its border) and whether it is mapped.
struct Link {
    xcb_window_t id = XCB_NONE;
    int x = 0;
    int y = 0;
    int border = 0;
    int width = 0;
    int height = 0;
    bool mapped = false;
};

struct Followed {
    QPointer<QWindow> window;
    // The window itself, then the window manager's frames around it; the
    // last one is a child of the root when the chain is complete.
    std::vector<Link> chain;
    bool complete = false;
    bool shown = false;
    QRect place;               // device pixels, root coordinates, while shown
    bool checkDue = false;     // shown anew: Qt's idea of its place is checked
    bool checkQueued = false;
    // Qt's idea of the place as the last notice Qt read gave it (logical
    // pixels); Qt's idea differs from it while a move Qt asked for is on its
    // way.
    bool noticed = false;
    QPoint noticedAt;
};

class PlaceFollower;

// The application's events the follower needs: a window's move that Qt made
// from a notice of the server (the only kind a window receives as a
// spontaneous event), and, when asked for, the show of every top-level
// window (the show event comes before the window is mapped).
class EventWatcher : public QObject {
public:
    explicit EventWatcher(PlaceFollower* follower) : m_follower(follower) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool followShown = false;

private:
    PlaceFollower* m_follower;
};

class PlaceFollower : public QAbstractNativeEventFilter {
public:
    static PlaceFollower* Instance() {
        static PlaceFollower* follower = Create();  // lives as long as the application's connection
        return follower;
    }

    void Follow(QWindow* window) {
        const xcb_window_t id = xcb_window_t(window->winId());
        auto found = m_followed.find(window);
        if (found != m_followed.end() && !found->second.chain.empty() && found->second.chain[0].id == id) return;
        if (found == m_followed.end()) {
            QObject::connect(window, &QObject::destroyed, [this, window] { m_followed.erase(window); });
        }
        Followed& f = m_followed[window];
        f = Followed();
        f.window = window;
        Link self;
        self.id = id;
        xcb_window_t parent = XCB_NONE;
        if (!Read(&self, &parent)) return;
        f.chain.push_back(self);
        Extend(&f, parent);
        Update(&f);
    }

    void EnableFollowShown() { m_watcher->followShown = true; }

    void Noticed(QWindow* window) {
        const auto found = m_followed.find(window);
        if (found == m_followed.end()) return;
        found->second.noticed = true;
        found->second.noticedAt = window->geometry().topLeft();
    }

    QRect Place(const QWindow* window) const {
        const auto found = m_followed.find(const_cast<QWindow*>(window));
        if (found == m_followed.end() || !found->second.shown) return QRect();
        return found->second.place;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // Only the server's own notices; a sent one (a window manager's, or
        // ours) tells nothing new about the chain.
        if (event->response_type & 0x80) return false;
        switch (event->response_type) {
            case XCB_CONFIGURE_NOTIFY: {
                auto* e = static_cast<xcb_configure_notify_event_t*>(message);
                if (e->event != e->window) break;
                ForLink(e->window, [e](Followed*, size_t, Link* link) {
                    link->x = e->x;
                    link->y = e->y;
                    link->border = e->border_width;
                    link->width = e->width;
                    link->height = e->height;
                    return true;
                });
                KeepPlaceWhileTakenOver(e);
                break;
            }
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY: {
                // Both begin with event and window.
                const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                if (e->event != e->window) break;
                const bool mapped = event->response_type == XCB_MAP_NOTIFY;
                ForLink(e->window, [mapped](Followed*, size_t, Link* link) {
                    link->mapped = mapped;
                    return true;
                });
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
                if (e->event != e->window) break;
                ForLink(e->window, [this, e](Followed* f, size_t at, Link* link) {
                    link->x = e->x;
                    link->y = e->y;
                    f->chain.resize(at + 1);
                    Extend(f, e->parent);
                    return false;  // the chain changed under the link
                });
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
                if (e->event != e->window) break;
                ForLink(e->window, [](Followed* f, size_t at, Link*) {
                    f->chain.resize(at);
                    f->complete = false;
                    return false;
                });
                break;
            }
            default:
                break;
        }
        return false;
    }

private:
    // A notice of a window that is not shown, being taken over by a window
    // manager. Qt asks the server where the window is when it reads such a
    // notice, by then maybe inside the new frame at the frame's first
    // place, and would take that place. Qt reads the notice as one the
    // manager sent (root coordinates, the window's new size) instead: with
    // the place the notice itself gives while the window is a child of the
    // root, else with the place Qt has (a place in a frame not yet shown
    // tells nothing of where it will be shown). Once shown, Check tells Qt
    // the place if the manager chose another.
    void KeepPlaceWhileTakenOver(xcb_configure_notify_event_t* e) {
        for (auto& [window, f] : m_followed) {
            if (f.chain.empty() || f.chain[0].id != e->window) continue;
            if (f.shown || !f.complete || !f.window) return;
            const qreal ratio = f.window->devicePixelRatio() > 0 ? f.window->devicePixelRatio() : 1.0;
            QPoint at(qRound(e->x / ratio), qRound(e->y / ratio));
            if (f.chain.size() > 1) {
                at = f.window->geometry().topLeft();
                e->x = int16_t(qRound(at.x() * ratio));
                e->y = int16_t(qRound(at.y() * ratio));
            }
            e->response_type |= 0x80;
            // A notice Qt reads: Check may tell it another place once the
            // window is shown.
            f.noticed = true;
            f.noticedAt = at;
            return;
        }
    }

    static PlaceFollower* Create() {
        if (!QX11Info::isPlatformX11() || !QX11Info::connection()) return nullptr;
        auto* follower = new PlaceFollower;
        QCoreApplication::instance()->installNativeEventFilter(follower);
        follower->m_watcher = new EventWatcher(follower);
        follower->m_watcher->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(follower->m_watcher);
        return follower;
    }

    // Calls change(followed, index, link) for each chain link of window id,
    // then brings the followed windows up to date. A change that alters the
    // chain returns false, which ends the walk of that chain.
    template <typename Change>
    void ForLink(xcb_window_t id, Change change) {
        for (auto& [window, f] : m_followed) {
            for (size_t i = 0; i < f.chain.size(); ++i) {
                if (f.chain[i].id != id) continue;
                const bool goOn = change(&f, i, &f.chain[i]);
                Update(&f);
                if (!goOn) break;
            }
        }
    }

    // The place of link inside its parent, its size, whether it is mapped,
    // and its parent.
    static bool Read(Link* link, xcb_window_t* parent) {
        xcb_connection_t* c = QX11Info::connection();
        const auto geometryCookie = xcb_get_geometry(c, link->id);
        const auto attributesCookie = xcb_get_window_attributes(c, link->id);
        const auto treeCookie = xcb_query_tree(c, link->id);
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
        if (!geometry || !attributes || !tree) return false;
        link->x = geometry->x;
        link->y = geometry->y;
        link->border = geometry->border_width;
        link->width = geometry->width;
        link->height = geometry->height;
        link->mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        *parent = tree->parent;
        return true;
    }

    // Adds the windows from parent up to the root to f's chain. The notices
    // of each frame are asked for before it is read, so that no change of it
    // is missed between the two.
    static void Extend(Followed* f, xcb_window_t parent) {
        xcb_connection_t* c = QX11Info::connection();
        const xcb_window_t root = QX11Info::appRootWindow();
        f->complete = false;
        while (parent != XCB_NONE && parent != root) {
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, parent, XCB_CW_EVENT_MASK, &mask);
            Link frame;
            frame.id = parent;
            if (!Read(&frame, &parent)) return;  // gone already: its successor is told of later
            f->chain.push_back(frame);
        }
        f->complete = parent == root;
    }

    void Update(Followed* f) {
        const bool shown = f->complete && !f->chain.empty() &&
                           std::all_of(f->chain.begin(), f->chain.end(), [](const Link& l) { return l.mapped; });
        if (!shown) {
            f->shown = false;
            f->checkDue = false;
            return;
        }
        int x = 0;
        int y = 0;
        for (const Link& l : f->chain) {
            x += l.x + l.border;
            y += l.y + l.border;
        }
        if (!f->shown) f->checkDue = f->chain.size() > 1;  // placed by a window manager
        f->shown = true;
        f->place = QRect(x, y, f->chain[0].width, f->chain[0].height);
        if (f->checkDue && !f->checkQueued) {
            f->checkQueued = true;
            QPointer<QWindow> window = f->window;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, window] {
                    if (!window) return;
                    auto found = m_followed.find(window.data());
                    if (found == m_followed.end()) return;
                    found->second.checkQueued = false;
                    Check(&found->second);
                },
                Qt::QueuedConnection);
        }
    }

    // Run after Qt has read the notices that came with the ones that showed
    // the window: when Qt's idea of the window's place is not the one the
    // server has, the window is told where it is.
    static void Check(Followed* f) {
        if (!f->window || !f->shown || !f->checkDue) return;
        const qreal ratio = f->window->devicePixelRatio() > 0 ? f->window->devicePixelRatio() : 1.0;
        const QRect believed = f->window->geometry();
        const QPoint believedAt(qRound(believed.x() * ratio), qRound(believed.y() * ratio));
        if (believedAt == f->place.topLeft()) {
            f->checkDue = false;
            return;
        }
        // Qt's idea came from its own request, not from a notice: the window
        // manager answers that request with a notice of its own.
        if (!f->noticed || f->noticedAt != believed.topLeft()) return;
        // Where the server has it now: another place means a change on its
        // way (a move asked for meanwhile), whose notices check again.
        xcb_connection_t* c = QX11Info::connection();
        const xcb_window_t id = f->chain[0].id;
        XcbReply<xcb_translate_coordinates_reply_t> now(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, id, QX11Info::appRootWindow(), 0, 0), nullptr));
        if (!now || QPoint(now->dst_x, now->dst_y) != f->place.topLeft()) return;
        f->checkDue = false;
        PlatformLog(LogLevel::kInfo, "stacking - %s() window 0x%x placed at %d,%d without a notice, Qt had %d,%d",
                    LOG_FN, id, f->place.x(), f->place.y(), believedAt.x(), believedAt.y());
        // The notice a window manager sends a window it moved (ICCCM 4.1.5):
        // root coordinates, the server's size.
        xcb_configure_notify_event_t notice;
        std::memset(&notice, 0, sizeof notice);
        notice.response_type = XCB_CONFIGURE_NOTIFY;
        notice.event = id;
        notice.window = id;
        notice.above_sibling = XCB_NONE;
        notice.x = int16_t(f->place.x());
        notice.y = int16_t(f->place.y());
        notice.width = uint16_t(f->place.width());
        notice.height = uint16_t(f->place.height());
        notice.border_width = uint16_t(f->chain[0].border);
        notice.override_redirect = 0;
        xcb_send_event(c, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&notice));
        xcb_flush(c);
    }

    std::map<QWindow*, Followed> m_followed;
    EventWatcher* m_watcher = nullptr;
};

bool EventWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWindowType()) return false;
    auto* window = static_cast<QWindow*>(watched);
    if (event->type() == QEvent::Move && event->spontaneous()) {
        m_follower->Noticed(window);
    } else if (event->type() == QEvent::Show && followShown) {
        const Qt::WindowType type = window->type();
        const bool managed = window->isTopLevel() && type != Qt::Popup && type != Qt::ToolTip &&
                             type != Qt::Desktop && !(window->flags() & Qt::X11BypassWindowManagerHint);
        if (managed) FollowScreenPlace(window);
    }
    return false;
}

}  // namespace

void FollowScreenPlaces() {
    if (PlaceFollower* follower = PlaceFollower::Instance()) follower->EnableFollowShown();
}

void FollowScreenPlace(QWindow* window) {
    if (!window) return;
    if (PlaceFollower* follower = PlaceFollower::Instance()) follower->Follow(window);
}

QRect ScreenPlace(const QWindow* window) {
    PlaceFollower* follower = window ? PlaceFollower::Instance() : nullptr;
    if (!follower) return QRect();
    const QRect place = follower->Place(window);
    if (place.isEmpty()) return QRect();
    const qreal ratio = window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1.0;
    if (ratio == 1.0) return place;
    return QRect(qRound(place.x() / ratio), qRound(place.y() / ratio), qRound(place.width() / ratio),
                 qRound(place.height() / ratio));
}

}  // namespace plat
