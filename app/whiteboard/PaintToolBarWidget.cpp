/*
 * Lays out the whiteboard's tool bar and links the shared DrawToolBar logic to the board.
 * SetupForm fills m_form, which InitToolBar then receives, so that order is fixed. The Host
 * methods pass requests on to m_board, and do nothing without one. The label at the bottom doubles
 * as a switch: its text is the only record kept here of which board colour comes next.
 */
#include "app/whiteboard/PaintToolBarWidget.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "app/whiteboard/ToolBarLooks.h"
#include "app/whiteboard/WhiteBlackBoardWidget.h"
#include "app/whiteboard/WhiteboardState.h"

namespace {

// The label names the board that a click switches to, not the one on show: while the page is white
// it reads as the black one.
const char kBlackLabel[] = "黑板";
const char kWhiteLabel[] = "白板";

// The whiteboard's value of g_drawMode while erasing.
constexpr int kBoardEraserMode = 1;

// Names are Latin-1, but tips hold Chinese text and have to be decoded as UTF-8.
QRadioButton* ToolRadio(QWidget* panel, const char* name, const QRect& geometry, const char* tip,
                        const char* normal, const char* selected) {
    auto* button = new QRadioButton(panel);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setToolTip(QString::fromUtf8(tip));
    button->setIconSize(QSize(16, 16));
    button->setStyleSheet(RadioToolStyle(normal, selected));
    button->setAutoExclusive(true);
    return button;
}

// One flag sets both checkable and auto-exclusive. Auto-exclusive buttons with the same parent
// release one another, so a checkable push button joins the radio tools in a single choice. Clear
// passes false: it is an action and must not replace the current tool.
QPushButton* ToolPush(QWidget* panel, const char* name, const QRect& geometry, const char* tip, bool checkable) {
    auto* button = new QPushButton(panel);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setToolTip(QString::fromUtf8(tip));
    button->setIconSize(QSize(16, 16));
    button->setCheckable(checkable);
    button->setAutoExclusive(checkable);
    return button;
}

QFrame* Separator(QWidget* panel, const char* name, int y) {
    auto* line = new QFrame(panel);
    line->setObjectName(QLatin1String(name));
    line->setGeometry(14, y, 30, 2);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("background-color: rgb(111, 111, 111);"));
    return line;
}

}  // namespace

PaintToolBarWidget::PaintToolBarWidget(QWidget* parent, IRecordPort* record)
    : DrawToolBar(parent, kBoardEraserMode, record) {
    // Has to come first: it creates the buttons handed to InitToolBar and the label that gets the
    // event filter.
    SetupForm();
    InitToolBar(m_form);
    // A QLabel has no clicked signal, so its presses are caught in eventFilter.
    m_boardLabel->installEventFilter(this);
    // Without a board there are no undo and redo actions to show, and the bar is built without
    // them.
    if (WhiteBlackBoardWidget* board = GetWhiteBlackBoardWidget()) {
        // The two places fill the gap between the eraser, which ends at y 391, and clear, which
        // starts at 498.
        CreateUndoRedoBars(m_panel, board->CreateUndoAction(), board->CreateRedoAction(), QRect(14, 411, 30, 30),
                           QRect(14, 450, 30, 30));
    }
}

PaintToolBarWidget::~PaintToolBarWidget() = default;

