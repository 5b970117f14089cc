/*
 * Runs one preview from start to release. StartIPCamera sets up the CLmStreamcam and the open
 * timer; the camera's callbacks then move m_state from 0 to 1 (picture size reported), 2 (failed
 * while hidden) or 3 (failed while shown) and emit signals, whose slots tell the camera list
 * widget. Frames are copied into m_feed, which hands drawn pictures back to ShowPicture for
 * paintEvent. A stop has two halves, RequestStop and WaitCameraStopped, so that a caller can ask
 * without blocking. An empty camera uid marks a trial open, which is answered by the test signals
 * instead.
 */
#include "app/camera/IPCameraWidget.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraResources.h"
#include "app/camera/CameraWidgetRules.h"
#include "app/core/DebugOutput.h"
#include "app/core/Log.h"
#include "app/portal/NetSettings.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/MyWidgetAction.h"
#include "app/widgets/RecordPort.h"
#include "app/widgets/TranslucentFrame.h"
#include "app/widgets/WindowStacking.h"

namespace {

constexpr int kStopWaitMs = 5000;  // a camera that never reports stopped is given up after this
constexpr int kStopPollMs = 50;

// Milliseconds of a steady clock, cut to 32 bits, so the value wraps after about 49.7 days. Only
// differences of two values are meaningful, and they must be taken unsigned: from 4294967290 to 4
// the result is 10.
uint32_t MilliTicks() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Only an exact pair matches: 640 x 480 gives 3, 800 x 600 gives -1. Callers must test for -1
// before they index m_menuRows.
int ResolutionIndex(int width, int height) {
    for (int i = 0; i < IPCameraWidget::kResolutionCount; ++i) {
        if (IPCameraWidget::kResolutions[i] == std::make_pair(width, height)) return i;
    }
    return -1;
}

}  // namespace

// The position in this table is the index used everywhere else: for the menu rows, the handlers
// array in the constructor and changeResolution. A change of order or length has to be made in all
// of them together.
const std::pair<int, int> IPCameraWidget::kResolutions[kResolutionCount] = {
    {192, 144}, {320, 240}, {480, 360}, {640, 480}, {1280, 720}, {1920, 1080}};

