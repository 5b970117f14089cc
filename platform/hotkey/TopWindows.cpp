#include "platform/hotkey/TopWindows.h"

#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace hotkey {
namespace {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The child of root that holds window (window itself when it is one); 0 when
// the window is gone or is the root.
xcb_window_t TopLevelOf(xcb_connection_t* conn, xcb_window_t root, xcb_window_t window) {
    // A tree deeper than this is no real one; stop rather than loop.
    for (int depth = 0; window && window != root && depth < 64; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, window), nullptr));
        if (!tree) return 0;
        if (tree->parent == root) return window;
        window = tree->parent;
    }
    return 0;
}

}  // namespace

bool TopLevelWindowAt(int x, int y, uintptr_t skipWindow, WindowEdges* edges) {
    if (!QX11Info::isPlatformX11() || !QX11Info::connection() || !edges) return false;
    xcb_connection_t* conn = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());

    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr));
    Reply<xcb_get_geometry_reply_t> rootGeometry(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, root), nullptr));
    if (!tree || !rootGeometry) return false;
    *edges = {0, 0, rootGeometry->width, rootGeometry->height};

    const xcb_window_t skip = skipWindow ? TopLevelOf(conn, root, xcb_window_t(skipWindow)) : 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    // Ask for all attributes and geometries first and read the replies after,
    // so a desktop with many windows costs one round trip, not two per window.
    std::vector<xcb_get_window_attributes_cookie_t> attrCookies(static_cast<size_t>(count));
    std::vector<xcb_get_geometry_cookie_t> geomCookies(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        attrCookies[size_t(i)] = xcb_get_window_attributes(conn, children[i]);
        geomCookies[size_t(i)] = xcb_get_geometry(conn, children[i]);
    }
    bool found = false;
    // Children come bottom first in stacking order: look from the top down,
    // but read every reply so none is left queued.
    for (int i = count - 1; i >= 0; --i) {
        Reply<xcb_get_window_attributes_reply_t> attr(
            xcb_get_window_attributes_reply(conn, attrCookies[size_t(i)], nullptr));
        Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(conn, geomCookies[size_t(i)], nullptr));
        if (found || children[i] == skip || !attr || !geom) continue;
        if (attr->map_state != XCB_MAP_STATE_VIEWABLE || attr->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
        const int border = geom->border_width;
        const WindowEdges outer{geom->x, geom->y, geom->x + geom->width + 2 * border,
                                geom->y + geom->height + 2 * border};
        if (x >= outer.left && x < outer.right && y >= outer.top && y < outer.bottom) {
            *edges = outer;
            found = true;
        }
    }
    return true;
}

}  // namespace hotkey
