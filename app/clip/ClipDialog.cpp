#include "app/clip/ClipDialog.h"

#include <QLabel>

ClipDialog::ClipDialog(QWidget* parent) : FramelessDialog(parent) {
    resize(1000, 680);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setGeometry(50, 50, 900, 580);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(51, 51, 51); border-radius: 5px;}"));
    SetPanel(body, 5, kNoShadow);
}

void ClipDialog::initDialog(const QString& filePath) { m_filePath = filePath; }

void ClipDialog::CloseAllDialogs() { close(); }

namespace {
Reelview* g_pReelview = nullptr;
}

Reelview* GetReelview() { return g_pReelview; }

Reelview::Reelview() : QDialog(nullptr) {
    g_pReelview = this;
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    resize(960, 600);
}

Reelview::~Reelview() {
    if (g_pReelview == this) g_pReelview = nullptr;
}

void Reelview::OpenVideo(QString videoName, QString, MyQListWidgetItem*, bool) {
    setWindowTitle(videoName);
    show();
}

void Reelview::on_CloseQtAvPlayer() { close(); }