IPCameraWidget::IPCameraWidget(QWidget* parent, IRecordPort* record)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    m_record = record;
    InitCameraResources();
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet("background-color: transparent;");
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setMinimumSize(camrules::kMinWidth, camrules::kMinHeight);
    setWindowTitle("IPCameraWidget");
    resize(328, 248);
    // A hidden widget gets its resize event only when it is shown, so the feed is told the first
    // picture size by hand: 328 - 2 * 4 = 320 by 248 - 2 * 4 = 240.
    m_feed.SetPictureSize(QSize(width() - 2 * m_margin, height() - 2 * m_margin));

    closeButton = new QPushButton(this);
    closeButton->setObjectName("closeButton");
    closeButton->setGeometry(296, 8, 24, 24);
    closeButton->setStyleSheet("QPushButton{border-image:url(:/camera/images/index_icon_camera_close.png);}");
    msgLabel = new DynamicShowMicLabel(this);
    msgLabel->setObjectName("msgLabel");
    msgLabel->setGeometry(90, 30, 151, 141);
    msgLabel->setStyleSheet("border-image:url(:/camera/images/img_nodata_camera.png);");
    settingButton = new QPushButton(this);
    settingButton->setObjectName("settingButton");
    settingButton->setGeometry(266, 8, 24, 24);
    settingButton->setStyleSheet(
        "QPushButton{border-image:url(:/camera/images/index_icon_camera_set.png);}"
        "QPushButton:disabled{border-image:url(:/camera/images/index_icon_camera_set_dis.png);}");
    msgTextLabel = new QLabel(this);
    msgTextLabel->setObjectName("msgTextLabel");
    msgTextLabel->setGeometry(100, 200, 154, 22);
    QFont font("Microsoft YaHei");
    font.setPointSize(14);
    msgTextLabel->setFont(font);
    msgTextLabel->setStyleSheet("color:#999999;");
    msgTextLabel->setText(QString::fromUtf8("摄像头信号中断"));

    for (QPushButton* button : {settingButton, closeButton}) {
        button->setCursor(Qt::PointingHandCursor);
        // A button that took the focus on a press would take it from this window, and
        // focusOutEvent would hide both buttons under the pointer.
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(settingButton, &QPushButton::pressed, this, &IPCameraWidget::on_openSettings, Qt::UniqueConnection);
    connect(closeButton, &QPushButton::pressed, this, &IPCameraWidget::on_closeCamera, Qt::UniqueConnection);
    // The camera's thread emits these signals while this object lives in the GUI thread, so the
    // default connection type queues them. Emitted on the GUI thread, as after a timeout, they run
    // their slots at once.
    connect(this, &IPCameraWidget::startIPCameraDynamic, this, &IPCameraWidget::on_startLoading);
    connect(this, &IPCameraWidget::endIPCameraDynamic, this, &IPCameraWidget::on_endLoading);
    connect(this, &IPCameraWidget::showThisWidget, this, &IPCameraWidget::on_showWhileOpen, Qt::UniqueConnection);
    connect(this, &IPCameraWidget::openSucccess, this, &IPCameraWidget::on_openSucccess, Qt::UniqueConnection);
    connect(this, &IPCameraWidget::openFailed, this, &IPCameraWidget::on_openFailed, Qt::UniqueConnection);
    connect(this, &IPCameraWidget::cameraBreak, this, &IPCameraWidget::on_cameraBreak, Qt::UniqueConnection);
    settingButton->hide();
    closeButton->hide();

    m_settingsMenu = new QMenu(this);
    m_settingsMenu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    m_settingsMenu->setAttribute(Qt::WA_TranslucentBackground);
    // Lets eventFilter see the mouse moves over the menu, from which it makes the hover look of
    // the rows.
    m_settingsMenu->installEventFilter(this);
    m_settingsMenu->setStyleSheet(
        "QMenu{color:#ffffff;background-color:#333333;border:1px solid #575757;border-radius:4px;"
        "font-size:14px;font-family:'Microsoft YaHei';}"
        "QMenu::item{background-color:transparent;height:30px;width:127px;padding-left:10px;}"
        "QMenu::item:selected{background-color:#0091ff;}"
        "QMenu::item:disabled{color:grey;}");
    using Slot = void (IPCameraWidget::*)();
    // Entry i must change to kResolutions[i], because row i is labelled from that table and
    // connected to this handler.
    const Slot handlers[kResolutionCount] = {
        &IPCameraWidget::on_changeRes_192_144, &IPCameraWidget::on_changeRes_320_240,
        &IPCameraWidget::on_changeRes_480_360, &IPCameraWidget::on_changeRes_640_480,
        &IPCameraWidget::on_changeRes_1280_720, &IPCameraWidget::on_changeRes_1920_1080};
    for (int i = 0; i < kResolutionCount; ++i) {
        auto* row = new QWidgetAction(m_settingsMenu);
        auto* item = new MyWidgetAction();
        item->initTextOnlyLayout();
        item->setText(QString("%1*%2").arg(kResolutions[i].first).arg(kResolutions[i].second));
        // The action takes ownership of the item, which is why the item is made without a parent.
        row->setDefaultWidget(item);
        m_settingsMenu->addAction(row);
        connect(row, &QAction::triggered, this, handlers[i]);
        m_menuRows[i] = row;
    }

    msgLabel->hide();
    msgTextLabel->hide();
    // Both areas are those of the primary screen, taken once. Dragging and resizing use the
    // available one, a change of resolution the full one.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_availableArea = screen->availableGeometry();
        m_screenArea = screen->geometry();
    }
    // The transparent margin (and the menu's round corners) would be black
    // without a compositing manager.
    UsePaintedFrame(this);
    UseTranslucentFrame(m_settingsMenu, m_settingsMenu, 4);
    MarkAsFloating(this);
}

// The order matters. The release thread is joined first, since it runs a lambda that uses this
// object. The camera goes before the queues are cleared, because its callbacks fill them, and
// while m_feed still exists, because they call into it.
IPCameraWidget::~IPCameraWidget() {
    // A release on its way has posted this deletion as its last step.
    m_feed.JoinRelease();
    m_feed.StopRendering();
    m_camera.reset();  // waits for the camera's thread, so no callback follows
    m_feed.StopRendering();  // one a late first-frame report started
    m_feed.ClearAudio();
    m_feed.ClearVideo();
}

