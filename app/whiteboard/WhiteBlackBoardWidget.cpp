/*
 * One view shows one of kMaxPages pages, each a scene with its own undo stack, all built in the
 * constructor. m_scene and m_stack point at the shown page, and both the scenes' signals and the
 * tool bar's operations work through them, so they must change together, as ShowPage does. m_count
 * is the number of pages in use, m_current the index of the shown one, and m_white holds each
 * page's colour. The two bars are created at the first ShowToolBar, so code that may run earlier
 * tests them for null.
 */
#include "app/whiteboard/WhiteBlackBoardWidget.h"

#include <QAction>
#include <QGraphicsItem>
#include <QGuiApplication>
#include <QScreen>
#include <QUndoStack>

#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/DrawSurface.h"
#include "app/whiteboard/PaintPageWidget.h"
#include "app/whiteboard/PaintToolBarWidget.h"
#include "app/whiteboard/PopupPlacement.h"
#include "app/whiteboard/ShapePen.h"
#include "app/whiteboard/Ui_PaintWidget.h"
#include "app/widgets/DesktopClose.h"

namespace {

WhiteBlackBoardWidget* g_pWhiteBlackBoardWidget = nullptr;

const char kWhiteStyle[] = "background-color: rgb(255, 255, 255);";
const char kBlackStyle[] = "background-color: rgb(64, 91, 71);";

}  // namespace

// Null until a board is constructed and again after that board is destroyed.
WhiteBlackBoardWidget* GetWhiteBlackBoardWidget() { return g_pWhiteBlackBoardWidget; }

WhiteBlackBoardWidget::WhiteBlackBoardWidget(QWidget* parent, IRecordPort* record)
    : QWidget(parent), m_ui(new Ui::PaintWidget) {
    m_record = record;
    m_ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Opened and closed by the frame's switch alone, with its bars.
    RefuseDesktopClose(this);
    setMinimumHeight(104);
    setMinimumWidth(104);
    g_pWhiteBlackBoardWidget = this;
    QGraphicsView* view = m_ui->graphicsView;
    view->setStyleSheet(QLatin1String(kWhiteStyle));
    // Fixed once, before the first layout: the pages do not follow the
    // board's size.
    view->setSceneRect(view->rect());
    if (QScreen* screen = QGuiApplication::primaryScreen()) m_screenArea = screen->availableGeometry();

    // All pages are wired to the same slots. The slots for scene changes act on m_stack and
    // m_scene, not on the sender, so they count on the change coming from the shown page.
    for (int i = 0; i < kMaxPages; ++i) {
        m_stacks[i] = new QUndoStack(this);
        connect(m_stacks[i], &QUndoStack::canUndoChanged, this, &WhiteBlackBoardWidget::on_canUndoChanged);
        connect(m_stacks[i], &QUndoStack::canRedoChanged, this, &WhiteBlackBoardWidget::on_canRedoChanged);
    }
    m_stack = m_stacks[0];
    for (int i = 0; i < kMaxPages; ++i) {
        auto* scene = new DrawScene(this);
        m_scenes[i] = scene;
        scene->SetView(view);
        connect(scene, &DrawScene::itemMoved, this, &WhiteBlackBoardWidget::itemMoved);
        connect(scene, &DrawScene::itemAdded, this, &WhiteBlackBoardWidget::itemAdded);
        connect(scene, &DrawScene::itemRemove, this, &WhiteBlackBoardWidget::itemRemove);
        connect(scene, &DrawScene::itemResize, this, &WhiteBlackBoardWidget::itemResize);
        connect(scene, &DrawScene::itemCurColor, this, &WhiteBlackBoardWidget::on_itemCurColor);
        connect(scene, &DrawScene::itemCurSize, this, &WhiteBlackBoardWidget::on_itemCurSize);
    }
    m_scene = m_scenes[0];
    view->setScene(m_scene);
    // Every page starts white, in step with the style sheet given to the view above.
    m_white.fill(1);
}

// The stacks are children of this widget and are deleted only after this body has run, so they are
// still there to be cleared.
WhiteBlackBoardWidget::~WhiteBlackBoardWidget() {
    // The stacks free the shapes they hold before the scenes free theirs.
    for (QUndoStack* stack : m_stacks) stack->clear();
    delete m_ui;
    if (g_pWhiteBlackBoardWidget == this) g_pWhiteBlackBoardWidget = nullptr;
}

