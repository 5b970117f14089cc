/*
 * Rebuilds the pen and font of each selected shape from the current globals; items for which
 * AsShape gives null are passed over, so a mixed selection is fine.
 */
#include "app/whiteboard/ShapePen.h"

#include <QFont>
#include <QPen>

#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/GraphicsItem.h"
#include "app/whiteboard/WhiteboardState.h"

void ApplyPenToSelectedShapes(DrawScene* scene) {
    if (!scene) return;
    for (QGraphicsItem* item : scene->selectedItems()) {
        GraphicsItem* shape = AsShape(item);
        if (!shape) continue;
        const int kind = shape->Kind();
        QColor color = g_penColor;
        if (kind == kShapeHighlighter) color.setAlpha(153);
        QPen pen(QBrush(color), g_penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        if (kind == kShapeDashLine) pen.setStyle(Qt::DashLine);
        if (kind == kShapeArrow) {
            // Integer division, and the head follows the halved width: a chosen width of 6 gives a
            // line of 3 and a head of 27.
            const int half = g_penWidth / 2;
            pen.setWidth(half);
            shape->SetArrowHeadLength(9 * half);
            QColor fill = g_penColor;
            fill.setAlpha(255);
            shape->setBrushColor(fill);
        }
        const QFont font(ShapeFontFamily(), g_fontSize, -1, false);
        shape->CommitGeometry();
        shape->setPen(pen);
        shape->setFont(font);
        shape->update();
        // Fitted only after setFont, so that the fit works from the new font size.
        if (shape->IsText()) scene->FitTextItem(shape);
    }
    scene->update();
}
