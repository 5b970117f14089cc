/*
 * Draws the recording bar and keeps it in step with the recorder, whose state is asked of
 * CMp4RecordMgr when it is needed. A press on start or pause passes some checks, one of which may
 * wait for a list of teachers, then goes to the main window, and the bar is corrected afterwards
 * if the recorder did not follow. The record clock's ticks drive both the time and the blinking
 * dot. At a screen edge the bar shrinks to a narrow tab after a delay and opens again under the
 * pointer. Leaving for the main window is a delayed hide that can be called off.
 */
#include "app/shell/MiniRecordWidget.h"

#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

#include "app/core/Log.h"
#include "app/core/UserInfo.h"
#include "app/portal/TeacherListRequest.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECMainWindow.h"
#include "app/core/AutoTimer.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/widgets/PrimaryScreen.h"
#include "app/widgets/TranslucentFrame.h"
#include "app/widgets/WidgetsResources.h"
#include "platform/stacking/CloseRequest.h"
#include "platform/stacking/TaskBar.h"

namespace {

MiniRecordWidget* g_pMiniRecordWidget = nullptr;

constexpr int kBarWidth = 446;
constexpr int kCollapsedWidth = 31;
// Of the 31 pixels of the collapsed tab 23 show; the other 8 lie past the screen edge. That is
// also the corner radius of the body, so the tab looks cut straight at the edge.
constexpr int kTabOnScreen = 23;
constexpr int kCollapseDelayMs = 1000;
constexpr int kFadeMs = 300;
constexpr int kMainFadeMs = 200;
constexpr int kClockMs = 500;
// The dot is 12 pixels wide, so at x = -12 it lies wholly outside the body and is clipped. The
// open bar does not show it, though it is toggled all the same; Collapse moves it into view.
const QPoint kBlinkHome(-12, 0);

// microButton pictures by sound mode (0 microphone, 1 system sound, 2 both).
const char* const kMicOk[] = {":/record/images/icon_user_voice00.png",
                              ":/micro_widget/images/icon_user_system_voice_03.png",
                              ":/micro_widget/images/icon_user_all_voice00.png"};
const char* const kMicNone[] = {":/mini_widget/images/index_icon_voice_white.png",
                                ":/mini_widget/images/index_icon_systemvoice_fff.png",
                                ":/mini_widget/images/index_icon_allvoice_fff.png"};
const char* const kNoDevice[] = {":/mini_widget/images/index_icon_voice_white_error.png",
                                 ":/mini_widget/images/index_icon_systemvoice_fff.png",
                                 ":/mini_widget/images/index_icon_allvoice_falied_fff.png"};

int BarRecordState() { return CMp4RecordMgr::Instance()->GetRecordState(); }

// A missing panel or a mode out of range counts as 0, which keeps the result a valid index into
// the three-entry picture tables.
int SoundMode() {
    MicroCheckWidget* panel = GetMicroCheckWidget();
    const int mode = panel ? panel->getRecordModel() : 0;
    return mode >= 0 && mode <= 2 ? mode : 0;
}

// name{normal}name:hover{hover}name:<second>{hover}
QString ButtonLook(const char* name, const char* normal, const char* hover, const char* second) {
    // Given several strings, arg() fills the places in one pass, the repeated %1 and %3 included.
    // Hovering and the second state share a picture; that state is "pressed" for plain buttons and
    // "checked" for those that stay down.
    return QStringLiteral("#%1{border-image: url(:/mini_widget/images/%2);}"
                          "#%1:hover{border-image: url(:/mini_widget/images/%3);}"
                          "#%1:%4{border-image: url(:/mini_widget/images/%3);}")
        .arg(QLatin1String(name), QLatin1String(normal), QLatin1String(hover), QLatin1String(second));
}

QPushButton* MakeButton(QWidget* body, const char* name, int x, const char* tip) {
    auto* button = new QPushButton(body);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, 6, 24, 24);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    if (tip) button->setToolTip(QString::fromUtf8(tip));
    return button;
}

QLabel* MakeSeparator(QWidget* body, const char* name, int x) {
    auto* label = new QLabel(body);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(x, 6, 24, 24);
    label->setStyleSheet(QStringLiteral("border-image: url(:/mini_widget/images/mini_img_line.png);"));
    return label;
}

}  // namespace

