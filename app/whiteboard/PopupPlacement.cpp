#include "app/whiteboard/PopupPlacement.h"

#include "app/shell/RECMainWindow.h"

bool PopupsOpenLeft(const QRect& toolBarFrame, const QRect& recArea) {
    return toolBarFrame.x() + 224 > recArea.x() + recArea.width();
}

QRect PopupGeometry(WhiteboardPopup popup, const QPoint& buttonTopLeft, bool openLeft) {
    const int x = openLeft ? buttonTopLeft.x() - 190 : buttonTopLeft.x() + 54;
    switch (popup) {
    case WhiteboardPopup::kLines: return QRect(x, buttonTopLeft.y() - 20, 170, 54);
    case WhiteboardPopup::kFigureLibrary: return QRect(x, buttonTopLeft.y() - 20, 170, 360);
    case WhiteboardPopup::kSizeColor: return QRect(x, buttonTopLeft.y() - 123, 170, 147);
    }
    return QRect();
}

QRect CurrentRecAreaGeometry() {
    RECMainWindow* window = GetRECMainWindow();
    return window ? window->GetRecAreaGeometry() : QRect();
}
