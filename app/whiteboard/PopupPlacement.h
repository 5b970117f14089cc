#pragma once

// Where the popups of the two drawing tool bars open: to the left of the tool
// bar when it stands within 224 pixels of the recording area's right end (or
// right of it), else to its right; each beside the global top-left corner of
// the button that opens it. GUI thread.

#include <QPoint>
#include <QRect>
#include <QSize>

class IRecordPort;

enum class WhiteboardPopup { kLines, kFigureLibrary, kSizeColor };

// toolBarFrame.x() + 224 > recArea's right end (x + width).
bool PopupsOpenLeft(const QRect& toolBarFrame, const QRect& recArea);

// The popup's geometry for the button's global top-left corner:
// x - 190 when opening left, else x + 54; y - 20 (y - 123 for the pen
// popup); 170 x 54, 170 x 360 and 170 x 147.
QRect PopupGeometry(WhiteboardPopup popup, const QPoint& buttonTopLeft, bool openLeft);

// The main window's recording-area frame, empty when there is none (or no
// main window: record null).
QRect CurrentRecAreaGeometry(const IRecordPort* record);

// Where a drawing layer's tool bar goes beside the layer's geometry g, inside
// the available screen area avail (its width and height measured from 0, 0):
// 63 pixels left of g, centred on its height. Showing turns x <= 0 into 5 and
// never clamps at the right; moving turns x < 0 into 5 and clamps at the
// right. Both keep y within 0 and avail's height.
QPoint ToolBarShowPosition(const QRect& g, const QSize& bar, const QRect& avail);
QPoint ToolBarMovePosition(const QRect& g, const QSize& bar, const QRect& avail);