// The lock is needed because the camera's thread reads the uid in reportFailure and OnOriginalWH
// while the GUI thread may set it. The getter returns a copy for the same reason.
void IPCameraWidget::SetCameraUid(const std::string& uid) {
    std::lock_guard<std::mutex> lock(m_uidLock);
    m_uid = uid;
}

std::string IPCameraWidget::GetCameraUid() const {
    std::lock_guard<std::mutex> lock(m_uidLock);
    return m_uid;
}

// ---- set-up, start, stop ----

void IPCameraWidget::InitIPCamera(int width, int height) {
    // The camera object is made once and kept; later calls only change the wanted size, the ticked
    // row and the window.
    if (!m_camera) {
        m_camera = std::make_unique<CLmStreamcam>();
        m_camera->SetAudioInfo(1, 48000);
        m_camera->SetICameraSink(this);
    }
    m_needW = width;
    m_needH = height;
    m_camera->SetNeedWH(width, height);
    checkMenuItem(width, height);
    m_aspectRatio = camrules::AspectRatio(width, height);
    const QSize size = camrules::StartSize(m_aspectRatio);
    resize(size);
    // Without a record port, or with a null recording area, the window stays where it is.
    if (const QRect area = m_record ? m_record->GetRecAreaGeometry() : QRect(); !area.isNull())
        move(camrules::StartPosition(area, size));
    // While the window is hidden, resize() sends no resize event yet, so the buttons and the
    // feed's picture size are brought up to date here.
    placeForSize();
}

// Moves the tick only and leaves the camera alone, unlike changeResolution. For a size that is not
// in the table the earlier tick stays.
void IPCameraWidget::checkMenuItem(int width, int height) {
    const int index = ResolutionIndex(width, height);
    if (index < 0) {
        LogError("lumo -  IPCameraWidget::checkMenuItem() not find item width=%d, height=%d", width, height);
        return;
    }
    auto* row = static_cast<MyWidgetAction*>(m_menuRows[index]->defaultWidget());
    if (row == m_checkedRow) return;
    if (m_checkedRow) m_checkedRow->setChecked(false);
    row->setChecked(true);
    m_checkedRow = row;
}

// Starts the camera and the 10 second limit for its answer. A camera that is still running is
// stopped first, which blocks until it has ended or the wait is given up. Without an earlier
// InitIPCamera the wanted size is 640 x 480.
void IPCameraWidget::StartIPCamera(const std::string& url, bool useVoice, bool useTcp, const char* userName,
                                   const char* password) {
    if (!m_camera) InitIPCamera(640, 480);
    if (!m_openTimer) {
        m_openTimer = new QTimer(this);
        m_openTimer->setSingleShot(true);
        m_openTimer->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
        connect(m_openTimer, &QTimer::timeout, this, &IPCameraWidget::on_OutOfTime);
    }
    if (m_openTimer->isActive()) m_openTimer->stop();
    int status = 0;
    m_camera->GetStatus(&status);
    if (status != 0) {
        LogWarn("lumo -  IPCameraWidget::StartIPCamera() IPCamera is running");
        StopIPCamera();
    }
    // Every value is set, so that a restart with changed values (an edited
    // camera) keeps nothing of the earlier start.
    m_camera->EnableAudio(useVoice ? 1 : 0);
    m_camera->EnableTcp(useTcp ? 1 : 0);
    // An empty text is passed on as null, so both ways of giving no name or password reach the
    // camera alike, and they replace what an earlier start had set.
    m_camera->SetMyUserName(userName && *userName ? userName : nullptr);
    m_camera->SetMyPassword(password && *password ? password : nullptr);
    m_camera->SetCaFile(NetSettings::Instance().GetCaFile().c_str());
    // Cleared for each start, so that PeerUntrusted speaks of the latest one and not of an earlier
    // failure.
    m_untrusted = false;
    m_camera->StartCamera(url.c_str(), useTcp);
    m_state = 0;
    m_openTimer->start(kOpenTimeoutMs);
}