QGraphicsView* WhiteBlackBoardWidget::View() const { return m_ui->graphicsView; }

// ---- scene notifications ----

void WhiteBlackBoardWidget::itemAdded(QGraphicsItem* item) { drawsurface::PushAdded(m_stack, m_scene, item); }

// The item only triggers the removal; what is erased is the whole selection of the shown page.
void WhiteBlackBoardWidget::itemRemove(QGraphicsItem* item) {
    if (item) EraseSelected();
}

void WhiteBlackBoardWidget::itemMoved(QGraphicsItem* item, QPointF oldPosition) {
    drawsurface::PushMoved(m_stack, m_scene, item, oldPosition);
}

void WhiteBlackBoardWidget::itemResize(QGraphicsItem* item, int handle, QPointF scale) {
    drawsurface::PushResized(m_stack, m_scene, item, handle, scale);
}

void WhiteBlackBoardWidget::itemChanged() { drawsurface::PushPenSnapshot(m_stack, m_scene); }

void WhiteBlackBoardWidget::on_itemCurColor(QColor color) {
    if (m_toolBar) m_toolBar->SetCurColor(color);
}

void WhiteBlackBoardWidget::on_itemCurSize(int size) {
    if (m_toolBar) m_toolBar->SetCurSize(size);
}

void WhiteBlackBoardWidget::on_canUndoChanged(bool canUndo) {
    if (m_toolBar) m_toolBar->SetUndoEnabled(canUndo);
}

void WhiteBlackBoardWidget::on_canRedoChanged(bool canRedo) {
    if (m_toolBar) m_toolBar->SetRedoEnabled(canRedo);
}

// ---- operations of the tool bar ----

void WhiteBlackBoardWidget::EraseSelected() { drawsurface::PushEraseSelection(m_stack, m_scene); }

void WhiteBlackBoardWidget::ClearScene() { drawsurface::Clear(m_scene, m_stack); }

void WhiteBlackBoardWidget::ApplyPenToSelection() { ApplyPenToSelectedShapes(m_scene); }

void WhiteBlackBoardWidget::ClearSelection() { m_scene->clearSelection(); }

// The action is tied to the stack shown at the time of the call and does not follow a page change,
// hence the RebindUndoRedo in ShowPage. It is a child of the board, which frees it at the latest.
QAction* WhiteBlackBoardWidget::CreateUndoAction() {
    return m_stack->createUndoAction(this, QString::fromUtf8("撤销"));
}

QAction* WhiteBlackBoardWidget::CreateRedoAction() {
    return m_stack->createRedoAction(this, QString::fromUtf8("重做"));
}

// ---- pages ----

void WhiteBlackBoardWidget::ApplyPageStyle() {
    View()->setStyleSheet(QLatin1String(m_white[m_current] ? kWhiteStyle : kBlackStyle));
}

// Changes the shown page alone; the other pages keep their colours.
void WhiteBlackBoardWidget::SetBlackBoard(bool black) {
    m_white[m_current] = black ? 0 : 1;
    ApplyPageStyle();
}

// Callers set m_current to the same index first, because the colour and the label are read through
// m_current. The index is used unchecked. m_stack is switched before the tool bar rebinds, so that
// actions created from then on belong to the new page.
void WhiteBlackBoardWidget::ShowPage(int index) {
    m_scene = m_scenes[index];
    View()->setScene(m_scene);
    m_stack = m_stacks[index];
    if (m_toolBar) m_toolBar->RebindUndoRedo();
    ApplyPageStyle();
    if (m_toolBar) m_toolBar->SetBoardLabel(m_white[m_current] != 0);
}

void WhiteBlackBoardWidget::WipePage(int index) {
    drawsurface::Clear(m_scenes[index], m_stacks[index]);
}

