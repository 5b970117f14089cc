/*
 * Hosts the doodle drawing surface: a nearly transparent window with a scene, an undo stack and a
 * tool bar created on first use. Edits reported by the scene become commands on the stack, while
 * the stack's undo and redo states and the scene's current colour and size go to the tool bar.
 * Requests from the tool bar arrive as direct calls and end in the same scene and stack. Leaving
 * is only signalled with exitRequested, from the exit button or a close request; hiding the window
 * is left to the receiver.
 */
#include "app/whiteboard/DoodleWidget.h"

#include <QAction>
#include <QCursor>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QPixmap>
#include <QUndoStack>

#include "app/whiteboard/DoodleToolWidget.h"
#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/DrawSurface.h"
#include "app/whiteboard/ShapePen.h"
#include "app/whiteboard/Ui_PaintWidget.h"
#include "app/whiteboard/WhiteboardResources.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/PrimaryScreen.h"
#include "platform/stacking/CloseRequest.h"

namespace {
// The layer constructed last; null before the first one and after that one is destroyed.
DoodleWidget* g_pDoodleWidget = nullptr;

// The tool bar stands this far left of the canvas.
constexpr int kToolBarOffset = 63;
}  // namespace

DoodleWidget* GetDoodleWidget() { return g_pDoodleWidget; }

DoodleWidget::DoodleWidget(QWidget* parent, IRecordPort* record)
    : QWidget(parent), ui(new Ui::PaintWidget), m_record(record) {
    InitWhiteboardResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    g_pDoodleWidget = this;
    setAttribute(Qt::WA_TranslucentBackground);
    // Not quite transparent, so that every pixel takes the mouse.
    setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255,1);"));
    ui->graphicsView->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255,2);"));

    // Stack and scene are children of this widget and are freed by the base destructor, after the
    // destructor body has emptied the stack.
    m_pUndoStack = new QUndoStack(this);
    m_pScene = new DrawScene(this);
    m_pScene->SetView(ui->graphicsView);
    ui->graphicsView->setScene(m_pScene);
    // Once, before the first layout: the scene keeps this rectangle.
    ui->graphicsView->setSceneRect(ui->graphicsView->rect());
    // Read once; both ways of placing the tool bar are limited by this size.
    m_screenArea = PrimaryAvailableGeometry();

    connect(m_pScene, &DrawScene::itemMoved, this, &DoodleWidget::itemMoved);
    connect(m_pScene, &DrawScene::itemAdded, this, &DoodleWidget::itemAdded);
    connect(m_pScene, &DrawScene::itemRemove, this, &DoodleWidget::itemRemove);
    connect(m_pScene, &DrawScene::itemResize, this, &DoodleWidget::itemResize);
    connect(m_pScene, &DrawScene::itemCurColor, this, &DoodleWidget::on_itemCurColor);
    connect(m_pScene, &DrawScene::itemCurSize, this, &DoodleWidget::on_itemCurSize);
    connect(m_pUndoStack, &QUndoStack::canUndoChanged, this, &DoodleWidget::on_canUndoChanged);
    connect(m_pUndoStack, &QUndoStack::canRedoChanged, this, &DoodleWidget::on_canRedoChanged);
}

DoodleWidget::~DoodleWidget() {
    // The commands give back what they own before the scene frees the rest.
    m_pUndoStack->clear();
    // A newer layer may have taken the global over, and its entry must survive.
    if (g_pDoodleWidget == this) g_pDoodleWidget = nullptr;
    delete ui;
}

QGraphicsView* DoodleWidget::view() const { return ui->graphicsView; }

// ---- scene notifications ----

void DoodleWidget::itemAdded(QGraphicsItem* item) { drawsurface::PushAdded(m_pUndoStack, m_pScene, item); }

// The item serves only as a sign that there is something to remove; what gets erased is the
// selection.
void DoodleWidget::itemRemove(QGraphicsItem* item) {
    if (item) EraseSelected();
}

// The old position travels with the signal because undo needs it to put the item back.
void DoodleWidget::itemMoved(QGraphicsItem* item, QPointF oldPosition) {
    drawsurface::PushMoved(m_pUndoStack, m_pScene, item, oldPosition);
}

void DoodleWidget::itemResize(QGraphicsItem* item, int handle, QPointF scale) {
    drawsurface::PushResized(m_pUndoStack, m_pScene, item, handle, scale);
}

void DoodleWidget::itemChanged() { drawsurface::PushPenSnapshot(m_pUndoStack, m_pScene); }

// The scene can report before the tool bar is first shown, hence the null check in this and the
// next three slots.
void DoodleWidget::on_itemCurColor(QColor color) {
    if (m_pToolBar) m_pToolBar->SetCurColor(color);
}

void DoodleWidget::on_itemCurSize(int size) {
    if (m_pToolBar) m_pToolBar->SetCurSize(size);
}

void DoodleWidget::on_canUndoChanged(bool canUndo) {
    if (m_pToolBar) m_pToolBar->SetUndoEnabled(canUndo);
}

