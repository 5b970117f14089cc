/*
 * A left press opens a fresh editor, closes the open one, shows a hidden one again or goes on to
 * the editor as a click. The scene's text edit state chooses: -1 lets a new text start, and any
 * other value makes the press count against the existing editor's rectangle.
 */
#include "app/whiteboard/TextTool.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QTextCursor>

#include "app/whiteboard/AbstractShapeType.h"
#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/MyTextEdit.h"
#include "app/whiteboard/WhiteboardState.h"

void TextTool::OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    DrawTool::OnPress(event, scene);
    g_creatingText = true;
    if (event->button() != Qt::LeftButton) return;
    scene->CreateTextEditor();
    MyTextEdit* editor = scene->TextEditor();
    const QPointF p = event->scenePos();

    if (editor->toPlainText().isEmpty() && scene->TextEditState() == -1) {
        // The room left to the right of the press. In a view 960 wide, a press at x 500 leaves 480
        // - 500 + 47 = 27; were the minimum width 60, the editor would start 33 further left, at
        // 467.
        const int maxWidth = scene->ViewWidth() / 2 - qRound(p.x()) + 47;
        scene->SetMaxTextWidth(maxWidth);
        const QSize minimum = DrawScene::MinEditorSize();
        // Near the right edge the editor moves left until its minimum fits.
        m_textPos = maxWidth < minimum.width() ? QPointF(int(p.x() - (minimum.width() - maxWidth)), int(p.y())) : p;
        if (QPointF* textPos = ShownBoardTextPos()) *textPos = m_textPos;
        // Leaving -1 here is what sends the next press to the branch below instead of opening
        // another editor.
        scene->SetTextEditState(0);
        QGraphicsView* view = scene->View();
        if (view) editor->setMaximumSize(view->width(), view->height());
        editor->setFixedSize(minimum);
        editor->setFont(QFont(ShapeFontFamily(), g_fontSize));
        editor->setTextColor(g_penColor);
        scene->SetEditorPos(int(m_textPos.x()), int(m_textPos.y()));
        scene->MoveEditor();
        editor->moveCursor(QTextCursor::End);
        editor->show();
        editor->setFocus();
        if (view) view->setCursor(Qt::IBeamCursor);
        scene->OpenTextEditor();
    } else if (scene->TextEditState() != -1) {
        if (!InEditorRect(scene, p)) {
            scene->on_textLoseFocus();
            scene->clearSelection();
        } else if (scene->TextEditState() == 1 && editor->isHidden()) {
            scene->OpenTextEditor();
        } else {
            ForwardPressToEditor(scene, event);
        }
    }
}

void TextTool::OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) {
    DrawTool::OnMove(event, scene);
    const MyTextEdit* editor = scene->TextEditor();
    // The pointer may move before a press has created the editor, so null is tested first.
    if (editor && !editor->toPlainText().isEmpty() && scene->TextEditState() != -1 &&
        InEditorRect(scene, event->scenePos())) {
        if (QGraphicsView* view = scene->View()) view->setCursor(Qt::IBeamCursor);
    }
}
