#pragma once

// The doodle layer's vertical tool bar: the drawing tool (select, rectangle,
// ellipse, pen, highlighter, line style, text, library figure, eraser), the
// pen colour and size, undo, redo, clear and leaving the doodle mode. It
// draws nothing: it writes the shared drawing state, asks the doodle layer to
// act on its scene and opens three popups of its own (pen size and colour,
// line style, figure library), each made on first use. A frameless tool
// window, child of the layer, dragged by its background. GUI thread.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "app/whiteboard/PopupPlacement.h"

class DoodleWidget;
class DxfSegWidget;
class LinesChoosedWidget;
class PaintSizeColorWidget;
class QAction;
class QMouseEvent;
namespace Ui {
class DoodleToolBarWidget;
}

class DoodleToolWidget : public QWidget {
    Q_OBJECT
public:
    explicit DoodleToolWidget(QWidget* parent);
    ~DoodleToolWidget() override;

    void SetDoodleWidget(DoodleWidget* doodle) { m_pDoodle = doodle; }
    // The checked tool button sets g_drawShape and g_drawMode.
    void SyncToolFromButtons();
    // The swatch and the size dot set g_penColor, g_penWidth and g_fontSize.
    void SyncPenFromSwatch();
    // Closes the line-style and pen popups, and the figure library unless
    // a figure is being placed.
    void ClosePopups();
    // Places the open line-style and pen popups beside their buttons again.
    void MovePopups();
    void CloseFigureLibrary();
    // A selected shape reports its pen: shown on the swatch and the dot and
    // made current, without an undo entry.
    void SetCurColor(QColor color);
    void SetCurSize(int size);
    // The tool bar and its open popups above the layer, where no window
    // manager keeps these tool windows over their owner.
    void RaiseOverLayer();
    void SetUndoEnabled(bool enabled);
    void SetRedoEnabled(bool enabled);

    Ui::DoodleToolBarWidget* form() const { return ui; }
    PaintSizeColorWidget* sizeColorPopup() const { return m_pSizeColorPopup; }
    LinesChoosedWidget* linesPopup() const { return m_pLinesPopup; }
    DxfSegWidget* figureLibrary() const { return m_pFigureLibrary; }
    QAction* undoAction() const { return m_pUndoAction; }
    QAction* redoAction() const { return m_pRedoAction; }

signals:
    void ClearSection();

public slots:
    void ToggleSizeColorPopup();
    void ToggleLinesPopup();
    void ToggleFigureLibrary();
    void SetLinesButtonStyle(int lineType);
    void OnColorChosen(int id);
    void OnSizeChosen(int px);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void CreateUndoRedoActions();
    void ConnectToolButtons();
    void PickTool(int shape);
    void ApplySize(int px);
    // Sizes the dot to px + 2 and centres it on the swatch.
    void PlaceSizeDot(int px);
    // A text shape alone in the selection, not just pressed, is edited again.
    void ReEditSelectedText();
    void PlaceSizeColorPopup();
    void PlaceLinesPopup();
    void PlaceFigureLibrary();
    void PlacePopup(QWidget* popup, WhiteboardPopup kind, QWidget* button);

    Ui::DoodleToolBarWidget* ui;
    PaintSizeColorWidget* m_pSizeColorPopup = nullptr;
    LinesChoosedWidget* m_pLinesPopup = nullptr;
    DxfSegWidget* m_pFigureLibrary = nullptr;
    DoodleWidget* m_pDoodle = nullptr;
    QPoint m_dragOffset;
    QAction* m_pUndoAction = nullptr;
    QAction* m_pRedoAction = nullptr;
    QRect m_screenArea;
};