void DoodleWidget::on_canRedoChanged(bool canRedo) {
    if (m_pToolBar) m_pToolBar->SetRedoEnabled(canRedo);
}

// ---- operations ----

void DoodleWidget::EraseSelected() {
    const QPixmap eraser(QStringLiteral(":/toolbar/images/icon_Drop.png"));
    // The hot spot is the middle of the picture, so the eraser acts where its centre is seen.
    ui->graphicsView->setCursor(QCursor(eraser, eraser.width() / 2, eraser.height() / 2));
    drawsurface::PushEraseSelection(m_pUndoStack, m_pScene);
}

void DoodleWidget::ClearScene() { drawsurface::Clear(m_pScene, m_pUndoStack); }

// The action belongs to this layer, and the stack itself enables and disables it.
QAction* DoodleWidget::CreateUndoAction() {
    return m_pUndoStack->createUndoAction(this, QString::fromUtf8("撤销"));
}

QAction* DoodleWidget::CreateRedoAction() {
    return m_pUndoStack->createRedoAction(this, QString::fromUtf8("重做"));
}

void DoodleWidget::ApplyPenToSelection() { ApplyPenToSelectedShapes(m_pScene); }

void DoodleWidget::ClearSelection() { m_pScene->clearSelection(); }

// ---- tool bar ----

QPoint DoodleWidget::ShownToolBarPos(const QRect& g, const QSize& toolBar, const QRect& available) {
    // A canvas at (100, 100) of 800 x 600 with a bar of 94 x 633 gives x = 100 - 63 = 37 and y =
    // 100 - 33 / 2 = 84, the bar being centred on the canvas's height.
    int x = g.x() - kToolBarOffset;
    int y = g.y() + (g.height() - toolBar.height()) / 2;
    // A bar that would touch or pass the left edge is set 5 px in: a canvas at x = 63 gives 0, and
    // so 5.
    if (x <= 0) x = 5;
    if (y < 0) y = 0;
    // Applied last, so the bottom limit wins over the top one when both are broken.
    if (y > available.height() - toolBar.height()) y = available.height() - toolBar.height();
    return QPoint(x, y);
}

QPoint DoodleWidget::MovedToolBarPos(const QRect& g, const QSize& toolBar, const QRect& available) {
    int x = g.x() - kToolBarOffset;
    int y = g.y() + (g.height() - toolBar.height()) / 2;
    // Unlike the first placement, exactly 0 is kept here.
    if (x < 0) x = 5;
    // Keeps the whole bar on the screen at the right: 1920 wide, a canvas at x = 1900 gives 1837,
    // and 1837 + 94 is too far, so x becomes 1826.
    if (x + toolBar.width() > available.width()) x = available.width() - toolBar.width();
    if (y < 0) y = 0;
    if (y + toolBar.height() > available.height()) y = available.height() - toolBar.height();
    return QPoint(x, y);
}

bool DoodleWidget::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    if (plat::IsCloseRequest(eventType, message)) {
        emit exitRequested();
        // Reports the message as handled, so Qt does not close the window itself; it stays until
        // the receiver of the signal acts.
        return true;
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void DoodleWidget::ShowToolBar() {
    // Built once and then reused. SetDoodleWidget follows the construction directly, because the
    // bar's host calls do nothing without it.
    if (!m_pToolBar) {
        m_pToolBar = new DoodleToolWidget(this, m_record);
        m_pToolBar->SetDoodleWidget(this);
        connect(m_pToolBar, &DoodleToolWidget::exitRequested, this, &DoodleWidget::exitRequested);
        connect(m_pScene, &DrawScene::closeToolBar, m_pToolBar, &DoodleToolWidget::ClosePopups);
        connect(m_pToolBar, &DoodleToolWidget::ClearSection, this, &DoodleWidget::ClearSelection);
    }
    m_pToolBar->move(ShownToolBarPos(geometry(), m_pToolBar->size(), m_screenArea));
    // Repeated on every showing, so that tool and pen match what the bar displays before it
    // appears.
    m_pToolBar->SyncToolFromButtons();
    m_pToolBar->SyncPenFromSwatch();
    m_pToolBar->show();
}

void DoodleWidget::MoveToolBar() {
    if (!m_pToolBar) return;
    m_pToolBar->move(MovedToolBarPos(frameGeometry(), m_pToolBar->size(), m_screenArea));
    // After the move, so that the popups are placed with the bar already in its new position.
    m_pToolBar->MovePopups();
}

void DoodleWidget::HideToolBar() {
    if (!m_pToolBar) return;
    m_pToolBar->hide();
    // Popups are windows of their own and have to be closed separately from the bar.
    m_pToolBar->ClosePopups();
}

void DoodleWidget::CloseToolBar() {
    // Closes just the figure library; the bar object is kept for the next showing.
    if (m_pToolBar) m_pToolBar->CloseFigureLibrary();
}