// Blocks its caller, for up to about 5 seconds on the camera alone. On the GUI thread, signals the
// camera emits meanwhile stay queued until the event loop runs again.
void IPCameraWidget::StopIPCamera() {
    RequestStop();
    WaitCameraStopped();
    m_feed.StopRendering();
}

// The feed is marked as stopped first, even when there is no camera. StopCamera is called only for
// a status other than 0; an idle camera merely has its state flag cleared.
void IPCameraWidget::RequestStop() {
    m_feed.SetStopped();
    if (!m_camera) return;
    int status = 0;
    m_camera->GetStatus(&status);
    if (status != 0) m_camera->StopCamera();
    else m_camera->setSameraState(false);
}

// Asks for the status every 50 ms, so about 100 times at most before the 5000 ms are over. Giving
// up is only logged: the caller goes on and cannot tell it from a proper stop.
void IPCameraWidget::WaitCameraStopped() {
    if (!m_camera) return;
    int status = 0;
    const uint32_t start = MilliTicks();
    for (m_camera->GetStatus(&status); status != 0; m_camera->GetStatus(&status)) {
        // The unsigned difference stays right when the tick count wraps between the two readings.
        if (MilliTicks() - start >= static_cast<uint32_t>(kStopWaitMs)) {
            LogError("lumo -  %s() camera still running after %d ms", LOG_FN, kStopWaitMs);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
    }
}

// The stop is requested here and only the waiting is left to the feed, whose lambda may use this
// object because the destructor joins the release before anything else goes.
void IPCameraWidget::ReleaseLater() {
    hide();
    RequestStop();
    m_feed.Release([this] { WaitCameraStopped(); });  // nothing when already on its way
}

// ---- camera callbacks (camera's thread) ----

void IPCameraWidget::OnSearchResult(int iErrorCode) {
    qCDebug(lcLumoraDebug) << "OnSearchResult iErrorCode=" << iErrorCode;
    LogInfo("lumo -  IPCameraWidget::OnSearchResult() OnSearchResult iErrorCode=%d", iErrorCode);
}

void IPCameraWidget::OnGetCameraUrl(int iErrorCode, int iIndex, const char* pCameraUrl) {
    // Both logs get the address only as SafeAddress returns it, and a null pointer becomes an
    // empty text first.
    const std::string safe = CLmStreamcam::SafeAddress(pCameraUrl ? pCameraUrl : "");
    qCDebug(lcLumoraDebug) << "OnGetCameraUrl iErrorCode=" << iErrorCode << " iIndex=" << iIndex << " pCameraUrl=" << safe.c_str();
    LogInfo("lumo -  IPCameraWidget::OnGetCameraUrl() OnGetCameraUrl iErrorCode=%d  iIndex=%d  pCameraUrl=%s",
            iErrorCode, iIndex, safe.c_str());
}

// The same failure means two things, told apart by m_shown. A visible preview has broken off
// (state 3); a hidden one never opened (state 2), and then an empty uid sends the answer to
// whoever is trying the camera out.
void IPCameraWidget::reportFailure() {
    if (m_shown) {
        m_state = 3;
        emit cameraBreak();
    } else {
        m_state = 2;
        if (GetCameraUid().empty()) emit testOpenFailed();
        else emit openFailed();
    }
}

// Called by the camera and also by on_OutOfTime with -1, so a timeout takes the same path as a
// refused start. Success leaves m_state at 0; only OnOriginalWH sets it to 1.
void IPCameraWidget::OnStartCamera(int iErrorCode) {
    qCDebug(lcLumoraDebug) << "OnStartCamera iErrorCode=" << iErrorCode;
    LogInfo("lumo -  IPCameraWidget::OnStartCamera() OnStartCamera iErrorCode=%d", iErrorCode);
    // A QTimer may be stopped only in its own thread, so from the camera's thread the call is
    // queued. The limit therefore covers the wait for this report, not the wait for the first
    // picture.
    if (m_openTimer) QMetaObject::invokeMethod(m_openTimer, "stop", Qt::AutoConnection);
    m_untrusted = iErrorCode == CLmStreamcam::kUntrusted;
    if (iErrorCode == 0) emit startIPCameraDynamic();
    else reportFailure();
}

// The queues are emptied so that nothing of this run is heard or drawn after a restart. A
// requested stop with code 0 ends just the loading look; any other code also counts as a failure.
void IPCameraWidget::OnStopCamera(int iErrorCode) {
    m_feed.SetStopped();
    m_feed.ClearAudio();
    m_feed.ClearVideo();
    emit endIPCameraDynamic();
    if (iErrorCode != 0) reportFailure();
    qCDebug(lcLumoraDebug) << "OnStopCamera iErrorCode=" << iErrorCode;
    LogInfo("lumo -  IPCameraWidget::OnStopCamera() OnStopCamera iErrorCode=%d", iErrorCode);
}

void IPCameraWidget::OnOriginalWH(int iWidth, int iHeight) {
    m_state = 1;
    emit endIPCameraDynamic();
    // After a change of resolution the window is still shown, so success is not announced a second
    // time. On a first open the show signal goes out before the success signal, and queued signals
    // keep that order, so the window is up when the panel hears of it.
    if (!m_shown) {
        emit showThisWidget();
        if (GetCameraUid().empty()) emit testOpenSucccess();
        else emit openSucccess();
    }
    m_feed.StartRendering();
    qCDebug(lcLumoraDebug) << "OnOriginalWH iWidth=" << iWidth << " iHeight=" << iHeight;
}

void IPCameraWidget::OnVideoFrameData(unsigned char* pData, int length, int width, int height,
                                      unsigned int timeStamp) {
    if (!pData || length <= 0) {
        qCDebug(lcLumoraDebug) << "nullptr == pData";
        return;
    }
    // The block waits in a queue after this callback has returned, so it gets its own copy of the
    // bytes. The length was checked above, since a negative one would make the allocation throw.
    CIPCameraFeed::Block block;
    block.data.reset(new uint8_t[length]);
    std::memcpy(block.data.get(), pData, length);
    block.length = length;
    block.width = width;
    block.height = height;
    block.timeStamp = timeStamp;
    m_feed.PushVideo(std::move(block));
}

void IPCameraWidget::OnAudioFrameData(unsigned char* pData, int length, int, int, unsigned int timeStamp) {
    if (!pData || length <= 0) {
        qCDebug(lcLumoraDebug) << "nullptr == pData";
        return;
    }
    // Sound is queued only while the feed runs and the recorder's state is 1. Otherwise it is
    // dropped here, before the copy, and does not pile up in the queue.
    if (m_feed.Stopped()) return;
    CMp4RecordMgr* recorder = CMp4RecordMgr::Instance();
    if (!recorder || recorder->GetRecordState() != 1) return;
    CIPCameraFeed::Block block;
    block.data.reset(new uint8_t[length]);
    std::memcpy(block.data.get(), pData, length);
    block.length = length;
    block.timeStamp = timeStamp;
    m_feed.PushAudio(std::move(block));
}

// ---- sound for the mix ----

bool IPCameraWidget::HasAudioData() { return m_feed.HasAudio(); }

std::pair<const uint8_t*, int> IPCameraWidget::FrontAudioData() { return m_feed.FrontAudio(); }

void IPCameraWidget::PopAudioData() { m_feed.PopAudio(); }

void IPCameraWidget::ClearAudioData() { m_feed.ClearAudio(); }

bool IPCameraWidget::HasVideoData() { return m_feed.HasVideo(); }

// ---- painting ----

void IPCameraWidget::ShowPicture(const QImage& picture) {
    m_picture = picture;
    // Not reset afterwards: once a picture has come, the last one is painted whenever the grey
    // loading look is off, also after the camera has stopped.
    m_havePicture = true;
    update();
    // The picture covers a row and a column less than the black fill before it.
    if (!m_shapedWithPicture) {
        m_shapedWithPicture = true;
        RefreshPaintedFrame(this);
    }
}

// Paints grey while loading, black before the first picture, and otherwise the last picture. With
// the focus, an orange border and four corner dots are drawn on top.
void IPCameraWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect rect = this->rect();
    // QRect::right() is one less than the width, so a 328 x 248 window gives 327 - 8 = 319 by 247
    // - 8 = 239. The black drawRect adds its pen and covers 320 x 240.
    const QRect area(m_margin, m_margin, rect.right() - 2 * m_margin, rect.bottom() - 2 * m_margin);
    if (m_grey) {
        painter.fillRect(area, QColor(70, 70, 70));
    } else if (!m_havePicture) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::black);
        painter.drawRect(area);
    } else {
        // Tiling does not scale: the picture is expected in the size given to the feed. One left
        // from before a resize is cut off or repeated until the next one arrives.
        painter.drawTiledPixmap(area, QPixmap::fromImage(m_picture));
    }
    if (hasFocus()) {
        const QColor orange(235, 139, 14);
        painter.setPen(QPen(orange, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area);
        painter.setPen(Qt::NoPen);
        painter.setBrush(orange);
        // Dots of twice the margin are centred on the corners of the border: in a 328 wide window
        // the right one spans 319 to 327, with its centre at 323, where the border runs.
        const int d = 2 * m_margin;
        painter.drawEllipse(rect.left(), rect.top(), d, d);
        painter.drawEllipse(rect.right() - d, rect.top(), d, d);
        painter.drawEllipse(rect.left(), rect.bottom() - d, d, d);
        painter.drawEllipse(rect.right() - d, rect.bottom() - d, d, d);
    }
}

