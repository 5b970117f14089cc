#include "app/widgets/MiniRecordWidget.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECMainWindow.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/widgets/TranslucentFrame.h"

namespace {
MiniRecordWidget* g_pMiniRecordWidget = nullptr;

constexpr int kDockDelayMs = 1000;
constexpr int kCollapsedWidth = 6;

// Microphone-button pictures by sound mode (0 microphone, 1 system sound,
// 2 both): microphone present, device without microphone, no device.
const char* const kMicOk[] = {":/record/images/icon_user_voice00.png",
                              ":/micro_widget/images/icon_user_system_voice_03.png",
                              ":/micro_widget/images/icon_user_all_voice00.png"};
const char* const kMicNormal[] = {":/record/images/index_icon_voice.png", ":/record/images/index_icon_systemvoice.png",
                                  ":/record/images/index_icon_allvoice.png"};
const char* const kMicError[] = {":/record/images/index_icon_voice_error.png",
                                 ":/record/images/index_icon_systemvoice.png",
                                 ":/record/images/index_icon_allvoice_falied.png"};

QPushButton* MakeButton(QWidget* parent, int x, const char* picture, const char* hover) {
    auto* button = new QPushButton(parent);
    button->setGeometry(x, 12, 24, 24);
    button->setCursor(Qt::PointingHandCursor);
    button->setCheckable(true);
    button->setStyleSheet(QString("QPushButton{border-image: url(%1);}QPushButton:hover,QPushButton:checked"
                                  "{border-image: url(%2);}QPushButton:disabled{border-image: url(%1);}")
                              .arg(picture, hover));
    return button;
}
}  // namespace

MiniRecordWidget* GetMiniRecordWidget() { return g_pMiniRecordWidget; }

MiniRecordWidget::MiniRecordWidget(QWidget* parent) : QWidget(parent) {
    g_pMiniRecordWidget = this;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    resize(300, 48);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setGeometry(0, 0, 300, 48);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(51, 51, 51); border-radius: 5px;}"));
    UseTranslucentFrame(this, body, 5);
    m_pTime = new QLabel(QStringLiteral("00:00:00"), body);
    m_pTime->setGeometry(12, 14, 70, 20);
    m_pTime->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    m_pQuality = new QLabel(body);
    m_pQuality->setGeometry(84, 14, 40, 20);
    m_pQuality->setStyleSheet(QStringLiteral("color: rgb(119, 119, 119); font-size: 12px;"));
    m_pScreenShot = MakeButton(body, 150, ":/mini_widget/images/index_icon_screenshot.png",
                               ":/mini_widget/images/index_icon_screenshot_blue.png");
    m_pScreenShot->setCheckable(false);
    m_pWhiteBoard = MakeButton(body, 190, ":/record/images/index_icon_whiteboard.png",
                               ":/record/images/index_icon_whiteboard_sel.png");
    m_pGraffiti = MakeButton(body, 230, ":/record/images/index_icon_tailor.png",
                             ":/record/images/index_icon_tailor_sel.png");
    m_pGraffiti->setEnabled(false);
    m_pMicro = new QPushButton(body);
    m_pMicro->setObjectName(QStringLiteral("microButton"));
    m_pMicro->setGeometry(120, 12, 24, 24);
    m_pDockTimer = new QTimer(this);
    m_pDockTimer->setSingleShot(true);
    m_pDockTimer->setInterval(kDockDelayMs);
    connect(m_pDockTimer, &QTimer::timeout, this, &MiniRecordWidget::Collapse);
    setMicroState(false, false);
}

MiniRecordWidget::~MiniRecordWidget() {
    if (g_pMiniRecordWidget == this) g_pMiniRecordWidget = nullptr;
}

void MiniRecordWidget::setScreenShotEnabled(bool enabled) { m_pScreenShot->setEnabled(enabled); }

bool MiniRecordWidget::isScreenShotEnabled() const { return m_pScreenShot->isEnabled(); }

void MiniRecordWidget::setQualityText(const QString& text) { m_pQuality->setText(text); }

QString MiniRecordWidget::qualityText() const { return m_pQuality->text(); }

void MiniRecordWidget::setWhiteBoardChecked(bool checked) { m_pWhiteBoard->setChecked(checked); }

void MiniRecordWidget::setGraffitiChecked(bool checked) { m_pGraffiti->setChecked(checked); }

void MiniRecordWidget::updateGraffitiButton(bool boardVisible) {
    const bool recording = CMp4RecordMgr::Instance()->GetRecordState() != RECORD_STATE_STOPED;
    m_pGraffiti->setEnabled(!boardVisible && recording);
}

void MiniRecordWidget::setMicroState(bool devicePresent, bool microPresent) {
    MicroCheckWidget* panel = GetMicroCheckWidget();
    int mode = panel ? panel->getRecordModel() : 0;
    if (mode < 0 || mode > 2) mode = 0;
    const char* picture = !devicePresent ? kMicError[mode] : (microPresent ? kMicOk[mode] : kMicNormal[mode]);
    m_microPicture = QString::fromLatin1(picture);
    m_pMicro->setStyleSheet(QString("#microButton{border-image: url(%1);}").arg(m_microPicture));
}

void MiniRecordWidget::resetRecord() { m_pTime->setText(QStringLiteral("00:00:00")); }

void MiniRecordWidget::showAt(const QPoint& point) {
    move(point);
    showMinimized();
    checkDockToEdge();
}

void MiniRecordWidget::checkDockToEdge() {
    m_pDockTimer->stop();
    if (CMp4RecordMgr::Instance()->GetRecordState() == RECORD_STATE_STOPED) return;
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect edges = screen->geometry();
    const QRect frame = frameGeometry();
    if (frame.left() <= edges.left() || frame.right() >= edges.right()) m_pDockTimer->start();
}

void MiniRecordWidget::Collapse() {
    if (m_bCollapsed) return;
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect edges = screen->geometry();
    m_expanded = geometry();
    m_bCollapsed = true;
    // Only a strip at the edge stays; the tray or a restore brings the body back.
    const int x = geometry().left() <= edges.left() ? edges.left() : edges.right() - kCollapsedWidth + 1;
    setGeometry(x, m_expanded.y(), kCollapsedWidth, m_expanded.height());
}

void MiniRecordWidget::restoreFromEdge() {
    m_pDockTimer->stop();
    if (!m_bCollapsed) return;
    m_bCollapsed = false;
    setGeometry(m_expanded);
}

void MiniRecordWidget::openMainWindow() {
    m_pDockTimer->stop();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(300);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    connect(fade, &QPropertyAnimation::finished, this, [this]() {
        hide();
        setWindowOpacity(1.0);
    });
    if (RECMainWindow* window = GetRECMainWindow()) {
        window->setWindowOpacity(1.0);
        window->showNormal();
        window->raise();
    }
}

void MiniRecordWidget::startOrPauseRecord() {
    RECMainWindow* window = GetRECMainWindow();
    if (!window) return;
    const int state = CMp4RecordMgr::Instance()->GetRecordState();
    if (state == RECORD_STATE_STOPED && !window->HasAudioDevices() && !window->IsNoMicContinueRecord()) {
        window->ShowMicroErrorWidget();
        return;
    }
    window->StartOrPauseFromMiniWidget();
}

void MiniRecordWidget::endRecord() {
    RECMainWindow* window = GetRECMainWindow();
    if (window && CMp4RecordMgr::Instance()->GetRecordState() != RECORD_STATE_STOPED) {
        window->EndRecordFromMiniWidget();
    }
}
