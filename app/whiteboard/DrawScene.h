#pragma once

// The scene of every drawing surface (the doodle canvas, each whiteboard
// page). It owns its shapes, hands each mouse event to the tool of
// g_drawShape, gives its view the cursor of that tool, carries the
// notifications from which the host builds undo commands and the tool bars
// learn the pen of a selected shape, and owns the in-place text editor with
// which text shapes are typed and edited. GUI thread.
//
// Text editing state: -1 none, 0 a new text is typed, 1 the selected text
// shape is edited.

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QSize>

#include "app/whiteboard/MyTextEdit.h"

class GraphicsItem;
class QGraphicsSceneMouseEvent;

class DrawScene : public QGraphicsScene {
    Q_OBJECT
public:
    explicit DrawScene(QObject* parent = nullptr);
    ~DrawScene() override;

    void SetView(QGraphicsView* view) { m_view = view; }
    QGraphicsView* View() const { return m_view; }
    MyTextEdit* TextEditor() const { return m_editor; }
    QPoint EditorPos() const { return m_editorPos; }
    void SetEditorPos(int x, int y) { m_editorPos = QPoint(x, y); }
    // Puts the editor's top-left corner at the editor position.
    void MoveEditor();
    int TextEditState() const { return m_textEditState; }
    void SetTextEditState(int state) { m_textEditState = state; }
    int MaxTextWidth() const { return m_maxTextWidth; }
    void SetMaxTextWidth(int width) { m_maxTextWidth = width; }
    bool Wrap() const { return m_wrap; }
    // Width of the view, of the scene rectangle while there is none.
    int ViewWidth() const;

    // Smallest editor for g_fontSize: g_fontSize + 10 wide; 35, 40, 46 or 53
    // high for 14, 18, 22 or 26, else 50.
    static QSize MinEditorSize();

    void CreateTextEditor();
    // After a clear of the scene, which deleted the editor with the shapes.
    void RecreateTextEditor();
    // State 0: starts typing; state 1: opens the selected text shape, or
    // returns to -1 when the selection is not one text shape.
    void OpenTextEditor();
    // A new text becomes a text shape, an edit is committed (an emptied text
    // shape is removed); the editor is hidden and cleared.
    void FinishTextEdit();
    // Measures a text shape again after its font or colour changed.
    void FitTextItem(GraphicsItem* text);
    void LayoutEditorText(int width, bool wrap);
    void UpdateCursor();
    // The QGraphicsScene handler of the event's type (move, press, release).
    void DefaultMouseEvent(QGraphicsSceneMouseEvent* event);

signals:
    // oldPosition is the displacement of the move; item is null when several
    // shapes moved together.
    void itemMoved(QGraphicsItem* item, QPointF oldPosition);
    void itemAdded(QGraphicsItem* item);
    void itemRemove(QGraphicsItem* item);
    // scale holds the factors of the drag relative to the geometry at the press.
    void itemResize(QGraphicsItem* item, int handle, QPointF scale);
    void closeToolBar();
    void itemCurColor(QColor color);
    void itemCurSize(int size);

public slots:
    void on_textAreaChanged();
    void on_textLoseFocus();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // The document's wrap mode, and its width from the maximum text width.
    void ApplyTextOption(bool wrap);
    // The editor's width and height for its text: w and h of the layout rule.
    QSize MeasuredEditorSize() const;
    GraphicsItem* SelectedTextShape() const;
    // Gives the view the picture cursor (hot spot at its centre), built once
    // per picture; the picture's width.
    int SetPictureCursor(const char* path);

    QPointer<QGraphicsView> m_view;
    QPointer<MyTextEdit> m_editor;
    QPoint m_editorPos;
    int m_textEditState = -1;
    int m_maxTextWidth = 0;
    bool m_wrap = false;
    const char* m_cursorPicturePath = nullptr;
    QCursor m_pictureCursor;
    int m_cursorPictureWidth = 0;
};

// Written by the selection tool on every move: the pointer is over the
// visible text editor.
extern bool g_pointerOverEditor;
