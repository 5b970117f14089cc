/*
 * Builds the small always-on-top recording bar and keeps its look in step with the recorder.
 * Clicks are passed to the main window, and the bar reads the recorder singleton for state and
 * elapsed time. syncRecordState has to be called after a start, pause or resume, because nothing
 * here polls for the state; the clock timer only refreshes the time text. Docking runs from
 * checkDockToEdge through a one-shot timer to Collapse, and restoreFromEdge undoes it with the
 * geometry saved in m_expanded. Leaving runs through openMainWindow, where m_pLeave marks a fade
 * in progress until cancelLeave or the end of the fade.
 */
#include "app/widgets/MiniRecordWidget.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <QTimer>

#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECMainWindow.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/widgets/TranslucentFrame.h"

namespace {
// Set by the constructor and cleared by the destructor. It does not own the bar.
MiniRecordWidget* g_pMiniRecordWidget = nullptr;

constexpr int kDockDelayMs = 1000;
constexpr int kCollapsedWidth = 6;
constexpr int kBarWidth = 336;
// Two ticks a second, so the hh:mm:ss text trails the recorder by about half a second at most,
// even though the ticks are not aligned with full seconds.
constexpr int kClockMs = 500;
constexpr int kBarFadeMs = 300;

// Microphone-button pictures by sound mode (0 microphone, 1 system sound,
// 2 both): microphone present, device without microphone, no device.
const char* const kMicOk[] = {":/record/images/icon_user_voice00.png",
                              ":/micro_widget/images/icon_user_system_voice_03.png",
                              ":/micro_widget/images/icon_user_all_voice00.png"};
const char* const kMicNormal[] = {":/record/images/index_icon_voice.png", ":/record/images/index_icon_systemvoice.png",
                                  ":/record/images/index_icon_allvoice.png"};
// The system-sound entry is the same picture as in kMicNormal, so a missing device does not show
// on the button in mode 1.
const char* const kMicError[] = {":/record/images/index_icon_voice_error.png",
                                 ":/record/images/index_icon_systemvoice.png",
                                 ":/record/images/index_icon_allvoice_falied.png"};

// Makes a 24 x 24 picture button at y = 12. Hover and checked share one picture, so an active tool
// looks the same as a hovered one. The disabled rule stands last and so wins over them: a checked
// button that gets disabled falls back to the normal picture.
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
    // Registers the compiled-in pictures before a style sheet refers to them; resources linked
    // from a static library are not registered by themselves. The macro has to be used outside a
    // namespace.
    Q_INIT_RESOURCE(widgets_images);
    g_pMiniRecordWidget = this;
    // Qt::Tool makes the bar a window of its own although it has a parent. The frameless flag goes
    // together with the translucent background set next, which on Windows works only for frameless
    // windows.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    setWindowTitle(QString::fromUtf8("星帆录制"));
    resize(kBarWidth, 48);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setGeometry(0, 0, kBarWidth, 48);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(51, 51, 51); border-radius: 5px;}"));
    UseTranslucentFrame(this, body, 5);
    m_pStartOrPause = new QPushButton(body);
    m_pStartOrPause->setObjectName(QStringLiteral("startOrPauseButton"));
    m_pStartOrPause->setGeometry(12, 12, 24, 24);
    m_pStartOrPause->setCursor(Qt::PointingHandCursor);
    m_pEnd = new QPushButton(body);
    m_pEnd->setObjectName(QStringLiteral("endRecordButton"));
    m_pEnd->setGeometry(44, 12, 24, 24);
    m_pEnd->setCursor(Qt::PointingHandCursor);
    m_pEnd->setToolTip(QString::fromUtf8("结束录制"));
    m_pEnd->setStyleSheet(QStringLiteral(
        "#endRecordButton{border-image: url(:/mini_widget/images/mini_icon_recod_end.png);}"
        "#endRecordButton:hover{border-image: url(:/mini_widget/images/mini_icon_recod_end_sel.png);}"
        "#endRecordButton:pressed{border-image: url(:/mini_widget/images/mini_icon_recod_end_sel.png);}"));
    m_pTime = new QLabel(QStringLiteral("00:00:00"), body);
    m_pTime->setGeometry(76, 14, 70, 20);
    m_pTime->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    m_pQuality = new QLabel(body);
    m_pQuality->setGeometry(84, 14, 40, 20);
    m_pQuality->setStyleSheet(QStringLiteral("color: rgb(119, 119, 119); font-size: 12px;"));
    // The label overlaps the time text and stays hidden here; it still holds the string that
    // setQualityText and qualityText exchange.
    m_pQuality->hide();
    m_pMicro = new QPushButton(body);
    m_pMicro->setObjectName(QStringLiteral("microButton"));
    m_pMicro->setGeometry(150, 12, 24, 24);
    // Same rectangle as the microphone button: startMicAnimation and stopMicAnimation show one of
    // the two and hide the other.
    m_pMicroLabel = new DynamicShowMicLabel(body);
    m_pMicroLabel->setGeometry(150, 12, 24, 24);
    m_pMicroLabel->hide();
    m_pScreenShot = MakeButton(body, 190, ":/mini_widget/images/index_icon_screenshot.png",
                               ":/mini_widget/images/index_icon_screenshot_blue.png");
    // A screenshot is a single action, so the checkable state that MakeButton sets is taken back;
    // otherwise each click would toggle the picture.
    m_pScreenShot->setCheckable(false);
    m_pScreenShot->setToolTip(QString::fromUtf8("截屏"));
    m_pWhiteBoard = MakeButton(body, 230, ":/record/images/index_icon_whiteboard.png",
                               ":/record/images/index_icon_whiteboard_sel.png");
    m_pWhiteBoard->setToolTip(QString::fromUtf8("白板工具"));
    m_pGraffiti = MakeButton(body, 270, ":/record/images/index_icon_tailor.png",
                             ":/record/images/index_icon_tailor_sel.png");
    m_pGraffiti->setToolTip(QString::fromUtf8("涂鸦工具"));
    // Stays disabled until updateGraffitiButton finds a recording running and the board hidden.
    m_pGraffiti->setEnabled(false);
    m_pOpenMain = new QPushButton(body);
    m_pOpenMain->setObjectName(QStringLiteral("openMainButton"));
    m_pOpenMain->setGeometry(kBarWidth - 36, 12, 24, 24);
    m_pOpenMain->setCursor(Qt::PointingHandCursor);
    m_pOpenMain->setToolTip(QString::fromUtf8("最大化"));
    m_pOpenMain->setStyleSheet(QStringLiteral(
        "#openMainButton{border-image: url(:/mini_widget/images/index_icon_open.png);}"
        "#openMainButton:hover{border-image: url(:/mini_widget/images/index_icon_open_sel.png);}"
        "#openMainButton:pressed{border-image: url(:/mini_widget/images/index_icon_open_sel.png);}"));
    m_pDockTimer = new QTimer(this);
    // Single shot: one check at the edge leads to at most one Collapse.
    m_pDockTimer->setSingleShot(true);
    m_pDockTimer->setInterval(kDockDelayMs);
    connect(m_pDockTimer, &QTimer::timeout, this, &MiniRecordWidget::Collapse);
    connect(m_pStartOrPause, &QPushButton::clicked, this, &MiniRecordWidget::startOrPauseRecord, Qt::UniqueConnection);
    connect(m_pEnd, &QPushButton::clicked, this, &MiniRecordWidget::endRecord, Qt::UniqueConnection);
    connect(m_pOpenMain, &QPushButton::clicked, this, &MiniRecordWidget::openMainWindow, Qt::UniqueConnection);
    connect(m_pScreenShot, &QPushButton::clicked, this, []() {
        if (RECMainWindow* window = GetRECMainWindow()) window->ScreenShot();
    });
    // The click has already toggled the button's checked state by itself; setWhiteBoardChecked
    // lets the owner set it to the real state. raise() comes after the switch so that the bar ends
    // up in front.
    connect(m_pWhiteBoard, &QPushButton::clicked, this, [this]() {
        if (RECMainWindow* window = GetRECMainWindow()) window->SwitchWhiteBoard();
        raise();
    });
    connect(m_pGraffiti, &QPushButton::clicked, this, [this]() {
        if (RECMainWindow* window = GetRECMainWindow()) window->SwitchDoodle();
        raise();
    });
    // These two calls need the buttons made above. The bar starts with the play picture and the
    // no-device microphone picture until the owner reports the real state.
    SetStartLook(false);
    setMicroState(false, false);
}

