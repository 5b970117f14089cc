#pragma once

// What the two drawing tool bars (the doodle layer's and the whiteboard's)
// share: the tool buttons and the shared drawing state they write, the pen
// swatch and size dot, the three popups with their placement, the undo and
// redo buttons, and dragging by the background. A tool bar builds its own
// form, hands its buttons over with InitToolBar and answers the host hooks
// for its drawing layer. Frameless translucent tool window. GUI thread.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

class DrawScene;
class DxfSegWidget;
class LinesChoosedWidget;
class PaintSizeColorWidget;
class QAbstractButton;
class IRecordPort;
class QAction;
class QPushButton;
class QToolBar;

class DrawToolBar : public QWidget {
    Q_OBJECT
public:
    ~DrawToolBar() override;

    // The checked tool button sets g_drawShape and g_drawMode.
    void SyncToolFromButtons();
    // The swatch and the size dot set g_penColor, g_penWidth and g_fontSize.
    void SyncPenFromSwatch();
    void MovePopups();
    void CloseFigureLibrary();
    // A selected shape's colour (alpha forced to 255) becomes g_penColor and,
    // when it is one of the eight, the swatch's.
    void SetCurColor(QColor color);
    // A selected shape's pen width: the dot is resized; 2, 4, 6 and 8 also
    // set the pen width and font size.
    void SetCurSize(int size);
    void SetUndoEnabled(bool enabled);
    void SetRedoEnabled(bool enabled);

    QAction* UndoAction() const { return m_undoAction; }
    QAction* RedoAction() const { return m_redoAction; }
    PaintSizeColorWidget* SizeColorPopup() const { return m_sizeColorPopup; }
    LinesChoosedWidget* LinesPopup() const { return m_linesPopup; }
    DxfSegWidget* FigureLibrary() const { return m_figureLibrary; }
    QPushButton* Swatch() const { return m_buttons.swatch; }
    QPushButton* SizeDot() const { return m_buttons.sizeDot; }

signals:
    void ClearSection();

public slots:
    // The line-style chooser and the pen popup; the figure library too unless
    // a figure is being placed (g_drawShape 10).
    void ClosePopups();
    void ToggleSizeColorPopup();
    void ToggleLinesPopup();
    void ToggleFigureLibrary();
    void SetLinesButtonStyle(int line);

public:
    // The form's buttons the shared behaviour works on.
    struct Buttons {
        QAbstractButton* select = nullptr;
        QAbstractButton* rect = nullptr;
        QAbstractButton* ellipse = nullptr;
        QAbstractButton* pen = nullptr;
        QAbstractButton* highlighter = nullptr;
        QAbstractButton* text = nullptr;
        QPushButton* lines = nullptr;
        QPushButton* figure = nullptr;
        QPushButton* eraser = nullptr;
        QPushButton* clear = nullptr;
        QPushButton* swatch = nullptr;
        QPushButton* sizeDot = nullptr;
    };

protected:
    // eraserMode: the g_drawMode value of this tool bar's eraser; record: where
    // the recording frame is (may be null).
    DrawToolBar(QWidget* parent, int eraserMode, IRecordPort* record);

    // After the form: window flags and look, the select button checked, the
    // screen area stored and the buttons connected.
    void InitToolBar(const Buttons& buttons);
    // The undo and redo buttons: one tool bar each on parent at its geometry.
    void CreateUndoRedoBars(QWidget* parent, QAction* undo, QAction* redo, const QRect& undoGeometry,
                            const QRect& redoGeometry);
    // The undo and redo actions exchanged (old ones are left to their owner).
    void ReplaceUndoRedoActions(QAction* undo, QAction* redo);

    // The drawing layer the tool bar serves.
    virtual void HostItemChanged() = 0;
    virtual void HostApplyPen() = 0;
    virtual void HostEraseSelected() = 0;
    virtual void HostClearScene() = 0;
    virtual DrawScene* HostScene() const = 0;

    void OnColorChosen(int id);
    void OnSizeChosen(int px);
    void ApplySize(int px);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void PickTool(int shape);
    void PickEraser();
    void PickClear();
    // The dot (px + 2) square, centred on the swatch.
    void ResizeDot(int px);
    void TextReEditCheck();
    bool PopupsLeft() const;

    const int m_eraserMode;
    IRecordPort* const m_record;
    Buttons m_buttons;
    PaintSizeColorWidget* m_sizeColorPopup = nullptr;
    LinesChoosedWidget* m_linesPopup = nullptr;
    DxfSegWidget* m_figureLibrary = nullptr;
    QToolBar* m_undoBar = nullptr;
    QToolBar* m_redoBar = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    QPoint m_dragOffset;
    QRect m_screenArea;
};