// ---- window ----

void IPCameraWidget::showEvent(QShowEvent* event) {
    // Copies the visibility into an atomic, because the camera's thread decides by it and must not
    // ask the widget itself.
    m_shown = true;
    QWidget::showEvent(event);
}

void IPCameraWidget::hideEvent(QHideEvent* event) {
    m_shown = false;
    QWidget::hideEvent(event);
}

void IPCameraWidget::resizeEvent(QResizeEvent* event) {
    placeForSize();
    // The message labels are placed again only while they are visible; on_startLoading lays them
    // out afresh before it shows them.
    if (m_loadingShown) layoutMsgLabels();
    QWidget::resizeEvent(event);
}

// The offsets match the constructor's layout: at a width of 328 the buttons stand at 328 - 62 =
// 266 and 328 - 32 = 296.
void IPCameraWidget::placeForSize() {
    settingButton->move(width() - 62, 8);
    closeButton->move(width() - 32, 8);
    m_feed.SetPictureSize(QSize(width() - 2 * m_margin, height() - 2 * m_margin));
}

void IPCameraWidget::focusInEvent(QFocusEvent* event) {
    settingButton->show();
    closeButton->show();
    update();
    // The dots painted with the focus reach into the transparent margin, so the painted outline
    // changes with it and the window's frame has to be refreshed.
    RefreshPaintedFrame(this);
    QWidget::focusInEvent(event);
}