MiniRecordWidget::~MiniRecordWidget() {
    // The comparison keeps the pointer intact if another bar has registered itself since.
    if (g_pMiniRecordWidget == this) g_pMiniRecordWidget = nullptr;
}

void MiniRecordWidget::setScreenShotEnabled(bool enabled) { m_pScreenShot->setEnabled(enabled); }

bool MiniRecordWidget::isScreenShotEnabled() const { return m_pScreenShot->isEnabled(); }

void MiniRecordWidget::setQualityText(const QString& text) { m_pQuality->setText(text); }

QString MiniRecordWidget::qualityText() const { return m_pQuality->text(); }

// setChecked does not emit clicked, so setting the state from outside does not run the
// SwitchWhiteBoard handler again. The same holds for the doodle button below.
void MiniRecordWidget::setWhiteBoardChecked(bool checked) { m_pWhiteBoard->setChecked(checked); }

void MiniRecordWidget::setGraffitiChecked(bool checked) { m_pGraffiti->setChecked(checked); }

void MiniRecordWidget::updateGraffitiButton(bool boardVisible) {
    // A paused recording counts as recording here, since only the stopped state is ruled out.
    const bool recording = CMp4RecordMgr::Instance()->GetRecordState() != RECORD_STATE_STOPED;
    m_pGraffiti->setEnabled(!boardVisible && recording);
}

