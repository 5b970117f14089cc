/*
 * Plain integer geometry on the rectangles passed in, with no state kept between calls; only the
 * recording area comes from outside, through the port.
 */
#include "app/whiteboard/PopupPlacement.h"

#include "app/widgets/RecordPort.h"

bool PopupsOpenLeft(const QRect& toolBarFrame, const QRect& recArea) {
    // With the area ending at 1920, a bar at x 1697 opens left (1921), one at 1696 still opens
    // right.
    return toolBarFrame.x() + 224 > recArea.x() + recArea.width();
}

QRect PopupGeometry(WhiteboardPopup popup, const QPoint& buttonTopLeft, bool openLeft) {
    // Opening left, the 170 wide popup ends 20 pixels before the button's left edge (190 - 170).
    const int x = openLeft ? buttonTopLeft.x() - 190 : buttonTopLeft.x() + 54;
    switch (popup) {
    case WhiteboardPopup::kLines: return QRect(x, buttonTopLeft.y() - 20, 170, 54);
    case WhiteboardPopup::kFigureLibrary: return QRect(x, buttonTopLeft.y() - 20, 170, 360);
    case WhiteboardPopup::kSizeColor: return QRect(x, buttonTopLeft.y() - 123, 170, 147);
    }
    return QRect();
}

QRect CurrentRecAreaGeometry(const IRecordPort* record) { return record ? record->GetRecAreaGeometry() : QRect(); }

namespace {

int ClampedToolBarY(const QRect& g, const QSize& bar, const QRect& avail) {
    // A 400 high bar beside a layer at y 100, 600 high, lands at y 200.
    int y = g.y() + (g.height() - bar.height()) / 2;
    if (y < 0) y = 0;
    if (y + bar.height() > avail.height()) y = avail.height() - bar.height();
    return y;
}

}  // namespace

QPoint ToolBarShowPosition(const QRect& g, const QSize& bar, const QRect& avail) {
    int x = g.x() - 63;
    if (x <= 0) x = 5;
    return QPoint(x, ClampedToolBarY(g, bar, avail));
}

QPoint ToolBarMovePosition(const QRect& g, const QSize& bar, const QRect& avail) {
    int x = g.x() - 63;
    if (x < 0) x = 5;
    if (x + bar.width() > avail.width()) x = avail.width() - bar.width();
    return QPoint(x, ClampedToolBarY(g, bar, avail));
}
