/*
 * Turns clicks on the tool buttons into writes to the global drawing state, and calls the hooks of
 * the derived class when its drawing layer has to react. InitToolBar has to run before the other
 * methods, which use m_buttons without a null check. The popups are built on first use and their
 * pointers kept, so code outside the toggles tests them for null. The pen changes along two paths:
 * a choice in the popup goes through OnColorChosen or OnSizeChosen and ends in HostApplyPen, while
 * SetCurColor and SetCurSize take over a selected shape's values without calling that hook.
 */
#include "app/whiteboard/DrawToolBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>


#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/DxfSegWidget.h"
#include "app/whiteboard/GraphicsItem.h"
#include "app/whiteboard/LinesChoosedWidget.h"
#include "app/whiteboard/PaintSizeColorWidget.h"
#include "app/whiteboard/PopupPlacement.h"
#include "app/whiteboard/ToolBarLooks.h"
#include "app/whiteboard/WhiteboardResources.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/WindowStacking.h"

namespace {

QIcon ToolIcon(const char* name) { return QIcon(ToolBarPicture(name)); }

}  // namespace

DrawToolBar::DrawToolBar(QWidget* parent, int eraserMode, IRecordPort* record)
    : QWidget(parent), m_eraserMode(eraserMode), m_record(record) {
    InitWhiteboardResources();
}

DrawToolBar::~DrawToolBar() = default;

void DrawToolBar::InitToolBar(const Buttons& buttons) {
    m_buttons = buttons;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    setMaximumWidth(58);
    // setChecked does not emit clicked, so this leaves g_drawShape alone until a click or
    // SyncToolFromButtons.
    m_buttons.select->setChecked(true);
    if (QScreen* screen = QGuiApplication::primaryScreen()) m_screenArea = screen->availableGeometry();

    // The dot lies centred on the swatch, so both open the same popup wherever the click lands. A
    // toggle slot connected twice would open and close its popup in one click; UniqueConnection
    // refuses the second connection.
    connect(m_buttons.sizeDot, &QPushButton::clicked, this, &DrawToolBar::ToggleSizeColorPopup,
            Qt::UniqueConnection);
    connect(m_buttons.swatch, &QPushButton::clicked, this, &DrawToolBar::ToggleSizeColorPopup, Qt::UniqueConnection);
    connect(m_buttons.lines, &QPushButton::clicked, this, &DrawToolBar::ToggleLinesPopup, Qt::UniqueConnection);
    connect(m_buttons.figure, &QPushButton::clicked, this, &DrawToolBar::ToggleFigureLibrary, Qt::UniqueConnection);

    const std::pair<QAbstractButton*, int> tools[] = {
        {m_buttons.select, kShapeSelect}, {m_buttons.rect, kShapeRect},
        {m_buttons.ellipse, kShapeEllipse}, {m_buttons.pen, kShapePen},
        {m_buttons.highlighter, kShapeHighlighter}, {m_buttons.text, kShapeText},
    };
    for (const auto& tool : tools) {
        // The lambda keeps its own copy of the shape, because the array is gone once this method
        // returns.
        const int shape = tool.second;
        connect(tool.first, &QAbstractButton::clicked, this, [this, shape] { PickTool(shape); });
    }
    connect(m_buttons.eraser, &QPushButton::clicked, this, &DrawToolBar::PickEraser);
    connect(m_buttons.clear, &QPushButton::clicked, this, &DrawToolBar::PickClear);
    // Above its drawing layer whatever the user clicks there.
    MarkAsPalette(this);
}

// With either action missing no bar is made, and ReplaceUndoRedoActions then does nothing as well.
// Both actions start with the greyed pictures, which SetUndoEnabled and SetRedoEnabled swap later.
void DrawToolBar::CreateUndoRedoBars(QWidget* parent, QAction* undo, QAction* redo, const QRect& undoGeometry,
                                     const QRect& redoGeometry) {
    if (!undo || !redo) return;
    m_undoAction = undo;
    m_redoAction = redo;
    m_undoAction->setIcon(ToolIcon("icon_chex_dis.png"));
    m_undoAction->setToolTip(QString::fromUtf8("撤销"));
    m_redoAction->setIcon(ToolIcon("icon_chex_fan_dis.png"));
    m_redoAction->setToolTip(QString::fromUtf8("重做"));
    m_undoBar = new QToolBar(parent);
    m_undoBar->addAction(m_undoAction);
    m_undoBar->setGeometry(undoGeometry);
    m_redoBar = new QToolBar(parent);
    m_redoBar->addAction(m_redoAction);
    m_redoBar->setGeometry(redoGeometry);
}