// Picks the picture from the device state and the panel's sound mode. Without a device,
// microPresent is ignored. Example: mode 2 with a device but no microphone gives kMicNormal[2].
// The mode is read only at this moment, so a later mode change needs another call.
void MiniRecordWidget::setMicroState(bool devicePresent, bool microPresent) {
    MicroCheckWidget* panel = GetMicroCheckWidget();
    int mode = panel ? panel->getRecordModel() : 0;
    // The mode indexes arrays of three, so a value outside 0..2 falls back to the microphone
    // pictures, as does a missing panel.
    if (mode < 0 || mode > 2) mode = 0;
    const char* picture = !devicePresent ? kMicError[mode] : (microPresent ? kMicOk[mode] : kMicNormal[mode]);
    m_microPicture = QString::fromLatin1(picture);
    m_pMicro->setStyleSheet(QString("#microButton{border-image: url(%1);}").arg(m_microPicture));
}

// The picture shows what a click will do, not the current state: pause while recording, play while
// paused or stopped. The name fills %1, giving for example mini_icon_pause.png and
// mini_icon_pause_sel.png.
void MiniRecordWidget::SetStartLook(bool recording) {
    const char* normal = recording ? "mini_icon_pause" : "mini_icon_play";
    m_pStartOrPause->setStyleSheet(
        QString("#startOrPauseButton{border-image: url(:/mini_widget/images/%1.png);}"
                "#startOrPauseButton:hover{border-image: url(:/mini_widget/images/%1_sel.png);}"
                "#startOrPauseButton:pressed{border-image: url(:/mini_widget/images/%1_sel.png);}")
            .arg(QLatin1String(normal)));
    m_pStartOrPause->setToolTip(recording ? QString::fromUtf8("暂停录制") : QString::fromUtf8("开始录制"));
}

// Adds the recorded milliseconds to midnight and prints the result: 3,725,000 ms becomes
// "01:02:05". The total comes from the recorder, so missed or late ticks add no error.
void MiniRecordWidget::OnClockTick() {
    m_pTime->setText(
        QTime(0, 0).addMSecs(static_cast<int>(CMp4RecordMgr::Instance()->GetTotalRecTimeLen())).toString("hh:mm:ss"));
}

// The stopped state is left alone on purpose of the split with resetRecord, which puts the bar
// back to its initial look.
void MiniRecordWidget::syncRecordState() {
    const int state = CMp4RecordMgr::Instance()->GetRecordState();
    if (state == RECORD_STATE_PAUSED) {
        if (m_pClock) m_pClock->stop();
        // One more refresh after the clock stops, so the text shows the total at the pause and not
        // that of the last tick.
        OnClockTick();
        SetStartLook(false);
    } else if (state == RECORD_STATE_STARTED) {
        // The clock is made on first use and again after resetRecord deleted it. A resume after a
        // pause reuses the timer, so timeout stays connected just once.
        if (!m_pClock) {
            m_pClock = new QTimer(this);
            connect(m_pClock, &QTimer::timeout, this, &MiniRecordWidget::OnClockTick);
        }
        m_pClock->start(kClockMs);
        SetStartLook(true);
    }
}

bool MiniRecordWidget::isRecordClockRunning() const { return m_pClock && m_pClock->isActive(); }

QString MiniRecordWidget::timeText() const { return m_pTime->text(); }

void MiniRecordWidget::resetRecord() {
    // Deleting null is harmless, so a reset without a running clock is fine. The pointer must be
    // cleared, since syncRecordState and isRecordClockRunning test it.
    delete m_pClock;
    m_pClock = nullptr;
    SetStartLook(false);
    m_pTime->setText(QStringLiteral("00:00:00"));
}

void MiniRecordWidget::startMicAnimation() {
    MicroCheckWidget* panel = GetMicroCheckWidget();
    const bool systemSound = panel && panel->getRecordModel() == 1;
    // System sound needs no microphone, so the recorder is asked for one only in the other modes.
    // The call with a null buffer and size 0 uses just the result, as a presence test.
    if (!systemSound && !CMp4RecordMgr::Instance()->GetMicrName(nullptr, 0)) return;
    m_pMicroLabel->show();
    m_pMicroLabel->startMicAnimation();
    m_pMicro->hide();
}

