#pragma once

// The doodle canvas: the drawing layer laid exactly over the recording
// rectangle. A frameless tool window with a translucent background that is
// white at alpha 1 (its view at alpha 2): nothing of it shows, yet every
// pixel takes the mouse, so while it is shown all input over the rectangle
// goes to it. It hosts one drawing scene with one undo stack, turns the
// scene's notifications into undo commands and owns the doodle tool bar that
// floats at its left. One per process, made and kept by the recording-area
// frame. GUI thread.

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QWidget>

class DoodleToolWidget;
class DrawScene;
class IRecordPort;
class QAction;
class QGraphicsItem;
class QGraphicsView;
class QUndoStack;
namespace Ui {
class PaintWidget;
}

class DoodleWidget : public QWidget {
    Q_OBJECT
public:
    // record: where the recording frame is, for the tool bar (may be null).
    explicit DoodleWidget(QWidget* parent = nullptr, IRecordPort* record = nullptr);
    ~DoodleWidget() override;

    // Makes the tool bar on first use, places it left of the canvas, lets its
    // buttons set the shared drawing state and shows it.
    void ShowToolBar();
    // Places the tool bar again after the canvas moved; nothing without one.
    void MoveToolBar();
    // Hides the tool bar and closes its popups.
    void HideToolBar();
    // Closes the tool bar's figure library.
    void CloseToolBar();
    void SetActive(bool active) { m_bActive = active; }
    bool IsActive() const { return m_bActive; }
    // Removes every shape, empties the undo stack and gives the scene a new
    // text editor.
    void ClearScene();
    // Eraser step: the eraser cursor on the view; the selected shapes are
    // removed through one undoable command.
    virtual void EraseSelected();
    QAction* CreateUndoAction();
    QAction* CreateRedoAction();
    // Gives the selected shapes the current pen and font.
    void ApplyPenToSelection();
    void ClearSelection();

    DrawScene* scene() const { return m_pScene; }
    QUndoStack* undoStack() const { return m_pUndoStack; }
    QGraphicsView* view() const;
    DoodleToolWidget* toolBar() const { return m_pToolBar; }

    // Where the tool bar (size toolBar) goes beside a canvas of geometry g
    // within an available area of that size: when shown, and when moved.
    static QPoint ShownToolBarPos(const QRect& g, const QSize& toolBar, const QRect& available);
    static QPoint MovedToolBarPos(const QRect& g, const QSize& toolBar, const QRect& available);

public slots:
    void itemAdded(QGraphicsItem* item);
    void itemRemove(QGraphicsItem* item);
    void itemMoved(QGraphicsItem* item, QPointF oldPosition);
    void itemResize(QGraphicsItem* item, int handle, QPointF scale);
    // Records the selected shapes' pens before a pen change.
    void itemChanged();
    void on_itemCurColor(QColor color);
    void on_itemCurSize(int size);
    void on_canUndoChanged(bool canUndo);
    void on_canRedoChanged(bool canRedo);

signals:
    // The tool bar's exit button, or the window manager's close (Alt+F4).
    void exitRequested();

protected:
    // The window manager's close request ends the layer as the exit button
    // does, through the frame; the layer itself is not closed.
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    Ui::PaintWidget* ui;
    IRecordPort* m_record = nullptr;
    DoodleToolWidget* m_pToolBar = nullptr;
    DrawScene* m_pScene = nullptr;
    QUndoStack* m_pUndoStack = nullptr;
    QRect m_screenArea;
    bool m_bActive = false;
};

// The canvas its constructor registered; null before there is one and after
// it was destroyed.
DoodleWidget* GetDoodleWidget();