MiniRecordWidget* GetMiniRecordWidget() { return g_pMiniRecordWidget; }

// BuildForm comes before whatever touches a child widget: the frame helper takes the body, and the
// look setters write style sheets. The bar starts with the play picture, the no-device picture and
// the screenshot button off.
MiniRecordWidget::MiniRecordWidget(RECMainWindow* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
    InitWidgetsResources();
    BuildForm();
    setWindowIcon(QIcon(QStringLiteral(":/title_bar/images/about_logo.png")));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // A window of its own, which must not keep the program running once the
    // main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    UseTranslucentFrame(this, m_pBody, 8);
    m_pEdgeTimer = new QTimer(this);
    m_pEdgeTimer->setSingleShot(true);
    connect(m_pEdgeTimer, &QTimer::timeout, this, &MiniRecordWidget::on_openFloatingWidget);
    m_pMicroLabel->hide();
    updateGraffitiButton(false);
    g_pMiniRecordWidget = this;

    const auto unique = Qt::UniqueConnection;
    connect(m_pOpenMain, &QPushButton::clicked, this, &MiniRecordWidget::on_openMainWindow, unique);
    connect(m_pEnd, &QPushButton::clicked, this, &MiniRecordWidget::on_MiniWidgetEndRecord, unique);
    connect(m_pStartOrPause, &QPushButton::clicked, this, &MiniRecordWidget::on_MiniWidgetStartOrPauseRecord, unique);
    // Qt::UniqueConnection works only for member functions, so the two lambdas go without it. The
    // raise() puts the bar back above a window that the switch may have brought up.
    connect(m_pWhiteBoard, &QPushButton::clicked, this, [this]() {
        if (m_owner) m_owner->SwitchWhiteBoard();
        raise();
    });
    connect(m_pGraffiti, &QPushButton::clicked, this, [this]() {
        if (m_owner) m_owner->SwitchDoodle();
        raise();
    });
    connect(m_pSetMin, &QPushButton::clicked, this, &MiniRecordWidget::on_hideBar, unique);
    connect(m_pScreenShot, &QPushButton::clicked, this, &MiniRecordWidget::on_MiniWidgetScreenShot, unique);
    m_pQuality->hide();
    setScreenShotEnabled(false);
    SetPlayLook();
    setMicroState(false, false);
    m_availableRect = PrimaryAvailableGeometry();
}

MiniRecordWidget::~MiniRecordWidget() {
    // The clock is made without a parent, so Qt does not delete it along with the bar.
    delete m_pRecordClock;
    if (g_pMiniRecordWidget == this) g_pMiniRecordWidget = nullptr;
}