void MiniRecordWidget::stopMicAnimation() {
    m_pMicroLabel->hide();
    m_pMicroLabel->stopAnimation();
    m_pMicro->show();
}

// isHidden looks at the label's own hidden flag, so the answer stays true while the bar as a whole
// is not on screen.
bool MiniRecordWidget::isMicAnimating() const { return m_pMicroLabel->isAnimating() && !m_pMicroLabel->isHidden(); }

void MiniRecordWidget::showAt(const QPoint& point) {
    move(point);
    showMinimized();
    checkDockToEdge();
}

// Restarts the decision on each call: a pending collapse is dropped first, so moving the bar off
// the edge within the delay cancels it, and staying there begins a fresh 1000 ms.
void MiniRecordWidget::checkDockToEdge() {
    m_pDockTimer->stop();
    if (CMp4RecordMgr::Instance()->GetRecordState() == RECORD_STATE_STOPED) return;
    // The centre of the bar decides which screen's edges count. When the centre lies on no screen,
    // the primary one is used.
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect edges = screen->geometry();
    const QRect frame = frameGeometry();
    if (frame.left() <= edges.left() || frame.right() >= edges.right()) m_pDockTimer->start();
}

void MiniRecordWidget::Collapse() {
    // A second run would store the 6-pixel strip in m_expanded and lose the full size.
    if (m_bCollapsed) return;
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect edges = screen->geometry();
    // Saved before the resize below; restoreFromEdge returns to exactly this rectangle.
    m_expanded = geometry();
    m_bCollapsed = true;
    // Only a strip at the edge stays; the tray or a restore brings the body back.
    const int x = geometry().left() <= edges.left() ? edges.left() : edges.right() - kCollapsedWidth + 1;
    // QRect::right() is the last pixel inside the screen, hence the + 1 above: with edges 0..1919
    // the strip starts at 1914 and covers 1914..1919.
    setGeometry(x, m_expanded.y(), kCollapsedWidth, m_expanded.height());
}

// The bar returns to the edge position it had, and the dock timer is not started again; the next
// collapse needs another checkDockToEdge.
void MiniRecordWidget::restoreFromEdge() {
    m_pDockTimer->stop();
    if (!m_bCollapsed) return;
    m_bCollapsed = false;
    setGeometry(m_expanded);
}

// The main window is brought back first, then the bar fades. The hidden test comes after that
// call, so a bar already hidden by then gets no fade, and a running fade is not doubled.
void MiniRecordWidget::openMainWindow() {
    m_pDockTimer->stop();
    if (RECMainWindow* window = GetRECMainWindow()) window->ReturnFromMiniBar();
    if (isHidden() || m_pLeave) return;
    // The bar goes after the fade; its own opacity stays, so the next show is
    // opaque.
    auto* fadeOut = new QPropertyAnimation(this, "windowOpacity", this);
    // A QPointer, so it turns null by itself once the finished animation has been deleted.
    m_pLeave = fadeOut;
    fadeOut->setDuration(kBarFadeMs);
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    connect(fadeOut, &QPropertyAnimation::finished, this, [this]() {
        hide();
        setWindowOpacity(1.0);
    });
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

// A fading bar is still visible to Qt, so the m_pLeave test is what tells it from one that stays.
bool MiniRecordWidget::isStaying() const { return isVisible() && !m_pLeave; }

void MiniRecordWidget::cancelLeave() {
    if (!m_pLeave) return;
    m_pLeave->stop();  // deletes it; a stopped fade never reaches its end
    // DeleteWhenStopped deletes through the event loop, so the pointer would stay set for a while;
    // clearing it makes isStaying correct at once. The opacity is reset because the finished
    // handler does not run.
    m_pLeave = nullptr;
    setWindowOpacity(1.0);
}

void MiniRecordWidget::startOrPauseRecord() {
    // The main window runs the checks of every start and hands the prompts
    // it needs to its own window.
    if (RECMainWindow* window = GetRECMainWindow()) window->StartOrPauseFromMiniWidget();
}

void MiniRecordWidget::endRecord() {
    RECMainWindow* window = GetRECMainWindow();
    // Done even when nothing is being recorded; only the steps below depend on the state.
    if (window) window->SetRecAreaTopMost();
    if (window && CMp4RecordMgr::Instance()->GetRecordState() != RECORD_STATE_STOPED) {
        // The bar is reset before the main window ends the recording, so its clock no longer ticks
        // during that call.
        resetRecord();
        window->EndRecordFromMiniWidget();
    }
}
