/*
 * Builds the doodle layer's tool bar and links the shared drawing tool bar to the layer. setupUi
 * creates the widgets, the constructor hands them to the base class by role, and InitToolBar takes
 * over from there. What the base class wants done to the drawing comes back through the Host
 * overrides, which pass it to the DoodleWidget. That pointer is set only after construction, so
 * the constructor uses GetDoodleWidget to obtain the undo and redo actions.
 */
#include "app/whiteboard/DoodleToolWidget.h"

#include <QCoreApplication>
#include <QFont>

#include "app/whiteboard/DoodleWidget.h"
#include "app/whiteboard/DxfSegWidget.h"
#include "app/whiteboard/LinesChoosedWidget.h"
#include "app/whiteboard/PaintSizeColorWidget.h"
#include "app/whiteboard/ToolBarLooks.h"
#include "app/whiteboard/Ui_DoodleToolBarWidget.h"

namespace Ui {

namespace {

// The texts are looked up in the context "DoodleToolBarWidget", so translations must be filed
// under that name.
QString Tr(const char* text) { return QCoreApplication::translate("DoodleToolBarWidget", text); }

// Radio buttons with the same parent exclude each other by default, so creating them all on one
// panel is enough to keep a single tool checked.
QRadioButton* ToolRadio(QWidget* panel, const char* name, int x, int y, const char* tip, const char* normal,
                        const char* selected) {
    auto* b = new QRadioButton(panel);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, 24, 24);
    b->setIconSize(QSize(16, 16));
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(Tr(tip));
    b->setStyleSheet(RadioToolStyle(normal, selected));
    return b;
}

// Leaves the button a plain push button; the caller decides whether it can be checked and sets its
// style.
QPushButton* ToolPush(QWidget* panel, const char* name, int y, const char* tip) {
    auto* b = new QPushButton(panel);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(17, y, 24, 24);
    b->setIconSize(QSize(16, 16));
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(Tr(tip));
    return b;
}

}  // namespace

void DoodleToolBarWidget::setupUi(QWidget* form) {
    // A name given by the owner is kept, since style sheets and lookups may depend on it.
    if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("DoodleToolBarWidget"));
    form->resize(94, 633);
    form->setWindowTitle(Tr("Form"));

    ToolBarWidget = new QWidget(form);
    ToolBarWidget->setObjectName(QStringLiteral("ToolBarWidget"));
    ToolBarWidget->setGeometry(0, 0, 58, 633);

    ExitButton = new QPushButton(ToolBarWidget);
    ExitButton->setObjectName(QStringLiteral("ExitButton"));
    ExitButton->setGeometry(0, 0, 58, 48);
    ExitButton->setCursor(Qt::PointingHandCursor);
    ExitButton->setFont(QFont(QString::fromUtf8("微软雅黑"), 12));
    ExitButton->setStyleSheet(QStringLiteral("QPushButton{color: rgb(255, 255, 255);background-color: rgb(70, 70, "
                                             "70);border-color: rgb(255, 255, 255);border-style:solid;"
                                             "border-width:1px;border-radius:5px;}"));
    ExitButton->setText(Tr("退出"));

    ToolBarWidget_2 = new QWidget(ToolBarWidget);
    ToolBarWidget_2->setObjectName(QStringLiteral("ToolBarWidget_2"));
    // The panel starts 1 px below the exit button, which is 48 high, and ends with the form: 49 +
    // 584 = 633.
    ToolBarWidget_2->setGeometry(0, 49, 58, 584);
    ToolBarWidget_2->setMaximumSize(58, 584);
    // The style is built for this object name, so the name and the argument must change together.
    ToolBarWidget_2->setStyleSheet(ToolPanelStyle("ToolBarWidget_2"));

    QWidget* panel = ToolBarWidget_2;
    ChoosedRadioButton_2 =
        ToolRadio(panel, "ChoosedRadioButton_2", 18, 20, "选择", "icon_xuanz.png", "icon_xuanz_sel.png");
    RectRadioButton_2 = ToolRadio(panel, "RectRadioButton_2", 17, 60, "矩形", "icon_jux.png", "icon_jux_sel.png");
    CircualRadioButton_2 =
        ToolRadio(panel, "CircualRadioButton_2", 17, 102, "椭圆", "icon_yuanx.png", "icon_yuanx_sel.png");
    PaintRadioButton_2 =
        ToolRadio(panel, "PaintRadioButton_2", 17, 144, "画笔", "icon_huab.png", "icon_huab_sel.png");
    NitePenRadioButton_2 =
        ToolRadio(panel, "NitePenRadioButton_2", 17, 186, "荧光笔", "icon_yingb.png", "icon_yingb_sel.png");
    LinesPushButton_2 = ToolPush(panel, "LinesPushButton_2", 228, "线形选择");
    // Push buttons are neither checkable nor exclusive by default. With both set, this one joins
    // the radio buttons of the same panel, and checking it unchecks the current tool.
    LinesPushButton_2->setCheckable(true);
    LinesPushButton_2->setAutoExclusive(true);
    LinesPushButton_2->setStyleSheet(LinesButtonStyle(0));
    TextRadioButton_2 = ToolRadio(panel, "TextRadioButton_2", 17, 267, "文字", "icon_font.png", "icon_font_sel.png");
    DxfPushButton_2 = ToolPush(panel, "DxfPushButton_2", 306, "学科符号");
    DxfPushButton_2->setCheckable(true);
    DxfPushButton_2->setAutoExclusive(true);
    DxfPushButton_2->setStyleSheet(PushToolStyle("icon_xkfh.png", "icon_xkfh_sel.png"));

    line_2 = new QFrame(panel);
    line_2->setObjectName(QStringLiteral("line_2"));
    // Centred on the panel: 14 + 30 + 14 = 58.
    line_2->setGeometry(14, 348, 30, 2);
    line_2->setFrameShape(QFrame::HLine);
    line_2->setFrameShadow(QFrame::Sunken);
    line_2->setStyleSheet(QStringLiteral("background-color: rgb(111, 111, 111);"));

    EraserPushButton_2 = ToolPush(panel, "EraserPushButton_2", 367, "橡皮擦");
    EraserPushButton_2->setCheckable(true);
    EraserPushButton_2->setAutoExclusive(true);
    EraserPushButton_2->setStyleSheet(PushToolStyle("icon_xiangpc.png", "icon_xiangpc_sel.png"));
    ClearPushButton_2 = ToolPush(panel, "ClearPushButton_2", 490, "清除");
    // Clearing is an action and not a tool: the button never stays checked, and the chosen tool
    // remains chosen.
    ClearPushButton_2->setCheckable(false);
    ClearPushButton_2->setAutoExclusive(false);
    ClearPushButton_2->setStyleSheet(ClearButtonStyle("icon_qingc.png", "icon_qingc_sel.png"));

    widget = new QWidget(panel);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(17, 537, 24, 24);
    widget->setToolTip(Tr("颜色选择"));
    // The swatch fills its 24 x 24 holder and starts black.
    OpenWidgetButton_2 = new QPushButton(widget);
    OpenWidgetButton_2->setObjectName(QStringLiteral("OpenWidgetButton_2"));
    OpenWidgetButton_2->setGeometry(0, 0, 24, 24);
    OpenWidgetButton_2->setCursor(Qt::PointingHandCursor);
    OpenWidgetButton_2->setStyleSheet(SwatchStyle(QColor(0, 0, 0)));
    OpenWidgetButton_2->setText(QString());
    pushButton = new QPushButton(widget);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    // Centred on the swatch, 9 + 6 + 9 = 24. Created after it under the same parent, the dot lies
    // on top and takes the clicks on its own 6 x 6 area.
    pushButton->setGeometry(9, 9, 6, 6);
    pushButton->setCursor(Qt::PointingHandCursor);
    pushButton->setStyleSheet(SizeDotStyle(6, 3));
    pushButton->setText(QString());
}

}  // namespace Ui