void MiniRecordWidget::BuildForm() {
    setObjectName(QStringLiteral("MiniRecordWidget"));
    resize(kBarWidth, 36);
    setWindowTitle(QString::fromUtf8("星帆录制"));
    m_pBody = new QWidget(this);
    m_pBody->setObjectName(QStringLiteral("widget"));
    m_pBody->setGeometry(0, 0, kBarWidth, 36);
    m_pBody->setStyleSheet(QStringLiteral("#widget{background-color: rgb(39, 39, 39); border-radius: 8px;}"));

    m_pLogo = new QLabel(m_pBody);
    m_pLogo->setObjectName(QStringLiteral("logoLabel"));
    m_pLogo->setGeometry(10, 6, 26, 24);
    m_pLogo->setStyleSheet(QStringLiteral("border-image: url(:/mini_widget/images/index_logo.png);"));
    MakeSeparator(m_pBody, "spaceLabel_4", 35);
    m_pStartOrPause = MakeButton(m_pBody, "startOrPauseButton", 58, nullptr);
    m_pEnd = MakeButton(m_pBody, "endRecordButton", 92, "结束录制");
    m_pEnd->setStyleSheet(ButtonLook("endRecordButton", "mini_icon_recod_end.png", "mini_icon_recod_end_sel.png",
                                     "pressed"));
    MakeSeparator(m_pBody, "spaceLabel_3", 115);

    m_pTime = new QLabel(QStringLiteral("00:00:00"), m_pBody);
    m_pTime->setObjectName(QStringLiteral("recordTimeLabel"));
    m_pTime->setGeometry(131, 3, 86, 30);
    m_pTime->setMaximumSize(86, 30);
    QFont timeFont(QString::fromUtf8("微软雅黑"));
    timeFont.setPointSize(14);
    m_pTime->setFont(timeFont);
    m_pTime->setStyleSheet(QStringLiteral("color: white;"));
    m_pTime->setAlignment(Qt::AlignCenter);

    m_pMicro = new QPushButton(m_pBody);
    m_pMicro->setObjectName(QStringLiteral("microButton"));
    m_pMicro->setGeometry(218, 6, 24, 24);
    m_pMicro->setFocusPolicy(Qt::NoFocus);
    m_pMicroLabel = new DynamicShowMicLabel(m_pBody);
    m_pMicroLabel->setObjectName(QStringLiteral("microLabel"));
    // The animated label lies exactly over microButton; startMicAnimation and stopMicAnimation
    // show one and hide the other.
    m_pMicroLabel->setGeometry(218, 6, 24, 24);
    MakeSeparator(m_pBody, "spaceLabel_2", 241);

    m_pWhiteBoard = MakeButton(m_pBody, "whiteBoardButton", 264, "白板工具");
    m_pWhiteBoard->setCheckable(true);
    m_pWhiteBoard->setStyleSheet(
        ButtonLook("whiteBoardButton", "index_icon_whiteboard02.png", "index_icon_whiteboard02_sel.png", "checked"));
    m_pGraffiti = MakeButton(m_pBody, "GraffitiButton", 298, "涂鸦工具");
    m_pGraffiti->setCheckable(true);
    m_pScreenShot = MakeButton(m_pBody, "screenshotButton", 332, "截屏");
    MakeSeparator(m_pBody, "spaceLabel", 355);
    m_pSetMin = MakeButton(m_pBody, "setMinButton", 378, "隐藏");
    m_pSetMin->setStyleSheet(
        ButtonLook("setMinButton", "mainmini_icon_hide.png", "mainmini_icon_hide_hover.png", "pressed"));
    m_pOpenMain = MakeButton(m_pBody, "openMainButton", 412, "最大化");
    m_pOpenMain->setStyleSheet(ButtonLook("openMainButton", "index_icon_open.png", "index_icon_open_sel.png", "pressed"));

    m_pBlink = new QLabel(m_pBody);
    m_pBlink->setObjectName(QStringLiteral("blinkLabel"));
    m_pBlink->setGeometry(QRect(kBlinkHome, QSize(12, 12)));
    m_pBlink->setStyleSheet(QStringLiteral("border-image: url(:/mini_widget/images/mini_icon_blink.png);"));

    m_pQuality = new QLabel(QString::fromUtf8("高清"), m_pBody);
    m_pQuality->setObjectName(QStringLiteral("recQualityLabel"));
    // The label ends at -50 + 45 = -5, outside the body, so it would not be seen even if shown; it
    // holds the text for qualityText.
    m_pQuality->setGeometry(-50, 5, 45, 30);
    QFont qualityFont(QString::fromUtf8("微软雅黑"));
    qualityFont.setPointSize(13);
    m_pQuality->setFont(qualityFont);
    m_pQuality->setStyleSheet(QStringLiteral("color: white;"));
    m_pQuality->setAlignment(Qt::AlignCenter);
}

// ---- looks ----

void MiniRecordWidget::SetPlayLook() {
    m_pStartOrPause->setStyleSheet(
        ButtonLook("startOrPauseButton", "mini_icon_play.png", "mini_icon_play_sel.png", "pressed"));
}

void MiniRecordWidget::SetPauseLook() {
    m_pStartOrPause->setStyleSheet(
        ButtonLook("startOrPauseButton", "mini_icon_pause.png", "mini_icon_pause_sel.png", "pressed"));
}

// Two flags and the sound mode choose the picture. In mode 2, device and microphone together give
// kMicOk[2], a device alone gives kMicNone[2], and neither gives kNoDevice[2]. The mode is read
// during the call, so a change of mode shows only after another call.
void MiniRecordWidget::setMicroState(bool devicePresent, bool microPresent) {
    const int mode = SoundMode();
    const char* picture = nullptr;
    if (devicePresent) {
        picture = microPresent ? kMicOk[mode] : kMicNone[mode];
    } else if (!microPresent) {
        picture = kNoDevice[mode];
    } else {
        return;  // a microphone without a capture device: nothing to show
    }
    m_microPicture = QString::fromLatin1(picture);
    m_pMicro->setStyleSheet(QStringLiteral("#microButton{border-image: url(%1);}").arg(m_microPicture));
}

