/*
 * Sets and clears the input and bounding shapes of Qt windows through the X SHAPE extension. The
 * setters that take a region or a flag go through SetShape, which turns a QRegion into X
 * rectangles; clearing uses a mask request instead. Both paths first get the connection from
 * ShapeConnection, whose null result makes them report false.
 */
#include "platform/xshape/WindowShape.h"

#include <QX11Info>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <vector>

namespace plat {

namespace {

xcb_connection_t* ShapeConnection() {
    if (!QX11Info::isPlatformX11()) return nullptr;
    xcb_connection_t* connection = QX11Info::connection();
    if (!connection) return nullptr;
    // The server is asked once and the answer kept for the life of the process.
    static const bool present = [connection] {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection, &xcb_shape_id);
        return ext && ext->present;
    }();
    return present ? connection : nullptr;
}

std::vector<xcb_rectangle_t> Rectangles(const QRegion& region) {
    std::vector<xcb_rectangle_t> out;
    for (const QRect& r : region) {
        out.push_back(xcb_rectangle_t{static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                                      static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
    }
    return out;
}

bool SetShape(QWindow* window, uint8_t kind, const QRegion& region) {
    xcb_connection_t* connection = ShapeConnection();
    if (!connection || !window) return false;
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    const std::vector<xcb_rectangle_t> rects = Rectangles(region);
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                         static_cast<uint32_t>(rects.size()), rects.data());
    // XCB buffers requests, so they are pushed out here. True means the request was sent, not that
    // the server accepted it.
    xcb_flush(connection);
    return true;
}

}  // namespace

bool WindowShapesAvailable() { return ShapeConnection() != nullptr; }

// An empty QRegion gives no rectangles, which sets an empty input shape rather than removing the
// shape.
bool SetInputPassThrough(QWindow* window, bool passThrough) {
    // Otherwise an input shape larger than any window: input follows the
    // window (and its bounding shape) at every size again.
    return SetShape(window, XCB_SHAPE_SK_INPUT, passThrough ? QRegion() : QRegion(0, 0, 32767, 32767));
}

bool SetInputShape(QWindow* window, const QRegion& region) { return SetShape(window, XCB_SHAPE_SK_INPUT, region); }

bool SetBoundingShape(QWindow* window, const QRegion& region) {
    return SetShape(window, XCB_SHAPE_SK_BOUNDING, region);
}

bool ClearBoundingShape(QWindow* window) {
    xcb_connection_t* connection = ShapeConnection();
    if (!connection || !window) return false;
    // A mask of XCB_NONE removes the shape; zero rectangles through SetShape would hide the window
    // instead.
    xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, static_cast<xcb_window_t>(window->winId()),
                   0, 0, XCB_NONE);
    xcb_flush(connection);
    return true;
}

}  // namespace plat
