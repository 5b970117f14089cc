#include "app/whiteboard/DoodleToolWidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QMouseEvent>
#include <QToolBar>

#include "app/shell/RECAreaWidget.h"
#include "app/whiteboard/DoodleWidget.h"
#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/DxfSegWidget.h"
#include "app/whiteboard/GraphicsItem.h"
#include "app/whiteboard/LinesChoosedWidget.h"
#include "app/whiteboard/PaintSizeColorWidget.h"
#include "app/whiteboard/ToolBarLooks.h"
#include "app/whiteboard/Ui_DoodleToolBarWidget.h"
#include "app/whiteboard/WhiteboardResources.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/PrimaryScreen.h"

namespace Ui {

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("DoodleToolBarWidget", text); }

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
    ToolBarWidget_2->setGeometry(0, 49, 58, 584);
    ToolBarWidget_2->setMaximumSize(58, 584);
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
    line_2->setGeometry(14, 348, 30, 2);
    line_2->setFrameShape(QFrame::HLine);
    line_2->setFrameShadow(QFrame::Sunken);
    line_2->setStyleSheet(QStringLiteral("background-color: rgb(111, 111, 111);"));

    EraserPushButton_2 = ToolPush(panel, "EraserPushButton_2", 367, "橡皮擦");
    EraserPushButton_2->setCheckable(true);
    EraserPushButton_2->setAutoExclusive(true);
    EraserPushButton_2->setStyleSheet(PushToolStyle("icon_xiangpc.png", "icon_xiangpc_sel.png"));
    ClearPushButton_2 = ToolPush(panel, "ClearPushButton_2", 490, "清除");
    ClearPushButton_2->setCheckable(false);
    ClearPushButton_2->setAutoExclusive(false);
    ClearPushButton_2->setStyleSheet(ClearButtonStyle("icon_qingc.png", "icon_qingc_sel.png"));

    widget = new QWidget(panel);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(17, 537, 24, 24);
    widget->setToolTip(Tr("颜色选择"));
    OpenWidgetButton_2 = new QPushButton(widget);
    OpenWidgetButton_2->setObjectName(QStringLiteral("OpenWidgetButton_2"));
    OpenWidgetButton_2->setGeometry(0, 0, 24, 24);
    OpenWidgetButton_2->setCursor(Qt::PointingHandCursor);
    OpenWidgetButton_2->setStyleSheet(SwatchStyle(QColor(0, 0, 0)));
    OpenWidgetButton_2->setText(QString());
    pushButton = new QPushButton(widget);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setGeometry(9, 9, 6, 6);
    pushButton->setCursor(Qt::PointingHandCursor);
    pushButton->setStyleSheet(SizeDotStyle(6, 3));
    pushButton->setText(QString());
}

}  // namespace Ui

DoodleToolWidget::DoodleToolWidget(QWidget* parent) : QWidget(parent), ui(new Ui::DoodleToolBarWidget) {
    InitWhiteboardResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent; }"));
    setMaximumWidth(58);

    ui->ChoosedRadioButton_2->setChecked(true);

    connect(ui->pushButton, &QPushButton::clicked, this, &DoodleToolWidget::ToggleSizeColorPopup,
            Qt::UniqueConnection);
    connect(ui->OpenWidgetButton_2, &QPushButton::clicked, this, &DoodleToolWidget::ToggleSizeColorPopup,
            Qt::UniqueConnection);
    connect(ui->LinesPushButton_2, &QPushButton::clicked, this, &DoodleToolWidget::ToggleLinesPopup,
            Qt::UniqueConnection);
    if (RECAreaWidget* area = GetRECAreaWidget()) {
        connect(ui->ExitButton, &QPushButton::clicked, area, &RECAreaWidget::ExitDoodle, Qt::UniqueConnection);
    }
    connect(ui->DxfPushButton_2, &QPushButton::clicked, this, &DoodleToolWidget::ToggleFigureLibrary,
            Qt::UniqueConnection);

    m_screenArea = PrimaryAvailableGeometry();
    CreateUndoRedoActions();
    ConnectToolButtons();
}