void IPCameraWidget::focusOutEvent(QFocusEvent* event) {
    settingButton->hide();
    closeButton->hide();
    update();
    RefreshPaintedFrame(this);
    QWidget::focusOutEvent(event);
}

// Sets m_direction, which the press and the drag then go by. It is called only while the left
// button is up, so a resize keeps the border it began with even if the pointer leaves it.
void IPCameraWidget::updateCursorShape(const QPoint& pointer) {
    m_direction = camrules::PointerRegion(pointer, frameGeometry());
    switch (m_direction) {
    case camrules::kRegionTopLeft:
    case camrules::kRegionBottomRight: setCursor(Qt::SizeFDiagCursor); break;
    case camrules::kRegionBottomLeft:
    case camrules::kRegionTopRight: setCursor(Qt::SizeBDiagCursor); break;
    case camrules::kRegionLeft:
    case camrules::kRegionRight: setCursor(Qt::SizeHorCursor); break;
    case camrules::kRegionTop:
    case camrules::kRegionBottom: setCursor(Qt::SizeVerCursor); break;
    default: setCursor(Qt::SizeAllCursor); break;
    }
}

void IPCameraWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        // The distance from the window's corner to the pointer. Pressed at (150, 130) in a window
        // at (100, 100) it is (50, 30); a move to (200, 160) then puts the corner at (150, 130),
        // before clamping.
        if (m_direction == camrules::kRegionInside) m_dragOffset = event->globalPos() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void IPCameraWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = false;
        if (m_direction != camrules::kRegionInside) setCursor(Qt::SizeAllCursor);
    }
    QWidget::mouseReleaseEvent(event);
}

