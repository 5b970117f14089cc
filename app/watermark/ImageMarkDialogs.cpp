#include "app/watermark/ImageMarkDialogs.h"

#include <QLabel>
#include <QWidget>

WaterMarkDialogBase::WaterMarkDialogBase(QWidget* parent, const QString& title) : FramelessDialog(parent) {
    resize(520, 400);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setGeometry(10, 10, 500, 380);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(51, 51, 51); border-radius: 4px;}"));
    SetPanel(body, 4, kNoShadow);
    auto* label = new QLabel(title, body);
    label->setGeometry(20, 10, 300, 30);
    label->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
}

void WaterMarkDialogBase::CloseAll() { close(); }

namespace {
QWidget* g_imageMarkAddDialog = nullptr;
QWidget* g_imageMarkSetDialog = nullptr;
}  // namespace

QWidget* GetImageMarkAddDialog() { return g_imageMarkAddDialog; }
QWidget* GetImageMarkSetDialog() { return g_imageMarkSetDialog; }

ImageMarkAddDialog::ImageMarkAddDialog(QWidget* parent)
    : WaterMarkDialogBase(parent, QString::fromUtf8("添加图片水印")) {
    g_imageMarkAddDialog = this;
}

void ImageMarkAddDialog::ResetDialog() {}

ImageMarkSetDialog::ImageMarkSetDialog(QWidget* parent)
    : WaterMarkDialogBase(parent, QString::fromUtf8("编辑图片水印")) {
    g_imageMarkSetDialog = this;
}

void ImageMarkSetDialog::SetMarkInfo(int index, int, const std::string&) { m_index = index; }