DoodleToolWidget::~DoodleToolWidget() { delete ui; }

void DoodleToolWidget::CreateUndoRedoActions() {
    DoodleWidget* doodle = GetDoodleWidget();
    if (!doodle) return;
    m_pUndoAction = doodle->CreateUndoAction();
    m_pUndoAction->setIcon(QIcon(ToolBarPicture("icon_chex_dis.png")));
    m_pUndoAction->setToolTip(QString::fromUtf8("撤销"));
    auto* undoBar = new QToolBar(ui->ToolBarWidget);
    undoBar->addAction(m_pUndoAction);
    undoBar->setGeometry(14, 458, 30, 30);

    m_pRedoAction = doodle->CreateRedoAction();
    m_pRedoAction->setIcon(QIcon(ToolBarPicture("icon_chex_fan_dis.png")));
    m_pRedoAction->setToolTip(QString::fromUtf8("重做"));
    auto* redoBar = new QToolBar(ui->ToolBarWidget);
    redoBar->addAction(m_pRedoAction);
    redoBar->setGeometry(14, 497, 30, 30);
}

void DoodleToolWidget::PickTool(int shape) {
    g_drawShape = shape;
    g_drawMode = 0;
    ClosePopups();
    emit ClearSection();
}

void DoodleToolWidget::ConnectToolButtons() {
    connect(ui->ChoosedRadioButton_2, &QRadioButton::clicked, this, [this]() { PickTool(kShapeSelect); });
    connect(ui->RectRadioButton_2, &QRadioButton::clicked, this, [this]() { PickTool(kShapeRect); });
    connect(ui->CircualRadioButton_2, &QRadioButton::clicked, this, [this]() { PickTool(kShapeEllipse); });
    connect(ui->PaintRadioButton_2, &QRadioButton::clicked, this, [this]() { PickTool(kShapePen); });
    connect(ui->NitePenRadioButton_2, &QRadioButton::clicked, this, [this]() { PickTool(kShapeHighlighter); });
    connect(ui->TextRadioButton_2, &QRadioButton::clicked, this, [this]() { PickTool(kShapeText); });
    connect(ui->EraserPushButton_2, &QPushButton::clicked, this, [this]() {
        g_drawShape = kShapeSelect;
        g_drawMode = 2;
        if (m_pDoodle) m_pDoodle->EraseSelected();
        ClosePopups();
    });
    connect(ui->ClearPushButton_2, &QPushButton::clicked, this, [this]() {
        // Clearing while erasing goes on erasing.
        if (g_drawMode != 2) g_drawMode = 0;
        if (m_pDoodle) m_pDoodle->ClearScene();
        ClosePopups();
    });
}

void DoodleToolWidget::ClosePopups() {
    if (m_pLinesPopup) m_pLinesPopup->close();
    if (m_pSizeColorPopup) m_pSizeColorPopup->close();
    // While a figure is being placed the library stays open.
    if (m_pFigureLibrary && g_drawShape != kShapeFigure) m_pFigureLibrary->close();
}

void DoodleToolWidget::RaiseOverLayer() {
    if (!isVisible()) return;
    raise();
    for (QWidget* popup : {static_cast<QWidget*>(m_pSizeColorPopup), static_cast<QWidget*>(m_pLinesPopup),
                           static_cast<QWidget*>(m_pFigureLibrary)}) {
        if (popup && popup->isVisible()) popup->raise();
    }
}

void DoodleToolWidget::CloseFigureLibrary() {
    if (m_pFigureLibrary) m_pFigureLibrary->close();
}

// ---- popups ----

void DoodleToolWidget::PlacePopup(QWidget* popup, WhiteboardPopup kind, QWidget* button) {
    const bool left = ::PopupsOpenLeft(frameGeometry(), CurrentRecAreaGeometry());
    popup->setGeometry(PopupGeometry(kind, button->mapToGlobal(QPoint(0, 0)), left));
}

void DoodleToolWidget::PlaceSizeColorPopup() {
    PlacePopup(m_pSizeColorPopup, WhiteboardPopup::kSizeColor, ui->OpenWidgetButton_2);
}

