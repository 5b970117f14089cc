/*
 * Builds the two tips from shared helpers: a panel inset in the window, a warning icon, lines of
 * text and buttons. The panel is a child of the dialog and the rest are children of the panel, so
 * Qt frees them all with the dialog. Each constructor hands the finished panel to SetPanel and
 * then connects the clicks. Confirming a deletion is passed on to the camera list widget, while
 * the other two buttons only close their tip.
 */
#include "app/camera/IPCameraTipDialogs.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraResources.h"
#include "app/widgets/TipLooks.h"

namespace {

// The 430 x 138 window with its 410 x 118 panel.
QWidget* TipPanel(FramelessDialog* tip, const char* title) {
    // The icon's style sheet names an image in the compiled resources, so these are set up before
    // anything is built.
    InitCameraResources();
    tip->setObjectName(QString::fromLatin1(title));
    tip->setWindowTitle(QString::fromLatin1(title));
    tip->resize(430, 138);
    auto* panel = new QWidget(tip);
    panel->setObjectName(QStringLiteral("widget"));
    // Leaves 10 pixels on every side: 430 - 2 * 10 = 410 and 138 - 2 * 10 = 118.
    panel->setGeometry(10, 10, 410, 118);
    // The look is asked for by the object name, so it must stay the same text as the name set
    // above.
    panel->setStyleSheet(TipPanelLook("widget"));
    return panel;
}

QLabel* WarningIcon(QWidget* panel, const char* name) {
    auto* icon = new QLabel(panel);
    icon->setObjectName(QString::fromLatin1(name));
    icon->setGeometry(18, 18, 24, 24);
    icon->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_warning.png);"));
    return icon;
}

QLabel* Line(QWidget* panel, const char* name, int y, int points, const char* colour, const char* text) {
    auto* line = new QLabel(QString::fromUtf8(text), panel);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(60, y, 311, 40);
    line->setFont(QFont(QString::fromUtf8("微软雅黑"), points));
    line->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return line;
}

QPushButton* Button(QWidget* panel, const char* name, const char* text, const QRect& geometry, bool blue) {
    QPushButton* button = MakeTipButton(panel, name, text, geometry, blue, 14);
    button->setMaximumSize(geometry.size());
    // With auto-default off, Enter does not press a focused button as it would an auto-default
    // one.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

IPCameraDeleteTipDialog::IPCameraDeleteTipDialog(QWidget* parent) : FramelessDialog(parent) {
    widget = TipPanel(this, "IPCameraDeleteTipDialog");
    label = WarningIcon(widget, "label");
    label_2 = Line(widget, "label_2", 10, 14, "rgb(255, 255, 255)", "确定删除当前摄像头吗？");
    EnsureButton = Button(widget, "EnsureButton", "确定", QRect(250, 66, 60, 32), true);
    CancelButton = Button(widget, "CancelButton", "取消", QRect(330, 66, 60, 32), false);
    SetPanel(widget, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(EnsureButton, &QPushButton::clicked, this, &IPCameraDeleteTipDialog::on_Ensure, Qt::UniqueConnection);
    connect(CancelButton, &QPushButton::clicked, this, &IPCameraDeleteTipDialog::on_Cancel, Qt::UniqueConnection);
}

void IPCameraDeleteTipDialog::on_Ensure() {
    // Without a camera list widget nothing is deleted, but the tip still closes.
    if (CameraListWidget* panel = GetCameraListWidget()) panel->deleteIPCameraFromTipWidget();
    close();
}

void IPCameraDeleteTipDialog::on_Cancel() { close(); }

IPCameraLimitTipDialog::IPCameraLimitTipDialog(QWidget* parent) : FramelessDialog(parent) {
    widget = TipPanel(this, "IPCameraLimitTipDialog");
    label_4 = WarningIcon(widget, "label_4");
    label_5 = Line(widget, "label_5", 10, 14, "rgb(255, 255, 255)", "最多同时打开4个网络摄像头");
    label_6 = Line(widget, "label_6", 40, 12, "rgb(204, 204, 204)", "");
    EnsureButton = Button(widget, "EnsureButton", "知道了", QRect(316, 66, 74, 32), true);
    SetPanel(widget, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(EnsureButton, &QPushButton::clicked, this, &IPCameraLimitTipDialog::on_Ensure, Qt::UniqueConnection);
}

void IPCameraLimitTipDialog::on_Ensure() { close(); }