// The members are set before the icons are refreshed, because SetUndoEnabled and SetRedoEnabled
// work on them. The refresh is needed since the new actions arrive with their own enabled state.
void DrawToolBar::ReplaceUndoRedoActions(QAction* undo, QAction* redo) {
    if (!m_undoBar || !m_redoBar || !undo || !redo) return;
    m_undoAction = undo;
    m_redoAction = redo;
    m_undoBar->clear();
    m_undoBar->addAction(m_undoAction);
    m_redoBar->clear();
    m_redoBar->addAction(m_redoAction);
    SetUndoEnabled(m_undoAction->isEnabled());
    SetRedoEnabled(m_redoAction->isEnabled());
}

// ---- tools ----

void DrawToolBar::PickTool(int shape) {
    // Has to come before ClosePopups, which reads g_drawShape to decide whether the figure library
    // stays open.
    g_drawShape = shape;
    g_drawMode = 0;
    ClosePopups();
    emit ClearSection();
}

// The eraser is a mode and not a shape: the shape falls back to select and g_drawMode carries this
// bar's eraser value. Both are set before the hook runs. ClearSection is not emitted here, unlike
// in PickTool.
void DrawToolBar::PickEraser() {
    g_drawShape = kShapeSelect;
    g_drawMode = m_eraserMode;
    HostEraseSelected();
    ClosePopups();
}

void DrawToolBar::PickClear() {
    // An active eraser stays active after clearing, while another mode goes back to 0. The shape
    // is untouched, so with the figure tool active ClosePopups leaves the library open.
    if (g_drawMode != m_eraserMode) g_drawMode = 0;
    HostClearScene();
    ClosePopups();
}

// The first checked button wins. When none is checked, the globals keep their values.
void DrawToolBar::SyncToolFromButtons() {
    const std::pair<QAbstractButton*, int> tools[] = {
        {m_buttons.select, kShapeSelect}, {m_buttons.rect, kShapeRect},
        {m_buttons.ellipse, kShapeEllipse}, {m_buttons.text, kShapeText},
        {m_buttons.highlighter, kShapeHighlighter}, {m_buttons.pen, kShapePen},
    };
    for (const auto& tool : tools) {
        if (tool.first->isChecked()) {
            g_drawShape = tool.second;
            g_drawMode = 0;
            return;
        }
    }
    if (m_buttons.lines->isChecked()) {
        // The lines button has no fixed shape of its own here. Before the popup exists,
        // g_drawShape simply keeps its value.
        if (m_linesPopup) m_linesPopup->SyncLineTool();
        g_drawMode = 0;
    } else if (m_buttons.eraser->isChecked()) {
        g_drawShape = kShapeSelect;
        g_drawMode = m_eraserMode;
    } else if (m_buttons.figure->isChecked()) {
        g_drawShape = kShapeFigure;
        g_drawMode = 0;
    }
}

void DrawToolBar::SyncPenFromSwatch() {
    // The swatch's style sheet doubles as the store of its colour, so it is read back from there.
    g_penColor = SwatchColor(m_buttons.swatch->styleSheet());
    // ResizeDot makes the dot two pixels wider than the pen. A dot 6 wide gives pen width 4 and
    // font size 2 * 4 + 10 = 18.
    g_penWidth = m_buttons.sizeDot->width() - 2;
    g_fontSize = 2 * g_penWidth + 10;
}

// ---- popups ----

bool DrawToolBar::PopupsLeft() const { return PopupsOpenLeft(frameGeometry(), CurrentRecAreaGeometry(m_record)); }

void DrawToolBar::ClosePopups() {
    if (m_linesPopup) m_linesPopup->close();
    if (m_sizeColorPopup) m_sizeColorPopup->close();
    if (m_figureLibrary && g_drawShape != kShapeFigure) m_figureLibrary->close();
}

// Closes the library even while a figure is being placed, which ClosePopups does not do.
void DrawToolBar::CloseFigureLibrary() {
    if (m_figureLibrary) m_figureLibrary->close();
}