void PaintToolBarWidget::SetupForm() {
    setObjectName(QStringLiteral("ToolWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(94, 632);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("ToolBarWidget"));
    // The panel covers 58 of the window's 94 pixels in width and its full height.
    m_panel->setGeometry(0, 0, 58, 632);
    m_panel->setMaximumSize(58, 632);
    m_panel->setStyleSheet(ToolPanelStyle("ToolBarWidget"));

    m_form.select = ToolRadio(m_panel, "ChoosedRadioButton", QRect(18, 15, 24, 24), "选择", "icon_xuanz.png",
                              "icon_xuanz_sel.png");
    m_form.rect =
        ToolRadio(m_panel, "RectRadioButton", QRect(17, 60, 24, 24), "矩形", "icon_jux.png", "icon_jux_sel.png");
    m_form.ellipse = ToolRadio(m_panel, "CircualRadioButton", QRect(17, 102, 24, 24), "椭圆", "icon_yuanx.png",
                               "icon_yuanx_sel.png");
    m_form.pen =
        ToolRadio(m_panel, "PaintRadioButton", QRect(17, 144, 24, 24), "画笔", "icon_huab.png", "icon_huab_sel.png");
    m_form.highlighter = ToolRadio(m_panel, "NitePenRadioButton", QRect(17, 186, 24, 24), "荧光笔",
                                   "icon_yingb.png", "icon_yingb_sel.png");
    m_form.lines = ToolPush(m_panel, "LinesPushButton", QRect(17, 228, 24, 24), "线形选择", true);
    // Index 0 is the solid line, the same one the line popup falls back to when nothing is
    // checked.
    m_form.lines->setStyleSheet(LinesButtonStyle(0));
    m_form.text =
        ToolRadio(m_panel, "TextRadioButton", QRect(17, 267, 24, 24), "文字", "icon_font.png", "icon_font_sel.png");
    m_form.figure = ToolPush(m_panel, "DxfPushButton", QRect(17, 306, 24, 24), "学科符号", true);
    m_form.figure->setStyleSheet(PushToolStyle("icon_xkfh.png", "icon_xkfh_sel.png"));
    Separator(m_panel, "line", 348);
    m_form.eraser = ToolPush(m_panel, "EraserPushButton", QRect(17, 367, 24, 24), "橡皮擦", true);
    m_form.eraser->setStyleSheet(PushToolStyle("icon_xiangpc.png", "icon_xiangpc_sel.png"));
    m_form.clear = ToolPush(m_panel, "ClearPushButton", QRect(17, 498, 24, 24), "清除", false);
    m_form.clear->setStyleSheet(ClearButtonStyle("icon_qingc.png", "icon_qingc_sel.png"));

    // Holds swatch and dot together. Neither has a tip of its own, so hovering over either shows
    // the holder's.
    auto* holder = new QWidget(m_panel);
    holder->setObjectName(QStringLiteral("widget"));
    holder->setGeometry(17, 537, 24, 24);
    holder->setToolTip(QString::fromUtf8("颜色选择"));
    m_form.swatch = new QPushButton(holder);
    m_form.swatch->setObjectName(QStringLiteral("OpenWidgetButton"));
    m_form.swatch->setGeometry(0, 0, 24, 24);
    m_form.swatch->setStyleSheet(QStringLiteral("border-radius:2px;\nbackground-color: rgb(0, 0, 0);"));
    // Created after the swatch and so drawn over it; (24 - 6) / 2 = 9 centres it.
    m_form.sizeDot = new QPushButton(holder);
    m_form.sizeDot->setObjectName(QStringLiteral("pushButton"));
    m_form.sizeDot->setGeometry(9, 9, 6, 6);
    m_form.sizeDot->setStyleSheet(SizeDotStyle(6, 3));

    Separator(m_panel, "line_3", 577);
    m_boardLabel = new QLabel(m_panel);
    m_boardLabel->setObjectName(QStringLiteral("WBBoardChangeButton"));
    m_boardLabel->setGeometry(9, 597, 40, 23);
    QFont font(QString::fromUtf8("微软雅黑"));
    font.setPointSize(12);
    m_boardLabel->setFont(font);
    m_boardLabel->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    m_boardLabel->setAlignment(Qt::AlignCenter);
    // Matches a white page, which is what the first click is taken to switch from.
    m_boardLabel->setText(QString::fromUtf8(kBlackLabel));
}

bool PaintToolBarWidget::eventFilter(QObject* watched, QEvent* event) {
    // Reacts to a press of any mouse button. The second press of a double click arrives as a
    // different event type, so a double click toggles once.
    if (watched == m_boardLabel && event->type() == QEvent::MouseButtonPress) ToggleBoardColor();
    // The press is not consumed here; the base class sees every event, including those of objects
    // it filters itself.
    return DrawToolBar::eventFilter(watched, event);
}

// Reads the present text as the target. With the black label showing, it calls SetBlackBoard(true)
// and the label turns to the white one, ready for the way back.
void PaintToolBarWidget::ToggleBoardColor() {
    const bool toBlack = m_boardLabel->text() == QString::fromUtf8(kBlackLabel);
    // Flips even without a board, so the label then changes alone.
    m_boardLabel->setText(QString::fromUtf8(toBlack ? kWhiteLabel : kBlackLabel));
    if (m_board) m_board->SetBlackBoard(toBlack);
}

// Sets the text only and leaves the board untouched. It has to be called when the page colour
// changes by another route, or the next click would ask for the colour already showing.
void PaintToolBarWidget::SetBoardLabel(bool pageIsWhite) {
    m_boardLabel->setText(QString::fromUtf8(pageIsWhite ? kBlackLabel : kWhiteLabel));
}

// Fetches fresh actions from the board and hands them over in place of the present ones. Like the
// constructor, it asks the global getter and not m_board.
void PaintToolBarWidget::RebindUndoRedo() {
    WhiteBlackBoardWidget* board = GetWhiteBlackBoardWidget();
    if (!board) return;
    ReplaceUndoRedoActions(board->CreateUndoAction(), board->CreateRedoAction());
}

void PaintToolBarWidget::HostItemChanged() {
    if (m_board) m_board->itemChanged();
}

void PaintToolBarWidget::HostApplyPen() {
    if (m_board) m_board->ApplyPenToSelection();
}

void PaintToolBarWidget::HostEraseSelected() {
    if (m_board) m_board->EraseSelected();
}

void PaintToolBarWidget::HostClearScene() {
    if (m_board) m_board->ClearScene();
}

// Null while no board is set, so a caller has to test the result.
DrawScene* PaintToolBarWidget::HostScene() const { return m_board ? m_board->CurrentScene() : nullptr; }
