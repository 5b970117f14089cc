#pragma once

// Drawing state shared by the doodle layer, the whiteboard pages, their tools,
// tool bars and the figure library. Set up before main runs, alive until the
// process ends. GUI thread only; nothing is locked.
//
// Where both boards are shown, every reader decides the same way: the
// whiteboard when g_whiteBoardOn is set, else the doodle layer when
// g_doodleOn is set, else neither.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

class MyTableWidgetItem;

// True exactly while the board is shown; the main window negates each flag
// after it has shown or hidden its board.
extern bool g_whiteBoardOn;
extern bool g_doodleOn;

// Pen of new shapes and text: opaque black at the start.
extern QColor g_penColor;
// Where the text being typed goes, per board.
extern QPointF g_whiteBoardTextPos;
extern QPointF g_doodleTextPos;
// (w / 2, -w / 2) of the pen or highlighter cursor picture of width w; the
// pen tool subtracts it from pointer positions.
extern QPointF g_penCursorOffset;

// Figure chosen per board: its id, its DXF path (read by the figure item) and
// the record preselected and not yet placed (taken by the figure tool's next
// press, which deletes it). The records are owned where they are pointed to.
extern int g_whiteBoardSegId;
extern QString g_whiteBoardSegPath;
extern MyTableWidgetItem* g_whiteBoardPendingSeg;
extern int g_doodleSegId;
extern QString g_doodleSegPath;
extern MyTableWidgetItem* g_doodlePendingSeg;

// Recent figures, most recent first, at most 8. The list owns its records
// until a table takes one as its cell widget.
extern QList<MyTableWidgetItem*> g_recentSegList;
constexpr int kRecentSegLimit = 8;

// Current tool: the shape kind it draws (ShapeKind), 0 for selection.
extern int g_drawShape;
// 0 drawing; 1 eraser on the whiteboard; 2 eraser on the doodle layer.
extern int g_drawMode;
// Pen width in pixels (2, 4, 6 or 8) and text point size, 2 * width + 10.
extern int g_penWidth;
extern int g_fontSize;
// Set by the text tool's press, cleared by every other tool's press: a shape
// made meanwhile gets no frame handles.
extern bool g_creatingText;

// Shape kinds, also the tool ids of g_drawShape.
enum ShapeKind {
    kShapeSelect = 0,
    kShapeLine = 1,
    kShapeDashLine = 2,
    kShapeArrow = 3,
    kShapeWave = 4,
    kShapeRect = 5,
    kShapeEllipse = 6,
    kShapePen = 7,
    kShapeHighlighter = 8,
    kShapeText = 9,
    kShapeFigure = 10,
};

// The point of the board shown (whiteboard first), null when neither is.
QPointF* ShownBoardTextPos();