void MiniRecordWidget::setQualityText(const QString& text) { m_pQuality->setText(text); }

QString MiniRecordWidget::qualityText() const { return m_pQuality->text(); }

void MiniRecordWidget::updateGraffitiButton(bool disable) {
    // The recorder's state is read here and not watched, so this has to be called again after a
    // recording starts or ends. Passing false does not enable the button while recording is
    // stopped.
    if (disable || BarRecordState() == RECORD_STATE_STOPED) {
        m_pGraffiti->setEnabled(false);
        m_pGraffiti->setStyleSheet(
            QStringLiteral("#GraffitiButton{border-image: url(:/mini_widget/images/index_icon_ty_disable.png);}"));
    } else {
        m_pGraffiti->setEnabled(true);
        m_pGraffiti->setStyleSheet(ButtonLook("GraffitiButton", "index_icon_ty.png", "index_icon_ty_sel.png", "checked"));
    }
}

void MiniRecordWidget::setWhiteBoardChecked(bool checked) { m_pWhiteBoard->setChecked(checked); }

void MiniRecordWidget::setGraffitiChecked(bool checked) { m_pGraffiti->setChecked(checked); }

void MiniRecordWidget::setScreenShotEnabled(bool enabled) {
    m_pScreenShot->setEnabled(enabled);
    if (enabled) {
        m_pScreenShot->setStyleSheet(QStringLiteral(
            "#screenshotButton{border-image:url(:/mini_widget/images/mini_icon_screenshot_white.png);}"
            "#screenshotButton:hover{border-image:url(:/mini_widget/images/mini_icon_screenshot_blue.png);}"));
    } else {
        m_pScreenShot->setStyleSheet(
            QStringLiteral("#screenshotButton{border-image: url(:/mini_widget/images/mini_icon_screenshot.png);}"));
    }
}

bool MiniRecordWidget::isScreenShotEnabled() const { return m_pScreenShot->isEnabled(); }

// ---- record clock ----

void MiniRecordWidget::startRecordTimer() {
    // Made at the first start and kept over pauses until resetRecord deletes it.
    // on_MiniWidgetEndRecord takes a missing clock to mean that there is nothing to end.
    if (!m_pRecordClock) {
        m_pRecordClock = new AutoTimer(kClockMs);
        // Ticks come from the timer's thread and are queued to this one.
        connect(m_pRecordClock, &AutoTimer::timeout, this, &MiniRecordWidget::on_updateTimer);
    }
    m_pRecordClock->start();
    m_bClockRunning = true;
}

void MiniRecordWidget::on_updateTimer() {
    // A tick queued before the clock stopped changes nothing.
    if (!m_bClockRunning) return;
    // Two ticks of 500 ms make one blink, and the time is written on the tick that hides the dot,
    // about once a second. isHidden() asks for the dot's own flag, so the alternation goes on
    // while the bar itself is hidden; isVisible() would then stay false and the time would stand
    // still.
    if (!m_pBlink->isHidden()) {
        m_pBlink->hide();
        // The length is asked of the recorder and not summed from ticks, so late ticks cause no
        // drift.
        m_iElapsedMs = static_cast<int>(CMp4RecordMgr::Instance()->GetTotalRecTimeLen());
        m_pTime->setText(FormatRecordClock(m_iElapsedMs));
    } else {
        m_pBlink->show();
    }
}

void MiniRecordWidget::syncRecordState() {
    // A stopped recording changes nothing here; resetRecord is the way back to zero.
    const int state = BarRecordState();
    if (state == RECORD_STATE_PAUSED) {
        if (m_pRecordClock) m_pRecordClock->stop();
        m_bClockRunning = false;
        SetPlayLook();
    } else if (state == RECORD_STATE_STARTED) {
        startRecordTimer();
        SetPauseLook();
    }
}

void MiniRecordWidget::resetRecord() {
    if (m_pRecordClock) {
        m_pRecordClock->stop();
        delete m_pRecordClock;
        m_pRecordClock = nullptr;
    }
    m_bClockRunning = false;
    m_iElapsedMs = 0;
    SetPlayLook();
    m_pTime->setText(QStringLiteral("00:00:00"));
}

