#include "app/clip/Reelview.h"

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