void DoodleToolWidget::PlaceLinesPopup() { PlacePopup(m_pLinesPopup, WhiteboardPopup::kLines, ui->LinesPushButton_2); }

void DoodleToolWidget::PlaceFigureLibrary() {
    PlacePopup(m_pFigureLibrary, WhiteboardPopup::kFigureLibrary, ui->DxfPushButton_2);
}

void DoodleToolWidget::MovePopups() {
    if (m_pLinesPopup) PlaceLinesPopup();
    if (m_pSizeColorPopup) PlaceSizeColorPopup();
}

void DoodleToolWidget::ToggleSizeColorPopup() {
    if (!m_pSizeColorPopup) {
        m_pSizeColorPopup = new PaintSizeColorWidget(this);
        connect(m_pSizeColorPopup, &PaintSizeColorWidget::SizeChanged, this, [this](int px) {
            if (ui->pushButton->isVisible()) OnSizeChosen(px);
        });
        connect(m_pSizeColorPopup, &PaintSizeColorWidget::ColorChanged, this, [this](int id) {
            if (ui->OpenWidgetButton_2->isVisible()) OnColorChosen(id);
        });
    }
    PlaceSizeColorPopup();
    if (m_pSizeColorPopup->isVisible()) {
        m_pSizeColorPopup->close();
    } else {
        m_pSizeColorPopup->show();
    }
    if (m_pLinesPopup) m_pLinesPopup->close();
    if (m_pFigureLibrary) m_pFigureLibrary->close();
}

void DoodleToolWidget::ToggleLinesPopup() {
    if (!m_pLinesPopup) {
        m_pLinesPopup = new LinesChoosedWidget(this);
        connect(m_pLinesPopup, &LinesChoosedWidget::ChangeLines, this, &DoodleToolWidget::SetLinesButtonStyle);
    }
    PlaceLinesPopup();
    g_drawMode = 0;
    emit ClearSection();
    m_pLinesPopup->SyncLineTool();
    if (m_pLinesPopup->isVisible()) {
        m_pLinesPopup->close();
    } else {
        m_pLinesPopup->show();
    }
    if (m_pSizeColorPopup) m_pSizeColorPopup->close();
    if (m_pFigureLibrary) m_pFigureLibrary->close();
}

void DoodleToolWidget::ToggleFigureLibrary() {
    const bool created = !m_pFigureLibrary;
    if (created) m_pFigureLibrary = new DxfSegWidget(this);
    m_pFigureLibrary->ReloadSubject();
    m_pFigureLibrary->FillSegTable(created);
    m_pFigureLibrary->FillRecentTable();
    PlaceFigureLibrary();
    emit ClearSection();
    if (m_pFigureLibrary->isVisible()) {
        m_pFigureLibrary->close();
    } else {
        g_drawShape = kShapeFigure;
        m_pFigureLibrary->show();
    }
    if (m_pLinesPopup) m_pLinesPopup->close();
    if (m_pSizeColorPopup) m_pSizeColorPopup->close();
}

void DoodleToolWidget::SetLinesButtonStyle(int lineType) {
    const QString style = LinesButtonStyle(lineType);
    if (!style.isEmpty()) ui->LinesPushButton_2->setStyleSheet(style);
}

// ---- pen ----

void DoodleToolWidget::ReEditSelectedText() {
    DrawScene* scene = m_pDoodle ? m_pDoodle->scene() : nullptr;
    if (!scene) return;
    const QList<QGraphicsItem*> selected = scene->selectedItems();
    if (selected.size() != 1) return;
    GraphicsItem* shape = AsShape(selected.front());
    if (shape && shape->IsText() && !shape->IsPressed()) scene->SetTextEditState(1);
}

void DoodleToolWidget::OnColorChosen(int id) {
    if (m_pDoodle) m_pDoodle->itemChanged();
    QColor color;
    if (PenColorForId(id, &color)) {
        ui->OpenWidgetButton_2->setStyleSheet(SwatchStyle(color));
        g_penColor = color;
    }
    if (m_pDoodle) m_pDoodle->ApplyPenToSelection();
    ReEditSelectedText();
}

