/*
 * Maintains the mapping from drawing coordinates to device pixels and computes the frame that
 * zooming fits. Setting the viewport, replacing the record and fitting the extents change the view
 * stored in the drawing while it is locked; CadMapPoint then works from such a view. Setting a
 * viewport leaves the axis scales as they were, so fitting the extents afterwards is what matches
 * them to the new rectangle.
 */
#include "app/cad/CadView.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "app/cad/CadModel.h"

namespace {

constexpr double kPi = 3.1415926535;
constexpr double kUnitsFactor = 20.0;
constexpr int kInset = 20;  // pixels, 10 on each side

}  // namespace

int CadTrunc(double v) {
    if (std::isnan(v)) return 0;
    // The limits are tested before the cast because converting an out-of-range double to int is
    // undefined.
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

CadPixel CadMapPoint(const CadView& view, const CadInsertion& ins, double x, double y) {
    const double phi = ins.rotation * kPi / 180.0;
    const double c = std::cos(phi), s = std::sin(phi);
    // Scaling comes before rotation: at 90 degrees with scales 2 and 1, the point (1, 0) lands at
    // about (0, 2).
    const double rx = x * ins.xScale * c - y * ins.yScale * s;
    const double ry = x * ins.xScale * s + y * ins.yScale * c;
    const double px = (ins.x - view.xMin + rx) * view.unitsFactor * view.xScale;
    const double py = (ins.y - view.yMin + ry) * view.unitsFactor * view.yScale;
    // Device y grows downwards, so y is taken off the bottom edge: bottom 500 and py 120.7 give
    // row 380.
    return {CadTrunc(double(view.left) + CadTrunc(px)), CadTrunc(double(view.bottom) - CadTrunc(py))};
}

CadExtents CadDrawingExtents(const CadDrawing& d) {
    // The start values are inverted so that the first frame line replaces all four; left inverted,
    // they tell CadZoomExtents that there is no frame.
    CadExtents e{-DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX};
    uint32_t offset = 0;
    CadEntityHeader h;
    CadEntityData data;
    while (CadReadStoreRecord(d.modelSpace, offset, &h, &data)) {
        if (h.kind == kCadLine && h.color == 1) {
            const CadLine& l = data.line;
            e.top = std::fmax(e.top, std::fmax(l.y1, l.y2));
            e.left = std::fmin(e.left, std::fmin(l.x1, l.x2));
            e.bottom = std::fmin(e.bottom, std::fmin(l.y1, l.y2));
            e.right = std::fmax(e.right, std::fmax(l.x1, l.x2));
        }
        offset = h.endOffset;
    }
    return e;
}

int CadSetViewport(CadHandle drawing, int left, int top, int width, int height) {
    CadDrawing* d = CadLockDrawing(drawing);
    if (!d) return 0;
    CadView& v = d->view;
    v.left = left;
    v.top = top;
    v.right = CadTrunc(double(left) + width);
    v.bottom = CadTrunc(double(top) + height);
    v.zoom = 1.0;
    v.unitsFactor = kUnitsFactor;
    v.xMin = v.yMin = 0;
    CadUnlockDrawing(drawing);
    return 1;
}

int CadGetView(CadHandle drawing, CadView* view) {
    CadDrawing* d = CadLockDrawing(drawing);
    if (!d || !view) return 0;
    *view = d->view;
    view->valid = d->valid;
    CadUnlockDrawing(drawing);
    return 1;
}

int CadSetView(CadHandle drawing, const CadView* view) {
    CadDrawing* d = CadLockDrawing(drawing);
    if (!d || !view) return 0;
    CadView& v = d->view;
    v = *view;
    d->valid = v.valid;
    // With a rectangle 400 high, zoom 2, units factor 20 and yMin 5, yMax is 400 / 2 / 20 + 5 =
    // 15.
    v.yMax = double(v.bottom - v.top) / v.zoom / v.unitsFactor + v.yMin;
    v.xMax = double(v.right - v.left) / v.zoom / v.unitsFactor + v.xMin;
    CadUnlockDrawing(drawing);
    return 1;
}

int CadGetExtents(CadHandle drawing, CadExtents* extents) {
    CadDrawing* d = CadLockDrawing(drawing);
    if (!d || !extents) return 0;
    *extents = CadDrawingExtents(*d);
    CadUnlockDrawing(drawing);
    return 1;
}

int CadZoomExtents(CadHandle drawing) {
    CadDrawing* d = CadLockDrawing(drawing);
    if (!d) return 0;
    const CadExtents e = CadDrawingExtents(*d);
    CadView& v = d->view;
    if (e.top < e.bottom || e.right < e.left) {
        // No frame: nothing to fit, and nothing visible is to be painted.
        v.xScale = v.yScale = 0;
        CadUnlockDrawing(drawing);
        return 1;
    }
    const double h = double(v.bottom) - v.top;
    const double w = double(v.right) - v.left;
    const double u = v.unitsFactor;
    const double eh = e.top - e.bottom;
    const double ew = e.right - e.left;
    // The inset shrinks the size towards zero for either sign. Height 420, eh 10 and units factor
    // 20 give (420 - 20) / 200 = 2.
    v.yScale = (h < 0 ? h + kInset : h - kInset) / (eh * u);
    v.xScale = (w < 0 ? w + kInset : w - kInset) / (ew * u);
    v.zoom = std::fmin(v.xScale, v.yScale);
    // Splits the surplus evenly: 420 / (2 * 20) shows 10.5 units for a frame of 10, so yMin lies
    // 0.25 below it, which is 10 pixels.
    v.yMin = e.bottom - (h / (v.yScale * u) - eh) / 2;
    v.xMin = e.left - (w / (v.xScale * u) - ew) / 2;
    v.yMax = h / v.yScale / u + v.yMin;
    v.xMax = w / v.xScale / u + v.xMin;
    CadUnlockDrawing(drawing);
    return 1;
}