QString MiniRecordWidget::timeText() const { return m_pTime->text(); }

// ---- sound ----

void MiniRecordWidget::startMicAnimation() {
    // Without a microphone name only mode 1, system sound alone, goes on to animate; in the other
    // modes the still picture stays.
    if (!CMp4RecordMgr::Instance()->GetMicrName(nullptr, 0) && SoundMode() != 1) return;
    m_pMicroLabel->show();
    m_pMicroLabel->startMicAnimation();
    m_pMicro->hide();
}

void MiniRecordWidget::stopMicAnimation() {
    m_pMicroLabel->hide();
    m_pMicroLabel->stopAnimation();
    m_pMicro->show();
}

bool MiniRecordWidget::isMicAnimating() const { return m_pMicroLabel->isAnimating() && !m_pMicroLabel->isHidden(); }

// ---- presses ----

void MiniRecordWidget::on_MiniWidgetStartOrPauseRecord() {
    if (m_bStartCheckPending || !m_owner) return;
    if (m_owner->IsStartCheckPending()) {
        LogInfo("lumo - MiniRecordWidget start press while another is being checked");
        return;
    }
    // This and the setting below are read at the press and captured, so the decision after the
    // wait rests on what held when the user pressed.
    const bool hasAudioDevices = m_owner->HasAudioDevices();
    m_owner->SetRecAreaTopMost();
    const bool noMicContinue = m_owner->IsNoMicContinueRecord();
    // Only user type 1 has the list requested; the others go on at once with an empty one, which
    // offers no choice.
    if (CUserInfo::Instance().GetUserType() != 1) {
        GoOnWithPress(hasAudioDevices, noMicContinue, {});
        return;
    }
    // The answer comes through the event loop; presses meanwhile are ignored,
    // and no answer within the bound counts as an empty list.
    m_bStartCheckPending = true;
    RequestTeacherList(this, CUserInfo::Instance().GetUserId(), m_iTeacherWaitLimitMs,
                       [this, hasAudioDevices, noMicContinue](const std::vector<TeacherInfo>& teachers) {
                           m_bStartCheckPending = false;
                           GoOnWithPress(hasAudioDevices, noMicContinue, teachers);
                       });
}

void MiniRecordWidget::GoOnWithPress(bool hasAudioDevices, bool noMicContinue,
                                     const std::vector<TeacherInfo>& teachers) {
    if (!m_owner) return;
    if (!hasAudioDevices && !noMicContinue) {
        on_openMainWindow();
        m_owner->ShowMicroErrorWidget();
        return;
    }
    const int state = BarRecordState();
    // The choice is offered only before a new recording; for a pause or a resume the list is
    // ignored. The press ends here, with the clock not started.
    if (!teachers.empty() && state == RECORD_STATE_STOPED) {
        on_openMainWindow();
        m_owner->OfferTeacherChoice(teachers);
        return;
    }
    // The bar is switched to the expected state before the recorder is asked; the check after
    // StartOrPauseRecord corrects it if need be.
    if (state == RECORD_STATE_STOPED) {
        startRecordTimer();
        SetPauseLook();
    } else if (state == RECORD_STATE_STARTED) {
        if (m_pRecordClock) m_pRecordClock->stop();
        m_bClockRunning = false;
        // A pause can fall in the dark half of a blink, so the dot is shown and then stays on.
        m_pBlink->show();
        SetPlayLook();
    } else {
        startRecordTimer();
        SetPauseLook();
    }
    m_owner->StartOrPauseRecord(QString());
    // A switch the manager refused leaves the bar as the recording is.
    const int now = BarRecordState();
    // If a running recording was to pause and did not, now equals state, and syncRecordState
    // restarts the clock and brings back the pause picture. A start that failed is also an
    // unchanged state, but it has to be caught first, since syncRecordState does nothing for a
    // stopped recording.
    if (now == RECORD_STATE_STOPED) {
        resetRecord();
    } else if (now == state) {
        syncRecordState();
    }
}

void MiniRecordWidget::on_MiniWidgetEndRecord() {
    const int state = BarRecordState();
    if (m_owner) m_owner->SetRecAreaTopMost();
    if (state == RECORD_STATE_STOPED || !m_pRecordClock) return;
    // Deletes the clock before the main window is told, so a further press that arrives meanwhile
    // finds none and returns above.
    resetRecord();
    if (m_owner) m_owner->EndRecordFromMiniWidget();
}