// With no button held this only updates the cursor; otherwise it moves or resizes according to
// m_direction. The frame's geometry can be given to setGeometry because a frameless window has no
// border around it.
void IPCameraWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pointer = event->globalPos();
    if (!m_pressed) {
        updateCursorShape(pointer);
    } else if (m_direction == camrules::kRegionInside) {
        move(camrules::ClampDrag(pointer - m_dragOffset, size(), m_availableArea));
        event->accept();
    } else {
        QRect result;
        // The window changes only when the rule accepts the new size; otherwise this move has no
        // effect.
        if (camrules::ResizeRect(m_direction, frameGeometry(), pointer, m_aspectRatio, m_availableArea, &result))
            setGeometry(result);
    }
    QWidget::mouseMoveEvent(event);
}

// ---- menu and resolution ----

void IPCameraWidget::on_openSettings() {
    // Opens the menu to the upper left of the button, but not at negative coordinates: a button at
    // (80, 500) gives (-20, 308), which becomes (0, 308).
    QPoint p = settingButton->mapToGlobal(QPoint(0, 0)) - QPoint(100, 192);
    p.setX(std::max(0, p.x()));
    p.setY(std::max(0, p.y()));
    m_settingsMenu->move(p);
    m_settingsMenu->show();
}

bool IPCameraWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_settingsMenu && event->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
        for (QWidgetAction* row : m_menuRows) {
            auto* item = static_cast<MyWidgetAction*>(row->defaultWidget());
            // Every move sends Enter to the row under the pointer and Leave to all the others, so
            // no row keeps a stale highlight. The event itself still goes on to the menu.
            QEvent hover(m_settingsMenu->actionGeometry(row).contains(pos) ? QEvent::Enter : QEvent::Leave);
            QCoreApplication::sendEvent(item, &hover);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Switches a camera to another size by stopping and starting it. The row already ticked returns
// early, so choosing the current size does not interrupt the picture.
void IPCameraWidget::changeResolution(int index) {
    auto* row = static_cast<MyWidgetAction*>(m_menuRows[index]->defaultWidget());
    if (row == m_checkedRow) return;
    if (m_checkedRow) m_checkedRow->setChecked(false);
    row->setChecked(true);
    m_checkedRow = row;
    // The camera must have stopped before it gets the new size and is started again. This wait
    // blocks the GUI thread.
    StopIPCamera();
    const int w = kResolutions[index].first, h = kResolutions[index].second;
    if (m_camera) m_camera->SetNeedWH(w, h);
    m_needW = w;
    m_needH = h;
    adjustToNeedWH();
    if (m_camera) m_camera->StartCamera();
    // The panel is told last, when the window and the wanted size already hold the new values.
    const std::string uid = GetCameraUid();
    if (CameraListWidget* panel = GetCameraListWidget()) {
        panel->onIPCameraResChanged(uid, std::make_pair(w, h));
        panel->updateCameraResJson(uid, w, h);
    }
}

// Keeps the window's height and takes a new width from the new aspect ratio, then moves the result
// onto the screen if needed. m_needW and m_needH must be set before.
void IPCameraWidget::adjustToNeedWH() {
    m_aspectRatio = camrules::AspectRatio(m_needW, m_needH);
    QRect window = frameGeometry();
    window.setWidth(camrules::SwitchWidth(window.height(), m_aspectRatio));
    setGeometry(camrules::KeepOnScreen(window, m_screenArea));
    placeForSize();
}

void IPCameraWidget::checkMenuItemOnResChanged(int width, int height) {
    const int index = ResolutionIndex(width, height);
    if (index < 0) {
        LogError("lumo -  IPCameraWidget::checkMenuItemOnResChanged() not find item width=%d, height=%d", width,
                 height);
        return;
    }
    // Goes through the menu action, so a change from outside takes the same path as a click: the
    // row's handler, then changeResolution with its early return.
    m_menuRows[index]->trigger();
}

void IPCameraWidget::on_changeRes_192_144() { changeResolution(0); }
void IPCameraWidget::on_changeRes_320_240() { changeResolution(1); }
void IPCameraWidget::on_changeRes_480_360() { changeResolution(2); }
void IPCameraWidget::on_changeRes_640_480() { changeResolution(3); }
void IPCameraWidget::on_changeRes_1280_720() { changeResolution(4); }
void IPCameraWidget::on_changeRes_1920_1080() { changeResolution(5); }

// ---- loading look ----

void IPCameraWidget::on_startLoading() {
    // A repeated start signal must not restart the animation or the layout.
    if (m_loadingShown) return;
    m_loadingShown = true;
    // The text is set before the layout, which measures the label to centre it.
    msgTextLabel->setText(QString::fromUtf8("摄像头切换中..."));
    msgLabel->setStyleSheet("border-image:url(:/camera/images/img_nodata_camera.png);");
    layoutMsgLabels();
    msgLabel->show();
    msgTextLabel->show();
    msgLabel->startCameraLoadAnimation();
    m_grey = true;
    update();
    RefreshPaintedFrame(this);
}

void IPCameraWidget::on_endLoading() {
    if (!m_loadingShown) return;
    m_loadingShown = false;
    // From here paintEvent shows the last picture again, or black if there has been none.
    m_grey = false;
    msgLabel->stopAnimation();
    msgLabel->hide();
    msgTextLabel->hide();
    update();
    RefreshPaintedFrame(this);
}

// Scales the icon and the text with the overlay area. For a height of 240 the font is 22 pixels
// (240 * 0.0934 = 22.4), the icon 104 x 96, and both keep about 50 pixels from the top and bottom
// edges.
void IPCameraWidget::layoutMsgLabels() {
    const QRect p = camrules::OverlayArea(size(), m_aspectRatio);
    QFont font("Microsoft YaHei");
    // A pixel size must be greater than 0, which a very small area would not give.
    font.setPixelSize(std::max(1, static_cast<int>(p.height() * 0.0934)));
    msgTextLabel->setFont(font);
    // The label takes the size of its text now, because the centring below uses its width and
    // height.
    msgTextLabel->adjustSize();
    msgLabel->setFixedSize(static_cast<int>(p.height() * 0.4336), static_cast<int>(p.height() * 0.4));
    msgLabel->move(p.x() + p.width() / 2 - msgLabel->width() / 2, static_cast<int>(p.y() + p.height() * 0.207));
    msgTextLabel->move(p.x() + p.width() / 2 - msgTextLabel->width() / 2,
                       static_cast<int>(p.bottom() - p.height() * 0.207 - msgTextLabel->height()));
}

// ---- outcomes ----

void IPCameraWidget::on_showWhileOpen() {
    // The panel places the window before it is shown, so it does not appear elsewhere first and
    // then jump.
    if (CameraListWidget* panel = GetCameraListWidget()) panel->placeIPCameraWidget(this);
    show();
}

void IPCameraWidget::on_openSucccess() {
    if (CameraListWidget* panel = GetCameraListWidget()) panel->onOpenIPCameraSuccess(GetCameraUid(), m_needW, m_needH);
}

void IPCameraWidget::on_openFailed() {
    if (CameraListWidget* panel = GetCameraListWidget()) panel->onIPCameraFailed(GetCameraUid());
}

void IPCameraWidget::on_cameraBreak() {
    if (CameraListWidget* panel = GetCameraListWidget()) panel->onIPCameraBreak(GetCameraUid());
    hide();
}

void IPCameraWidget::on_closeCamera() {
    // The window goes at once; the camera list releases the preview, and the
    // waits for its threads' ends are not the GUI thread's.
    RequestStop();
    hide();
    if (CameraListWidget* panel = GetCameraListWidget()) panel->onIPCameraCloseFromWidget(GetCameraUid());
}

void IPCameraWidget::on_OutOfTime() {
    LogInfo("lumo -  IPCameraWidget::on_OutOfTime() start");
    StopIPCamera();
    // The state is read after the stop: if the camera reported a picture or a failure during the
    // wait, it is no longer 0 and no timeout is reported on top.
    if (m_state == 0) OnStartCamera(-1);
    if (m_openTimer && m_openTimer->isActive()) m_openTimer->stop();
}
