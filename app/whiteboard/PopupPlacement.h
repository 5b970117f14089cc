#pragma once

// Where the popups of the two drawing tool bars open: to the left of the tool
// bar when it stands within 224 pixels of the recording area's right end (or
// right of it), else to its right; each beside the global top-left corner of
// the button that opens it. GUI thread.

#include <QPoint>
#include <QRect>

enum class WhiteboardPopup { kLines, kFigureLibrary, kSizeColor };

// toolBarFrame.x() + 224 > recArea's right end (x + width).
bool PopupsOpenLeft(const QRect& toolBarFrame, const QRect& recArea);

// The popup's geometry for the button's global top-left corner:
// x - 190 when opening left, else x + 54; y - 20 (y - 123 for the pen
// popup); 170 x 54, 170 x 360 and 170 x 147.
QRect PopupGeometry(WhiteboardPopup popup, const QPoint& buttonTopLeft, bool openLeft);

// The main window's recording-area frame, empty when there is none.
QRect CurrentRecAreaGeometry();