void MiniRecordWidget::on_MiniWidgetScreenShot() {
    if (m_owner) m_owner->ScreenShot();
}

// ---- back to the main window ----

void MiniRecordWidget::on_openMainWindow() {
    if (!m_owner) return;
    // A window still fading out towards the bar counts as gone already.
    if (!m_owner->isHidden() && !m_owner->IsLeavingForMiniBar()) return;
    // When the bar goes from under the pointer a leave event follows, which must not start the
    // collapse delay; leaveEvent uses the flag up.
    m_bSkipNextLeave = true;
    m_owner->ReturnFromMiniBar();
    m_pEdgeTimer->stop();
    if (isHidden() || m_pLeave) return;
    // The bar goes after the owner's fade; its own opacity stays, so that it
    // is opaque when it is shown again.
    auto* delay = new QVariantAnimation(this);
    // The animation serves as a timer: its values are not used, only its end after 300 ms. Unlike
    // a plain hide() it can be called off, which cancelLeave does when the bar is wanted again.
    delay->setDuration(kFadeMs);
    delay->setStartValue(0);
    delay->setEndValue(1);
    connect(delay, &QVariantAnimation::finished, this, &QWidget::hide);
    m_pLeave = delay;
    delay->start(QAbstractAnimation::DeleteWhenStopped);
}

bool MiniRecordWidget::isStaying() const { return isVisible() && !m_pLeave; }

void MiniRecordWidget::cancelLeave() {
    if (!m_pLeave) return;
    m_pLeave->stop();  // deletes it; a stopped animation never reports finished
    m_pLeave = nullptr;
}

// Only takes note of the request; the message still goes to QWidget, and closeEvent tells by the
// flag whether the user asked.
bool MiniRecordWidget::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    // The close event this request brings follows it.
    if (plat::IsCloseRequest(eventType, message)) m_bUserClose = true;
    return QWidget::nativeEvent(eventType, message, result);
}

void MiniRecordWidget::closeEvent(QCloseEvent* event) {
    // Read and cleared together, so that one request counts for one close event and a later close
    // by the program is not taken for the user's.
    const bool asked = m_bUserClose;
    m_bUserClose = false;
    if (asked) {
        // The user's own close: back to the main window, which asks before a
        // recording or an upload is lost.
        on_openMainWindow();
        if (m_owner) m_owner->CloseApp();
        QWidget::closeEvent(event);
        return;
    }
    // A close the program made (a window closing the others, a rule of the
    // toolkit) never asks to quit, and never takes the bar from a recording.
    if (BarRecordState() != RECORD_STATE_STOPED) {
        LogInfo("lumo - %s() not asked by the user: the bar stays while recording", LOG_FN);
        event->ignore();
        return;
    }
    on_openMainWindow();
    QWidget::closeEvent(event);
}

// ---- dragging and docking ----

void MiniRecordWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_dragOffset = event->globalPos() - frameGeometry().topLeft();
    if (m_owner) {
        m_owner->RaiseWhiteBoard();
        m_owner->RaiseDoodle();
    }
    // Comes after the white board and the doodle are raised, so that the bar ends above both.
    raise();
}

void MiniRecordWidget::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() != Qt::LeftButton) return;
    const QRect& a = m_availableRect;
    QPoint p = event->globalPos() - m_dragOffset;
    // QRect::bottom() is the last row inside, hence the + 1: with 1040 rows from 0 and a bar 36
    // high, the lowest y is 1039 - 36 + 1 = 1004.
    p.setY(qBound(a.top(), p.y(), a.bottom() - height() + 1));
    p.setX(qBound(a.left(), p.x(), a.width() - width()));
    move(p);
}

int MiniRecordWidget::ScreenWidth() const {
    if (m_owner) return m_owner->GetScreenRect().width();
    return PrimaryScreenGeometry().width();
}

