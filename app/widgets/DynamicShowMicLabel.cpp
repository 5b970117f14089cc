#include "app/widgets/DynamicShowMicLabel.h"

#include <QTimer>

DynamicShowMicLabel::DynamicShowMicLabel(QWidget* parent) : QLabel(parent) {}

void DynamicShowMicLabel::startLoadAnimation() { Start(Kind::kLoad, 150); }

void DynamicShowMicLabel::startMicAnimation() { Start(Kind::kMic, 300); }

void DynamicShowMicLabel::Start(Kind kind, int intervalMs) {
    if (m_pTimer) return;
    m_kind = kind;
    m_iStep = 0;
    ShowStep();
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &DynamicShowMicLabel::ChangePicture);
    m_pTimer->start(intervalMs);
}

void DynamicShowMicLabel::stopAnimation() {
    if (!m_pTimer) return;
    m_pTimer->stop();
    delete m_pTimer;
    m_pTimer = nullptr;
}

void DynamicShowMicLabel::ChangePicture() {
    ++m_iStep;
    ShowStep();
}

void DynamicShowMicLabel::ShowStep() {
    QString path;
    if (m_kind == Kind::kLoad) {
        path = QString(":/micro_widget/images/load%1.png").arg(m_iStep % 8 + 1);
    } else {
        path = QString(":/micro_widget/images/mic_level%1.png").arg(m_iStep % 4);
    }
    setStyleSheet(QString("border-image: url(%1);").arg(path));
}