void DrawToolBar::MovePopups() {
    const bool left = PopupsLeft();
    if (m_linesPopup) {
        m_linesPopup->setGeometry(
            PopupGeometry(WhiteboardPopup::kLines, m_buttons.lines->mapToGlobal(QPoint(0, 0)), left));
    }
    if (m_sizeColorPopup) {
        m_sizeColorPopup->setGeometry(
            PopupGeometry(WhiteboardPopup::kSizeColor, m_buttons.swatch->mapToGlobal(QPoint(0, 0)), left));
    }
}

void DrawToolBar::ToggleSizeColorPopup() {
    if (!m_sizeColorPopup) {
        m_sizeColorPopup = new PaintSizeColorWidget(this);
        MarkAsPalette(m_sizeColorPopup);
        // isVisible is also false while the whole tool bar is hidden, so a choice arriving then is
        // dropped.
        connect(m_sizeColorPopup, &PaintSizeColorWidget::SizeChanged, this, [this](int px) {
            if (m_buttons.sizeDot->isVisible()) OnSizeChosen(px);
        });
        connect(m_sizeColorPopup, &PaintSizeColorWidget::ColorChanged, this, [this](int id) {
            if (m_buttons.swatch->isVisible()) OnColorChosen(id);
        });
    }
    // Placed anew on every click, because the bar may have been dragged since the last one.
    m_sizeColorPopup->setGeometry(
        PopupGeometry(WhiteboardPopup::kSizeColor, m_buttons.swatch->mapToGlobal(QPoint(0, 0)), PopupsLeft()));
    if (m_sizeColorPopup->isVisible()) {
        m_sizeColorPopup->close();
    } else {
        m_sizeColorPopup->show();
    }
    // Closed one by one: ClosePopups would also close the popup just shown, and would keep the
    // library open while the figure tool is active.
    if (m_linesPopup) m_linesPopup->close();
    if (m_figureLibrary) m_figureLibrary->close();
}

void DrawToolBar::ToggleLinesPopup() {
    if (!m_linesPopup) {
        m_linesPopup = new LinesChoosedWidget(this);
        MarkAsPalette(m_linesPopup);
        connect(m_linesPopup, &LinesChoosedWidget::ChangeLines, this, &DrawToolBar::SetLinesButtonStyle);
    }
    m_linesPopup->setGeometry(
        PopupGeometry(WhiteboardPopup::kLines, m_buttons.lines->mapToGlobal(QPoint(0, 0)), PopupsLeft()));
    // These steps also run on the click that closes the popup, so the button selects the line tool
    // either way.
    g_drawMode = 0;
    emit ClearSection();
    m_linesPopup->SyncLineTool();
    if (m_linesPopup->isVisible()) {
        m_linesPopup->close();
    } else {
        m_linesPopup->show();
    }
    if (m_sizeColorPopup) m_sizeColorPopup->close();
    if (m_figureLibrary) m_figureLibrary->close();
}

void DrawToolBar::ToggleFigureLibrary() {
    // Remembered before the pointer is set, so that FillSegTable preselects a figure on the first
    // opening and later openings keep the user's choice.
    const bool created = !m_figureLibrary;
    if (created) {
        m_figureLibrary = new DxfSegWidget(this);
        MarkAsPalette(m_figureLibrary);
    }
    // ReloadSubject fills the map that FillSegTable reads, so it goes first.
    m_figureLibrary->ReloadSubject();
    m_figureLibrary->FillSegTable(created);
    m_figureLibrary->FillRecentTable();
    m_figureLibrary->setGeometry(
        PopupGeometry(WhiteboardPopup::kFigureLibrary, m_buttons.figure->mapToGlobal(QPoint(0, 0)), PopupsLeft()));
    emit ClearSection();
    if (m_figureLibrary->isVisible()) {
        m_figureLibrary->close();
    } else {
        // FillSegTable sets this shape only if the current figure belongs to the subject shown, so
        // opening sets it in any case.
        g_drawShape = kShapeFigure;
        m_figureLibrary->show();
    }
    if (m_linesPopup) m_linesPopup->close();
    if (m_sizeColorPopup) m_sizeColorPopup->close();
}

void DrawToolBar::SetLinesButtonStyle(int line) {
    const QString style = LinesButtonStyle(line);
    // An empty style would wipe the button's own look, so the present one is kept.
    if (!style.isEmpty()) m_buttons.lines->setStyleSheet(style);
}

// ---- pen ----

