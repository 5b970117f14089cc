/*
 * Builds four dialogs from one base: a fixed 520 x 400 window with a dark rounded panel and a
 * title line. Each subclass adds its own title through the base constructor, and the two edit
 * dialogs also keep the scheme id from SetMarkInfo, which markId() returns.
 */
#include "app/watermark/WaterMarkDialogs.h"

#include <QLabel>
#include <QWidget>

WaterMarkDialogBase::WaterMarkDialogBase(QWidget* parent, const QString& title) : FramelessDialog(parent) {
    resize(520, 400);
    auto* body = new QWidget(this);
    // The style sheet below selects by this object name, so a rename has to change both; otherwise
    // the panel loses its colour and rounded corners.
    body->setObjectName(QStringLiteral("widget"));
    // Leaves 10 px free on every side: 520 - 2 x 10 = 500 and 400 - 2 x 10 = 380.
    body->setGeometry(10, 10, 500, 380);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(51, 51, 51); border-radius: 4px;}"));
    SetPanel(body, 4, kNoShadow);
    auto* label = new QLabel(title, body);
    label->setGeometry(20, 10, 300, 30);
    label->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
}

void WaterMarkDialogBase::CloseAll() { close(); }

TextMarkAddDialog::TextMarkAddDialog(QWidget* parent)
    : WaterMarkDialogBase(parent, QString::fromUtf8("添加文字水印")) {}

void TextMarkAddDialog::ResetDialog() {}

ImageMarkAddDialog::ImageMarkAddDialog(QWidget* parent)
    : WaterMarkDialogBase(parent, QString::fromUtf8("添加图片水印")) {}

void ImageMarkAddDialog::ResetDialog() {}

TextMarkSetDialog::TextMarkSetDialog(QWidget* parent)
    : WaterMarkDialogBase(parent, QString::fromUtf8("编辑文字水印")) {}

void TextMarkSetDialog::SetMarkInfo(const std::string& id, int, const std::string&, const std::string&, int, int,
                                    bool) {
    m_id = id;
}

ImageMarkSetDialog::ImageMarkSetDialog(QWidget* parent)
    : WaterMarkDialogBase(parent, QString::fromUtf8("编辑图片水印")) {}

void ImageMarkSetDialog::SetMarkInfo(const std::string& id, int, const std::string&) { m_id = id; }
