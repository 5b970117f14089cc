/*
 * Defines the shared drawing state with its starting values and picks the text position of the
 * board on show.
 */
#include "app/whiteboard/WhiteboardState.h"

bool g_whiteBoardOn = false;
bool g_doodleOn = false;

QColor g_penColor(0, 0, 0, 255);
QPointF g_whiteBoardTextPos(0, 0);
QPointF g_doodleTextPos(0, 0);
QPointF g_penCursorOffset(0, 0);

int g_whiteBoardSegId = 0;
QString g_whiteBoardSegPath;
MyTableWidgetItem* g_whiteBoardPendingSeg = nullptr;
int g_doodleSegId = 0;
QString g_doodleSegPath;
MyTableWidgetItem* g_doodlePendingSeg = nullptr;

QList<MyTableWidgetItem*> g_recentSegList;

int g_drawShape = 0;
int g_drawMode = 0;
int g_penWidth = 4;
// Follows from g_penWidth by 2 * width + 10: 2 * 4 + 10 = 18.
int g_fontSize = 18;
bool g_creatingText = false;

QPointF* ShownBoardTextPos() {
    if (g_whiteBoardOn) return &g_whiteBoardTextPos;
    if (g_doodleOn) return &g_doodleTextPos;
    return nullptr;
}