void DrawToolBar::TextReEditCheck() {
    DrawScene* scene = HostScene();
    if (!scene) return;
    const QList<QGraphicsItem*> selected = scene->selectedItems();
    // Besides ruling out a multiple selection, this keeps first() from being called on an empty
    // list.
    if (selected.size() != 1) return;
    GraphicsItem* shape = AsShape(selected.first());
    if (shape && shape->IsText() && !shape->IsPressed()) scene->SetTextEditState(1);
}

// HostItemChanged runs before the globals change and HostApplyPen after, so the layer can still
// see the old pen in the first and finds the new one in the second. An unknown id changes no
// colour, yet both hooks run.
void DrawToolBar::OnColorChosen(int id) {
    HostItemChanged();
    QColor color;
    if (PenColorForId(id, &color)) {
        m_buttons.swatch->setStyleSheet(SwatchStyle(color));
        g_penColor = color;
    }
    HostApplyPen();
    TextReEditCheck();
}

// With a swatch 24 wide at x 10 and px 4, the dot is 6 wide and starts at 10 + (24 - 6) / 2 = 19.
// Both geometries are relative to the parent, so the two buttons need the same parent.
void DrawToolBar::ResizeDot(int px) {
    const QRect swatch = m_buttons.swatch->geometry();
    m_buttons.sizeDot->setGeometry(swatch.x() + (swatch.width() - px - 2) / 2,
                                   swatch.y() + (swatch.height() - px - 2) / 2, px + 2, px + 2);
}

void DrawToolBar::OnSizeChosen(int px) {
    HostItemChanged();
    ResizeDot(px);
    ApplySize(px);
    HostApplyPen();
}

void DrawToolBar::ApplySize(int px) {
    int side = 0;
    int radius = 0;
    // A size without a look leaves pen width and font size as they were. The font formula is the
    // one in SyncPenFromSwatch, and the two have to stay in step.
    if (SizeDotLook(px, &side, &radius)) {
        m_buttons.sizeDot->setStyleSheet(SizeDotStyle(side, radius));
        g_penWidth = px;
        g_fontSize = 2 * px + 10;
    }
    TextReEditCheck();
}

void DrawToolBar::SetCurColor(QColor color) {
    color.setAlpha(255);
    // Id 0 means the colour is not in the palette. The swatch then keeps its old colour while
    // g_penColor changes, and a later SyncPenFromSwatch returns to the swatch's colour.
    if (const int id = PenColorId(color)) {
        m_buttons.swatch->setStyleSheet(SwatchStyle(color));
        if (m_sizeColorPopup) m_sizeColorPopup->ShowColorMark(id);
    }
    g_penColor = color;
}

void DrawToolBar::SetCurSize(int size) {
    ResizeDot(size);
    ApplySize(size);
    if (m_sizeColorPopup) m_sizeColorPopup->CheckSizeButton(size);
}

// Swaps the picture only; the action's enabled state is not touched.
void DrawToolBar::SetUndoEnabled(bool enabled) {
    if (m_undoAction) m_undoAction->setIcon(ToolIcon(enabled ? "icon_chex.png" : "icon_chex_dis.png"));
}

void DrawToolBar::SetRedoEnabled(bool enabled) {
    if (m_redoAction) m_redoAction->setIcon(ToolIcon(enabled ? "icon_chex_fan.png" : "icon_chex_fan_dis.png"));
}

// ---- dragging ----

void DrawToolBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    ClosePopups();
    // Pressing at (110, 220) with the window at (100, 200) stores (10, 20). Moving the cursor to
    // (160, 240) then puts the window at (150, 220).
    m_dragOffset = event->globalPos() - frameGeometry().topLeft();
    event->accept();
}

void DrawToolBar::mouseMoveEvent(QMouseEvent* event) {
    // A move event reports held buttons in buttons(), not button(). The equality also stops the
    // drag while a second button is down.
    if (event->buttons() != Qt::LeftButton) return;
    QPoint p = event->globalPos() - m_dragOffset;
    if (p.x() < 0) p.setX(0);
    if (p.y() < 0) p.setY(0);
    // In an area 1920 wide, a bar 58 wide stops at x 1862.
    if (p.x() + width() > m_screenArea.width()) p.setX(m_screenArea.width() - width());
    if (p.y() + height() > m_screenArea.height()) p.setY(m_screenArea.height() - height());
    move(p);
    event->accept();
}
