#pragma once

// The whiteboard: an opaque board of up to 50 pages laid over the recording
// rectangle, each page a drawing scene with its own undo stack and its own
// colour (white, or the dark green black board). One view shows the current
// page; the board tool bar floats at its left and the page bar under it.
// All 50 pages are built at construction, so switching and adding never
// allocates a scene. One per process, made by the recording-area frame as a
// top-level tool window. GUI thread.

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <array>

class DrawScene;
class IRecordPort;
class PaintPageWidget;
class PaintToolBarWidget;
class QAction;
class QGraphicsItem;
class QGraphicsView;
class QUndoStack;
namespace Ui {
class PaintWidget;
}

class WhiteBlackBoardWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 50;

    // record: where the recording frame is, for the tool bar (may be null).
    explicit WhiteBlackBoardWidget(QWidget* parent = nullptr, IRecordPort* record = nullptr);
    ~WhiteBlackBoardWidget() override;

    // Creates the tool bar and the page bar on first use, places and shows both.
    void ShowToolBar();
    // Places both bars again after the board moved or was resized.
    void MoveToolBar();
    void HideToolBar();
    // Closes the tool bar's figure library.
    void CloseToolBar();
    // The shown bars back above the board, where no window manager keeps a
    // window's tool windows above it.
    void RaiseToolBar();
    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    // Back to one white, empty page.
    void ResetPages();
    // The current page shown black (true) or white (false), and kept so.
    void SetBlackBoard(bool black);
    // Shows page index, which the caller has just made current.
    void ShowPage(int index);
    // Appends a page with the current page's colour and shows it; nothing at 50.
    void AddPage();
    void PrevPage();
    void NextPage();
    int CurrentPage() const { return m_current; }
    int PageCount() const { return m_count; }
    bool IsPageWhite(int index) const { return m_white[index] != 0; }
    // Every shape of the current page removed, its undo history emptied.
    void ClearScene();
    // Eraser step: the current page's selected shapes removed through one
    // undoable command.
    virtual void EraseSelected();
    // New actions on the current page's stack, owned by the board.
    QAction* CreateUndoAction();
    QAction* CreateRedoAction();
    void ApplyPenToSelection();
    void ClearSelection();

    DrawScene* CurrentScene() const { return m_scene; }
    QUndoStack* CurrentStack() const { return m_stack; }
    DrawScene* PageScene(int index) const { return m_scenes[index]; }
    QUndoStack* PageStack(int index) const { return m_stacks[index]; }
    QGraphicsView* View() const;
    PaintToolBarWidget* ToolBar() const { return m_toolBar; }
    PaintPageWidget* PageBar() const { return m_pageBar; }

    // The page bar's top-left for board geometry g (inclusive edges), width
    // w and height h: centred under the board 20 pixels below it; inside its
    // lower edge when that would reach the available area's last row, and
    // never past that row.
    static QPoint PageBarPosition(const QRect& g, int w, int h, const QRect& avail);

public slots:
    void itemAdded(QGraphicsItem* item);
    void itemRemove(QGraphicsItem* item);
    void itemMoved(QGraphicsItem* item, QPointF oldPosition);
    void itemResize(QGraphicsItem* item, int handle, QPointF scale);
    void itemChanged();
    void on_itemCurColor(QColor color);
    void on_itemCurSize(int size);
    void on_canUndoChanged(bool canUndo);
    void on_canRedoChanged(bool canRedo);

private:
    // Empties the page's scene and stack for a page (re)entering use.
    void WipePage(int index);
    void ApplyPageStyle();

    PaintToolBarWidget* m_toolBar = nullptr;
    IRecordPort* m_record = nullptr;
    PaintPageWidget* m_pageBar = nullptr;
    Ui::PaintWidget* m_ui = nullptr;
    std::array<DrawScene*, kMaxPages> m_scenes{};
    DrawScene* m_scene = nullptr;
    std::array<QUndoStack*, kMaxPages> m_stacks{};
    QUndoStack* m_stack = nullptr;
    std::array<unsigned char, kMaxPages> m_white{};
    int m_current = 0;
    int m_count = 1;
    QRect m_screenArea;
    const int m_pageBarGap = 20;
    bool m_active = false;
};

// The board its constructor registered; null before one exists.
WhiteBlackBoardWidget* GetWhiteBlackBoardWidget();