namespace {

// The doodle layer's value of g_drawMode while erasing.
constexpr int kDoodleEraserMode = 2;

}  // namespace

DoodleToolWidget::DoodleToolWidget(QWidget* parent, IRecordPort* record)
    : DrawToolBar(parent, kDoodleEraserMode, record), ui(new Ui::DoodleToolBarWidget) {
    // Has to come first: it assigns the widget pointers that are copied into buttons below.
    ui->setupUi(this);
    Buttons buttons;
    buttons.select = ui->ChoosedRadioButton_2;
    buttons.rect = ui->RectRadioButton_2;
    buttons.ellipse = ui->CircualRadioButton_2;
    buttons.pen = ui->PaintRadioButton_2;
    buttons.highlighter = ui->NitePenRadioButton_2;
    buttons.text = ui->TextRadioButton_2;
    buttons.lines = ui->LinesPushButton_2;
    buttons.figure = ui->DxfPushButton_2;
    buttons.eraser = ui->EraserPushButton_2;
    buttons.clear = ui->ClearPushButton_2;
    buttons.swatch = ui->OpenWidgetButton_2;
    buttons.sizeDot = ui->pushButton;
    InitToolBar(buttons);
    connect(ui->ExitButton, &QPushButton::clicked, this, &DoodleToolWidget::exitRequested, Qt::UniqueConnection);
    // The layer's constructor sets this global, so it is already valid when ShowToolBar creates
    // the bar. Without a layer the bar has no undo and redo.
    if (DoodleWidget* doodle = GetDoodleWidget()) {
        // The rectangles count from the top of ToolBarWidget, while the panel's own buttons count
        // from 49. The eraser ends at 49 + 367 + 24 = 440 and the clear button starts at 49 + 490
        // = 539, so 458 to 488 and 497 to 527 fall between them.
        CreateUndoRedoBars(ui->ToolBarWidget, doodle->CreateUndoAction(), doodle->CreateRedoAction(),
                           QRect(14, 458, 30, 30), QRect(14, 497, 30, 30));
    }
}

// Frees only the holder of the pointers; the widgets are children of this window and go with it.
DoodleToolWidget::~DoodleToolWidget() { delete ui; }

void DoodleToolWidget::RaiseOverLayer() {
    if (!isVisible()) return;
    raise();
    // Raised after the bar, so that an open popup ends up above it. The casts give the list one
    // element type, and a popup may be null.
    for (QWidget* popup : {static_cast<QWidget*>(SizeColorPopup()), static_cast<QWidget*>(LinesPopup()),
                           static_cast<QWidget*>(FigureLibrary())}) {
        if (popup && popup->isVisible()) popup->raise();
    }
}

// m_pDoodle is null until SetDoodleWidget is called; a request from the base class before that
// does nothing.
void DoodleToolWidget::HostItemChanged() {
    if (m_pDoodle) m_pDoodle->itemChanged();
}

void DoodleToolWidget::HostApplyPen() {
    if (m_pDoodle) m_pDoodle->ApplyPenToSelection();
}

// The layer also switches its view to the eraser cursor here, even if nothing is selected.
void DoodleToolWidget::HostEraseSelected() {
    if (m_pDoodle) m_pDoodle->EraseSelected();
}

void DoodleToolWidget::HostClearScene() {
    if (m_pDoodle) m_pDoodle->ClearScene();
}

// Callers must expect null while no layer is set.
DrawScene* DoodleToolWidget::HostScene() const { return m_pDoodle ? m_pDoodle->scene() : nullptr; }