// The new page goes to the end, wherever the user stands: with three pages and the first shown,
// the count becomes 4 and index 3 is shown. It takes the colour of the page left behind, which is
// why that is read before m_current changes.
void WhiteBlackBoardWidget::AddPage() {
    if (m_count >= kMaxPages) return;
    const unsigned char colour = m_white[m_current];
    ++m_count;
    m_current = m_count - 1;
    // The slot may still hold drawings, since ResetPages wipes page 0 only.
    WipePage(m_current);
    m_white[m_current] = colour;
    ShowPage(m_current);
}

void WhiteBlackBoardWidget::PrevPage() {
    if (m_current <= 0) return;
    --m_current;
    ShowPage(m_current);
}

void WhiteBlackBoardWidget::NextPage() {
    // Stops at the last page in use, not at kMaxPages, so unused slots are never reached from
    // here.
    if (m_current >= m_count - 1) return;
    ++m_current;
    ShowPage(m_current);
}

// The colours are reset while m_count still tells how many pages were in use. Later pages keep
// their contents, out of reach, until AddPage takes their slot again.
void WhiteBlackBoardWidget::ResetPages() {
    for (int i = 0; i < m_count; ++i) m_white[i] = 1;
    m_count = 1;
    m_current = 0;
    WipePage(0);
    ShowPage(0);
    if (m_pageBar) m_pageBar->UpdatePageLabel();
}

// ---- bars ----

QPoint WhiteBlackBoardWidget::PageBarPosition(const QRect& g, int w, int h, const QRect& avail) {
    const int x = (g.left() + g.right()) / 2 - w / 2;
    int y = g.bottom() + 20;
    if (h + y >= avail.bottom()) y = g.bottom() - h - 20;
    if (h + y >= avail.bottom() + 1) y = avail.bottom() - h + 1;
    return QPoint(x, y);
}

void WhiteBlackBoardWidget::ShowToolBar() {
    // The connections sit inside the creation branch, so opening the bars again does not connect
    // them twice.
    if (!m_toolBar) {
        m_toolBar = new PaintToolBarWidget(this, m_record);
        m_toolBar->SetBoardWidget(this);
        connect(m_toolBar, &PaintToolBarWidget::ClearSection, this, &WhiteBlackBoardWidget::ClearSelection);
        for (DrawScene* scene : m_scenes) {
            connect(scene, &DrawScene::closeToolBar, m_toolBar, &PaintToolBarWidget::ClosePopups);
        }
    }
    if (!m_pageBar) {
        m_pageBar = new PaintPageWidget(this);
        m_pageBar->SetBoard(this);
    }
    // Refreshed on each opening, as the bar is kept while hidden and the pages may have changed
    // since.
    m_pageBar->UpdatePageLabel();

    const QRect g = geometry();
    m_toolBar->move(ToolBarShowPosition(g, m_toolBar->size(), m_screenArea));
    m_toolBar->SyncToolFromButtons();
    m_toolBar->SyncPenFromSwatch();
    m_toolBar->show();

    m_pageBar->move(PageBarPosition(g, m_pageBar->width(), m_pageBar->height(), m_screenArea));
    m_pageBar->show();
}

// Moves hidden bars too, but neither creates nor shows one.
void WhiteBlackBoardWidget::MoveToolBar() {
    const QRect f = frameGeometry();
    if (m_toolBar) {
        m_toolBar->move(ToolBarMovePosition(f, m_toolBar->size(), m_screenArea));
        m_toolBar->MovePopups();
    }
    if (m_pageBar) m_pageBar->move(PageBarPosition(f, m_pageBar->width(), m_pageBar->height(), m_screenArea));
}

// The bars are only hidden, so they keep their state for the next ShowToolBar; the popups are
// closed separately.
void WhiteBlackBoardWidget::HideToolBar() {
    if (m_toolBar) {
        m_toolBar->hide();
        m_toolBar->ClosePopups();
    }
    if (m_pageBar) m_pageBar->hide();
}

void WhiteBlackBoardWidget::RaiseToolBar() {
    if (m_toolBar && m_toolBar->isVisible()) m_toolBar->raise();
    if (m_pageBar && m_pageBar->isVisible()) m_pageBar->raise();
}

// Closes just the figure library; both bars stay as they are.
void WhiteBlackBoardWidget::CloseToolBar() {
    if (m_toolBar) m_toolBar->CloseFigureLibrary();
}
