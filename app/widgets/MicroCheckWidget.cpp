#include "app/widgets/MicroCheckWidget.h"

#include <QLabel>

#include "app/record/RecordUiLinks.h"
#include "app/widgets/TranslucentFrame.h"

namespace {
MicroCheckWidget* g_pMicroCheckWidget = nullptr;
}

MicroCheckWidget* GetMicroCheckWidget() { return g_pMicroCheckWidget; }

MicroCheckWidget::MicroCheckWidget(QWidget* parent) : QWidget(parent) {
    g_pMicroCheckWidget = this;
    SetSoundModeReader([]() {
        MicroCheckWidget* panel = GetMicroCheckWidget();
        return panel ? panel->getRecordModel() : 0;
    });
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    resize(640, 230);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setGeometry(50, 50, 540, 130);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(51, 51, 51); border-radius: 5px;}"));
    UseTranslucentFrame(this, body, 5);
    m_pStateIcon = new QLabel(body);
    m_pStateIcon->setGeometry(20, 20, 24, 24);
    m_pStateText = new QLabel(body);
    m_pStateText->setGeometry(54, 22, 300, 20);
    m_pStateText->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    m_pLevel1 = new QWidget(body);
    m_pLevel1->setGeometry(20, 70, 0, 6);
    m_pLevel1->setStyleSheet(QStringLiteral("background-color: #0091ff;"));
    m_pLevel2 = new QWidget(body);
    m_pLevel2->setGeometry(20, 90, 0, 6);
    m_pLevel2->setStyleSheet(QStringLiteral("background-color: #0091ff;"));
    updateLevelBars();
}

MicroCheckWidget::~MicroCheckWidget() {
    if (g_pMicroCheckWidget == this) {
        g_pMicroCheckWidget = nullptr;
        SetSoundModeReader(nullptr);
    }
}

void MicroCheckWidget::setVolumeLevel(int micLevel, int systemLevel) {
    m_pLevel1->resize(qBound(0, micLevel, 11) * 40, 6);
    m_pLevel2->resize(qBound(0, systemLevel, 11) * 40, 6);
}

void MicroCheckWidget::setMicroState(const QString& /*deviceName*/, bool present) {
    m_bMicPresent = present;
    if (getRecordModel() == 1) return;
    m_pStateIcon->setStyleSheet(present ? QStringLiteral("border-image: url(:/record/images/box_icon_ok.png);")
                                        : QStringLiteral("border-image: url(:/record/images/box_icon_error.png);"));
    m_pStateText->setText(QString::fromUtf8(present ? "麦克风接入" : "麦克风未接入"));
}

void MicroCheckWidget::setRecordModel(int mode) {
    if (mode < 0 || mode > 2 || mode == getRecordModel()) return;
    m_iRecordModel.store(mode, std::memory_order_relaxed);
    updateLevelBars();
}

void MicroCheckWidget::updateLevelBars() { m_pLevel2->setVisible(getRecordModel() == 2); }
