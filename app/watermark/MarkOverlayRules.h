#pragma once

// The geometry rules the watermark overlays share: where a drag may go, how
// an overlay is put back inside the recording-area frame, which frame corner
// a placement is measured from, and how the image overlay's edges and corners
// resize it with its aspect ratio kept. Rectangles are in screen coordinates
// with inclusive right and bottom (QRect's), as the overlays' geometry is.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <string>

namespace markrules {

// The part of the image overlay under the cursor.
enum Region { Top = 0, Bottom, Left, Right, TopLeft, BottomLeft, BottomRight, TopRight, Inside };

// Drag bounds: the recorded rectangle for a text overlay; grown by 2 px
// (half the picture's transparent border) on every side for an image
// overlay, whose picture so stays inside it.
QRect DragBounds(const QRect& recorded, bool image);

// candidate, the top-left of an overlay of size, held inside bounds: first
// against the left and top, then against the right and bottom.
QPoint ClampDrag(QPoint candidate, const QSize& size, const QRect& bounds);

// Where an overlay at geometry goes to lie inside bounds again: an overlay
// wider (higher) than the bounds goes to their left (top).
QPoint KeepInside(const QRect& geometry, const QRect& bounds);

// The placement an overlay reports: the frame corner nearest its centre (a
// centre on a centre line counts as bottom or right) and the distances from
// that corner to the overlay's nearer edges.
struct Placement {
    std::string markPos;
    int markDisW = 0;
    int markDisH = 0;
    int markWidth = 0;
    int markHeight = 0;
};
Placement CornerReport(const QPoint& framePos, const QSize& frameSize, const QPoint& pos, const QSize& size);

// Minimum size of an image overlay of aspect ratio (width / height): the
// longer side 100, the other in the ratio.
QSize MinimumSizeFor(float ratio);

// The region of cursor c over window (inclusive corners), margin m.
Region RegionAt(const QPoint& c, const QRect& window, int margin);

// The rectangle a resize by region makes of current for cursor c, within
// bounds, at aspect ratio and with minimum size. The cursor is first held
// inside the bounds, as the pointer would be while it is confined to them.
QRect ResizeRect(Region region, const QRect& current, const QRect& bounds, float ratio, const QSize& minimum,
                 QPoint c);

}  // namespace markrules