void MiniRecordWidget::checkDockToEdge() {
    if (BarRecordState() == RECORD_STATE_STOPED) return;
    // On a screen 1920 wide the open bar of 446 docks at the right from x = 1920 - 446 = 1474 on,
    // and at the left from x = 0 down. A delay that already runs is not started anew.
    if (x() <= 0) {
        m_iDockSide = 0;
    } else if (x() >= ScreenWidth() - width()) {
        m_iDockSide = 1;
    } else {
        m_iDockSide = -1;
    }
    if (m_iDockSide != -1 && !m_pEdgeTimer->isActive()) m_pEdgeTimer->start(kCollapseDelayMs);
}

bool MiniRecordWidget::isEdgeTimerRunning() const { return m_pEdgeTimer->isActive(); }

void MiniRecordWidget::enterEvent(QEvent* event) {
    if (m_bCollapsed) {
        Expand(true);
    } else {
        m_pEdgeTimer->stop();
    }
    QWidget::enterEvent(event);
}

void MiniRecordWidget::leaveEvent(QEvent* event) {
    if (m_bSkipNextLeave) {
        m_bSkipNextLeave = false;
    } else {
        checkDockToEdge();
    }
    QWidget::leaveEvent(event);
}

void MiniRecordWidget::on_openFloatingWidget() {
    if (!m_bCollapsed) Collapse(m_iDockSide);
    m_pEdgeTimer->stop();
}

void MiniRecordWidget::on_hideBar() {
    // Where minimised windows cannot be reached the bar collapses to the nearer edge instead. At x
    // = 400 the centre of the open bar is 622, less than 1920 / 2 = 960, so it goes left. Unlike
    // docking after a drag, this does not depend on a recording.
    if (plat::MinimisedWindowsReachable()) {
        showMinimized();
        return;
    }
    m_pEdgeTimer->stop();
    Collapse(frameGeometry().center().x() < ScreenWidth() / 2 ? 0 : 1);
}

void MiniRecordWidget::Collapse(int side) {
    // Side -1, a bar at neither edge, is turned away here, so the timer's slot can pass
    // m_iDockSide on unchecked.
    if (m_bCollapsed || (side != 0 && side != 1)) return;
    // The logo spans x = 10 to 36 and would show cut off in the 31 pixel tab; the buttons and
    // separators start at 35 or later and are clipped.
    m_pLogo->hide();
    m_pBody->setFixedWidth(kCollapsedWidth);
    setFixedWidth(kCollapsedWidth);
    if (side == 0) {
        // The dot is set near the middle of the 23 visible pixels. At the left the tab stands at
        // 23 - 31 = -8, so 13 appears at 5; at the right nothing is cut off before the dot, and 6
        // is used as it is.
        m_pBlink->move(13, 12);
        move(kTabOnScreen - kCollapsedWidth, y());
    } else {
        m_pBlink->move(6, 12);
        move(ScreenWidth() - kTabOnScreen, y());
    }
    FadeIn();
    m_bCollapsed = true;
}

void MiniRecordWidget::Expand(bool fade) {
    m_pLogo->show();
    m_pBlink->move(kBlinkHome);
    m_pBody->setFixedWidth(kBarWidth);
    setFixedWidth(kBarWidth);
    // A tab at the left edge stands at -8, so x() <= 0 tells the side. The full width has to be
    // set before this, as width() enters the position at the right: 1920 - 446 = 1474.
    move(x() <= 0 ? 0 : m_availableRect.width() - width(), y());
    if (fade) FadeIn();
    m_bCollapsed = false;
}

QRect MiniRecordWidget::openGeometry() const {
    const QRect shown = frameGeometry();
    if (!m_bCollapsed) return shown;
    // As Expand opens it.
    const int x = shown.x() <= 0 ? 0 : m_availableRect.width() - kBarWidth;
    // The frame's width less the window's own is what the frame adds, kept here around the full
    // bar width. The rule for x has to stay the same as in Expand.
    return QRect(x, shown.y(), kBarWidth + shown.width() - width(), shown.height());
}

void MiniRecordWidget::restoreFromEdge() {
    if (m_bCollapsed) {
        Expand(false);
    } else {
        m_pEdgeTimer->stop();
    }
}

void MiniRecordWidget::FadeIn() {
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void MiniRecordWidget::showAt(const QPoint& point) {
    // The bar ends minimised, with point as the place of its normal window. The last call starts
    // the collapse delay if that place touches an edge during a recording.
    move(point);
    showMinimized();
    showNormal();
    showMinimized();
    checkDockToEdge();
}