void DoodleToolWidget::PlaceSizeDot(int px) {
    const QRect swatch = ui->OpenWidgetButton_2->geometry();
    const int side = px + 2;
    ui->pushButton->setGeometry(swatch.x() + (swatch.width() - side) / 2, swatch.y() + (swatch.height() - side) / 2,
                                side, side);
}

void DoodleToolWidget::OnSizeChosen(int px) {
    if (m_pDoodle) m_pDoodle->itemChanged();
    PlaceSizeDot(px);
    ApplySize(px);
    if (m_pDoodle) m_pDoodle->ApplyPenToSelection();
}

void DoodleToolWidget::ApplySize(int px) {
    int side = 0;
    int radius = 0;
    if (SizeDotLook(px, &side, &radius)) {
        ui->pushButton->setStyleSheet(SizeDotStyle(side, radius));
        g_penWidth = px;
        g_fontSize = 2 * px + 10;
    }
    ReEditSelectedText();
}

void DoodleToolWidget::SetCurColor(QColor color) {
    color.setAlpha(255);
    const int id = PenColorId(color);
    if (id != 0) {
        ui->OpenWidgetButton_2->setStyleSheet(SwatchStyle(color));
        if (m_pSizeColorPopup) m_pSizeColorPopup->ShowColorMark(id);
    }
    g_penColor = color;
}

void DoodleToolWidget::SetCurSize(int size) {
    PlaceSizeDot(size);
    ApplySize(size);
    if (m_pSizeColorPopup) m_pSizeColorPopup->CheckSizeButton(size);
}

void DoodleToolWidget::SetUndoEnabled(bool enabled) {
    if (m_pUndoAction)
        m_pUndoAction->setIcon(QIcon(ToolBarPicture(enabled ? "icon_chex.png" : "icon_chex_dis.png")));
}

void DoodleToolWidget::SetRedoEnabled(bool enabled) {
    if (m_pRedoAction)
        m_pRedoAction->setIcon(QIcon(ToolBarPicture(enabled ? "icon_chex_fan.png" : "icon_chex_fan_dis.png")));
}

// ---- shared state from the buttons ----

void DoodleToolWidget::SyncToolFromButtons() {
    g_drawMode = 0;
    if (ui->ChoosedRadioButton_2->isChecked()) {
        g_drawShape = kShapeSelect;
    } else if (ui->RectRadioButton_2->isChecked()) {
        g_drawShape = kShapeRect;
    } else if (ui->CircualRadioButton_2->isChecked()) {
        g_drawShape = kShapeEllipse;
    } else if (ui->TextRadioButton_2->isChecked()) {
        g_drawShape = kShapeText;
    } else if (ui->NitePenRadioButton_2->isChecked()) {
        g_drawShape = kShapeHighlighter;
    } else if (ui->PaintRadioButton_2->isChecked()) {
        g_drawShape = kShapePen;
    } else if (ui->LinesPushButton_2->isChecked()) {
        if (m_pLinesPopup) m_pLinesPopup->SyncLineTool();
    } else if (ui->EraserPushButton_2->isChecked()) {
        g_drawShape = kShapeSelect;
        g_drawMode = 2;
    } else if (ui->DxfPushButton_2->isChecked()) {
        g_drawShape = kShapeFigure;
    }
}

void DoodleToolWidget::SyncPenFromSwatch() {
    g_penColor = SwatchColor(ui->OpenWidgetButton_2->styleSheet());
    g_penWidth = ui->pushButton->width() - 2;
    g_fontSize = 2 * g_penWidth + 10;
}

// ---- dragging ----

void DoodleToolWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    ClosePopups();
    m_dragOffset = event->globalPos() - frameGeometry().topLeft();
    event->accept();
}

void DoodleToolWidget::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() != Qt::LeftButton) return;
    QPoint p = event->globalPos() - m_dragOffset;
    if (p.x() < 0) p.setX(0);
    if (p.y() < 0) p.setY(0);
    if (p.x() + width() > m_screenArea.width()) p.setX(m_screenArea.width() - width());
    if (p.y() + height() > m_screenArea.height()) p.setY(m_screenArea.height() - height());
    move(p);
    event->accept();
}
