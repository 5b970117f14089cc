/*
 * Lays out the notice once, places it in the desktop corner and lets a timer take it away again.
 * Each real transition to visible passes through showEvent, which starts the countdown; the
 * timeout runs on_hideWidget, which hides the window and ends the countdown. The text can change
 * at any time without touching the timer.
 */
#include "app/widgets/RtmpStateWidget.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include "app/widgets/PrimaryScreen.h"
#include "app/widgets/TipLooks.h"
#include "app/widgets/TranslucentFrame.h"
#include "app/widgets/WidgetsResources.h"

namespace {
constexpr int kHideMs = 3000;
constexpr int kInset = 6;
}  // namespace

RtmpStateWidget::RtmpStateWidget(QWidget* parent) : QWidget(parent) {
    InitWidgetsResources();
    setObjectName(QStringLiteral("RtmpStateWidget"));
    resize(430, 84);
    setWindowTitle(QStringLiteral("RtmpStateWidget"));
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("widget"));
    panel->setGeometry(10, 10, 410, 64);
    // The look selects "#widget", so the name has to match the panel's object name set above.
    panel->setStyleSheet(TipPanelLook("widget"));
    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("label"));
    icon->setGeometry(20, 20, 24, 24);
    icon->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_error.png);"));
    m_pText = new QLabel(panel);
    m_pText->setObjectName(QStringLiteral("label_2"));
    m_pText->setGeometry(54, 22, 311, 20);
    m_pText->setFont(TipButtonFont());
    m_pText->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-family: \"Microsoft YaHei\";"));
    m_pText->setText(QCoreApplication::translate("RtmpStateWidget", "流媒体开启失败"));

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    // The shadow has to be set first: UseTranslucentFrame looks up the panel's effect at once to
    // switch it on or off.
    SetPanelShadow(panel, 128, 10);
    UseTranslucentFrame(this, panel, 4);

    m_screenRect = PrimaryAvailableGeometry();
    // With an available area of 1920 x 1040 at the origin, right() is 1919 and bottom() 1039, so
    // the window goes to (1483, 949). The area is read only here; a later screen change does not
    // move the notice.
    move(m_screenRect.right() - width() - kInset, m_screenRect.bottom() - height() - kInset);
    m_pHideTimer = new QTimer(this);
    connect(m_pHideTimer, &QTimer::timeout, this, &RtmpStateWidget::on_hideWidget);
}

RtmpStateWidget::~RtmpStateWidget() {
    m_pHideTimer->deleteLater();
    m_pHideTimer = nullptr;
}

// show() on a visible window sends no show event, so a second message does not restart the
// countdown.
void RtmpStateWidget::showMessage(const QString& text) {
    m_pText->setText(text);
    show();
}

QString RtmpStateWidget::message() const { return m_pText->text(); }

bool RtmpStateWidget::isHideTimerRunning() const { return m_pHideTimer && m_pHideTimer->isActive(); }

// The timer repeats by default, so it is stopped here; this also ends the countdown when the slot
// is called before the timeout.
void RtmpStateWidget::on_hideWidget() {
    hide();
    if (m_pHideTimer->isActive()) m_pHideTimer->stop();
}

void RtmpStateWidget::showEvent(QShowEvent* event) {
    if (m_pHideTimer->isActive()) m_pHideTimer->stop();
    m_pHideTimer->start(kHideMs);
    QWidget::showEvent(event);
}
