/*
 * Builds a small frameless busy window with a spinner and a line of text. The constructor lays out
 * the form and sets up the window; the animation runs separately, from StartAnimation until
 * StopAnimation.
 */
#include "app/shell/VideoProcessingWidget.h"

#include <QCoreApplication>
#include <QLabel>

#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/TranslucentFrame.h"

void Ui_ProcessWidget::setupUi(QWidget* panel) {
    // A name already given to the panel is kept.
    if (panel->objectName().isEmpty()) panel->setObjectName(QStringLiteral("ProcessWidget"));
    panel->resize(210, 130);
    widget = new QWidget(panel);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(0, 0, 210, 130);
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setStyleSheet(QStringLiteral("#widget{background-color: rgb(255, 255, 255); border-radius: 5px;}"));
    label_2 = new QLabel(widget);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(70, 80, 81, 21);
    label_2->setFont(QFont(QString::fromUtf8("微软雅黑"), 12));
    label_2->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51);"));
    labelLoad = new DynamicShowMicLabel(widget);
    labelLoad->setObjectName(QStringLiteral("labelLoad"));
    labelLoad->setGeometry(90, 40, 32, 32);
    labelLoad->setText(QString());
    retranslateUi(panel);
}

void Ui_ProcessWidget::retranslateUi(QWidget* panel) {
    panel->setWindowTitle(QCoreApplication::translate("ProcessWidget", "Form"));
    label_2->setText(QCoreApplication::translate("ProcessWidget", "视频处理中"));
}

VideoProcessingWidget::VideoProcessingWidget(QWidget* parent)
    : QWidget(parent), m_pParent(parent), ui(new Ui_ProcessWidget) {
    ui->setupUi(this);
    // Qt::Tool makes this a window of its own even though it has a parent, which modality needs to
    // take effect.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_TranslucentBackground);
    // Children inherit this, but the white body keeps its colour because a widget's own sheet
    // outranks its parent's.
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    UseTranslucentFrame(this, ui->widget, 5);
}

// The form object is no QObject, so it is deleted by hand; its widgets go with their parents.
VideoProcessingWidget::~VideoProcessingWidget() { delete ui; }

void VideoProcessingWidget::StartAnimation() { ui->labelLoad->startLoadAnimation(); }

void VideoProcessingWidget::StopAnimation() { ui->labelLoad->stopAnimation(); }
