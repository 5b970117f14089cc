/*
 * Shows the live picture of a local camera in a frameless floating window that can be dragged,
 * resized and switched between devices and formats. The capture manager delivers each frame to
 * OnCameraFrame, which copies it into a buffer guarded by m_frameLock and queues TakeFrame; that
 * scales it into the pixmap paintEvent draws. Starting a camera always follows one order: select
 * the device, choose a format, size the buffer, start, and only then store the new size and ratio.
 * A device-change message replaces the whole manager and looks for the same camera again by its
 * id. Changes of device and format are passed on to the camera panel when one exists.
 */
#include "app/camera/CameraWidget.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cstring>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraMenuDialog.h"
#include "app/camera/CameraResources.h"
#include "app/camera/CameraWidgetRules.h"
#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/RecordPort.h"
#include "app/widgets/TranslucentFrame.h"
#include "app/widgets/WindowStacking.h"
#include "common/MyBufferMgr.h"
#include "platform/msgwin/qt/MsgQtBridge.h"

namespace {

// Names the newest preview. The destructor clears it only when it still names the window being
// destroyed, so an older preview does not erase a newer one.
CameraWidget* g_pCameraWidget = nullptr;

// Frames beyond this are no camera's.
constexpr int kMaxFrameSide = 16384;

const char kSettingStyle[] = "border-image: url(:/camera/images/index_icon_camera_set.png);";
const char kSettingDisabledStyle[] = "border-image: url(:/camera/images/index_icon_camera_set_dis.png);";
const char kNoCameraStyle[] = "border-image: url(:/camera/images/img_nodata_camera.png);";

// The number is assigned at run time from the name, so it is looked up on first use, kept, and
// compared in MsgProc with an if, as it cannot be a case label.
uint32_t VideoInstalledMessage() {
    static const uint32_t message = plat::RegisterWindowMessage("VideoInstalled2003");
    return message;
}

CameraListWidget* Panel() { return GetCameraListWidget(); }

}  // namespace

CameraWidget* GetCameraWidget() { return g_pCameraWidget; }

CameraWidget::CameraWidget(QWidget* parent, IRecordPort* record)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    m_record = record;
    InitCameraResources();
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setMinimumSize(camrules::kMinWidth, camrules::kMinHeight);

    // The form.
    if (objectName().isEmpty()) setObjectName(QStringLiteral("CameraWidget"));
    setWindowTitle(QStringLiteral("CameraWidget"));
    resize(328, 248);
    setCursor(Qt::ArrowCursor);
    m_settingButton = new QPushButton(this);
    m_settingButton->setObjectName(QStringLiteral("settingButton"));
    m_settingButton->setGeometry(266, 8, 24, 24);
    m_settingButton->setStyleSheet(QString::fromLatin1(kSettingStyle));
    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setGeometry(296, 8, 24, 24);
    m_closeButton->setStyleSheet(QStringLiteral("border-image: url(:/camera/images/index_icon_camera_close.png);"));
    m_msgLabel = new DynamicShowMicLabel(this);
    m_msgLabel->setObjectName(QStringLiteral("msgLabel"));
    m_msgLabel->setGeometry(90, 30, 151, 141);
    m_msgLabel->setStyleSheet(QString::fromLatin1(kNoCameraStyle));
    m_msgTextLabel = new QLabel(this);
    m_msgTextLabel->setObjectName(QStringLiteral("msgTextLabel"));
    m_msgTextLabel->setGeometry(100, 200, 154, 22);
    QFont textFont(QStringLiteral("Microsoft YaHei"));
    textFont.setPointSize(14);
    m_msgTextLabel->setFont(textFont);
    m_msgTextLabel->setStyleSheet(QStringLiteral("color: #999999;"));
    m_msgTextLabel->setText(tr("摄像头信号中断"));

    for (QPushButton* button : {m_settingButton, m_closeButton}) {
        button->setCursor(Qt::PointingHandCursor);
        // A press on a button leaves the keyboard focus, and so the buttons, with the preview.
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_settingButton, &QPushButton::pressed, this, &CameraWidget::on_openSettings, Qt::UniqueConnection);
    connect(m_closeButton, &QPushButton::pressed, this, &CameraWidget::on_closeCamera, Qt::UniqueConnection);
    // The frame callback emits endDynamic, possibly from another thread. The default connection
    // type then queues the slot to this window's thread, where the labels may be touched.
    connect(this, &CameraWidget::endDynamic, this, &CameraWidget::on_endLoading);
    m_settingButton->hide();
    m_closeButton->hide();

    g_pCameraWidget = this;
    m_menuDialog = new CameraMenuDialog(this);

    // The capture library posts its device changes to this window; the GUI
    // thread's event loop serves its queue.
    plat::InstallQtMsgBridge();
    // The window must exist before CreateCameraMgr, which hands it to the manager. The this
    // pointer comes back in MsgProc as userData.
    m_msgWindow = plat::CreateMsgWindow("CameraWidget", "CameraWidget", &CameraWidget::MsgProc, this);
    CreateCameraMgr();
    // Only lists the devices; no camera is started until startCapture is called.
    ReadDeviceList("CameraWidget::CameraWidget() init", false);
    if (CameraListWidget* panel = Panel()) {
        panel->setLocalListVisible(m_cameraNum > 0);
        if (m_cameraNum > 0) panel->setLocalCameraList(m_cameraNames);
    }

    m_msgLabel->hide();
    m_msgTextLabel->hide();
    // The available area limits dragging and resizing, while the full screen area limits the
    // geometry after a switch of device or format.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_availableRect = screen->availableGeometry();
        m_screenRect = screen->geometry();
    }
    // The transparent margin would be black without a compositing manager.
    UsePaintedFrame(this);
    MarkAsFloating(this);
}

// The message window goes first, so no device change can start building a new manager during the
// teardown. The sink is detached before the manager is deleted, and the buffer is released after
// the source that fills it.
CameraWidget::~CameraWidget() {
    if (m_msgWindow) plat::DestroyMsgWindow(m_msgWindow);
    if (m_menuDialog) m_menuDialog->deleteLater();
    if (m_cameraMgr) {
        m_cameraMgr->StopCapture();
        m_cameraMgr->SetCameraMgrSink(nullptr);
        delete m_cameraMgr;
        m_cameraMgr = nullptr;
    }
    ReplaceFrameBuffer(0);
    if (g_pCameraWidget == this) g_pCameraWidget = nullptr;
}

// Used at construction and again after each device change. The previous manager must already be
// deleted, since the pointer is simply overwritten.
void CameraWidget::CreateCameraMgr() {
    m_cameraMgr = new CCameraMgr();
    m_cameraMgr->Init(m_msgWindow, 0, 0);
    m_cameraMgr->SetCameraMgrSink(this);
}

// Refreshes the count and the names. With matchCurrent, the current camera is found again by its
// id, because its index can shift: if camera 0 of two is unplugged, the one chosen at index 1
// becomes index 0. The index stays -1 when the id is not found.
void CameraWidget::ReadDeviceList(const char* logPlace, bool matchCurrent) {
    m_cameraNum = m_cameraMgr->GetDeviceCount();
    m_cameraNames.clear();
    if (matchCurrent) m_curCameraIndex = -1;
    std::string names = "names: ";
    for (int i = 0; i < m_cameraNum; ++i) {
        const char* name = m_cameraMgr->GetDeviceName(i);
        // A missing name is stored as an empty string, so that positions in m_cameraNames stay
        // equal to device indices.
        m_cameraNames.emplace_back(name ? name : "");
        if (i > 0) names += ", ";
        names += m_cameraNames.back();
        const char* id = m_cameraMgr->GetDeviceId(i);
        if (matchCurrent && id && !m_curCameraId.empty() && m_curCameraId == id) m_curCameraIndex = i;
    }
    LogInfo("lumo - %s cameraNum=%d", logPlace, m_cameraNum);
    LogInfo("lumo - %s cameraNames=%s", logPlace, names.c_str());
}

// Formats the manager fails to describe are left out, so a position in this list need not be the
// device's own format number. FormatIndex provides that number.
std::vector<std::pair<int, int>> CameraWidget::getFormatList() {
    std::vector<std::pair<int, int>> formats;
    const int count = m_cameraMgr ? m_cameraMgr->GetFormatCount() : 0;
    for (int i = 0; i < count; ++i) {
        int w = 0, h = 0;
        if (m_cameraMgr->GetFormat(i, &w, &h)) formats.emplace_back(w, h);
    }
    return formats;
}

// Searches the device itself rather than the list of getFormatList, because the result is passed
// to StartWithParam. The first match wins when several formats share a size; -1 means none.
int CameraWidget::FormatIndex(int width, int height) {
    const int count = m_cameraMgr ? m_cameraMgr->GetFormatCount() : 0;
    for (int i = 0; i < count; ++i) {
        int w = 0, h = 0;
        if (m_cameraMgr->GetFormat(i, &w, &h) && w == width && h == height) return i;
    }
    return -1;
}

// Combines the formats of the selected device with the size remembered for m_curCameraId, so both
// must be set before the call. On false the outputs are left unchanged.
bool CameraWidget::PreferredFormat(int* width, int* height) {
    const std::vector<std::pair<int, int>> formats = getFormatList();
    int rw = 0, rh = 0;
    const bool remembered = CameraResolutionIni::Instance().Read(AnsiToQString(m_curCameraId), &rw, &rh);
    const int best = camrules::PreferredFormat(formats, remembered, rw, rh);
    if (best < 0) return false;
    *width = formats[size_t(best)].first;
    *height = formats[size_t(best)].second;
    return true;
}

// Frees the old buffer and, for a size above 0, makes a new one. After a failed allocation, as
// after a size of 0, the pointer is null and OnCameraFrame refuses frames.
void CameraWidget::ReplaceFrameBuffer(size_t bytes) {
    std::lock_guard<std::mutex> lock(m_frameLock);
    // The image only refers to the buffer's memory without owning it, so it is dropped before that
    // memory is freed. Clearing the fresh flag makes a TakeFrame still in the queue return without
    // touching it.
    m_frameImage = QImage();
    m_frameFresh = false;
    AlignedFree16(m_frameBuffer);
    m_frameBuffer = nullptr;
    m_frameCapacity = 0;
    if (bytes > 0) {
        m_frameBuffer = static_cast<uint8_t*>(AlignedMalloc16(static_cast<int32_t>(bytes)));
        if (m_frameBuffer) m_frameCapacity = bytes;
    }
}

bool CameraWidget::StartOnFormat(int width, int height) {
    const int index = FormatIndex(width, height);
    // The side limit also keeps the size within the allocator's 32-bit argument: 16384 * 16384 * 4
    // is 1073741824, below the maximum of 2147483647.
    if (index < 0 || width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) return false;
    // Four bytes per pixel, 1228800 for 640 x 480, hold a frame of up to 32 bits per pixel. The
    // buffer is ready before the start because OnCameraFrame rejects frames without one.
    ReplaceFrameBuffer(size_t(width) * size_t(height) * 4);
    return m_cameraMgr->StartWithParam(index, 15, 0);
}

// Called only after a successful start, so the size remembered for a camera is one that it has
// started with.
void CameraWidget::AfterStart(int width, int height) {
    CameraResolutionIni::Instance().Write(AnsiToQString(m_curCameraId), width, height);
    m_curWidth = width;
    m_curHeight = height;
    m_aspectRatio = camrules::AspectRatio(width, height);
}

void CameraWidget::stopCapture() {
    if (m_cameraMgr) m_cameraMgr->StopCapture();
}

// First start of a camera, with -1 standing for the first one. Unlike SwitchTo it gives the window
// its start size and position instead of keeping the present ones. After a failed start the
// capture stays stopped, while the index and id already name the requested camera.
void CameraWidget::startCapture(int index) {
    if (index == -1 && m_cameraNum > 0) index = 0;
    if (index < 0 || index > m_cameraNum - 1) {
        LogError("lumo - CameraWidget::startCapture() m_curCameraIndex>m_cameraNum-1 m_curCameraIndex=%d, "
                 "m_cameraNum=%d",
                 index, m_cameraNum);
        return;
    }
    stopCapture();
    m_curCameraIndex = index;
    // The device is selected before the format is chosen, because the manager's format list is
    // that of the selected device.
    m_cameraMgr->SetVideoDevice(index);
    const char* id = m_cameraMgr->GetDeviceId(index);
    m_curCameraId = id ? id : "";
    int width = 0, height = 0;
    if (!PreferredFormat(&width, &height) || !StartOnFormat(width, height)) {
        LogError("lumo - CameraWidget::startCapture() Start failed");
        return;
    }
    AfterStart(width, height);
    const QSize size = camrules::StartSize(m_aspectRatio);
    resize(size);
    // Without a recording port, or with a null area, the window keeps its position.
    if (const QRect area = m_record ? m_record->GetRecAreaGeometry() : QRect(); !area.isNull())
        move(camrules::StartPosition(area, size));
    MoveButtons();
    if (m_signalLost) {
        m_signalLost = false;
        HideOverlay();
    }
    if (CameraListWidget* panel = Panel()) panel->setLocalResList(getFormatList(), m_curWidth, m_curHeight);
}

void CameraWidget::changeDevice(int index) {
    if (index < 0 || index > m_cameraNum - 1) {
        LogError("lumo - CameraWidget::changeDevice() Start failed");
        return;
    }
    SwitchTo(index, false, 0, 0, "lumo - CameraWidget::changeDevice() Start failed");
}

// The size is checked against the device's formats before anything is stopped, so an unsupported
// one leaves the running picture alone.
void CameraWidget::changeResolution(int width, int height) {
    int index = m_curCameraIndex;
    if (index == -1 && m_cameraNum > 0) index = 0;
    if (index < 0 || index > m_cameraNum - 1 || FormatIndex(width, height) < 0) {
        LogError("lumo - CameraWidget::changeResolution() Start failed");
        return;
    }
    SwitchTo(index, true, width, height, "lumo - CameraWidget::changeResolution() Start failed");
}

// Common path of both switches. For another device the given width and height are ignored and
// replaced by its preferred format. If the start fails, the grey picture stays and no loading
// message appears.
void CameraWidget::SwitchTo(int index, bool sameDevice, int width, int height, const char* failure) {
    stopCapture();
    // Covers the last frame of the old stream until the first new one arrives.
    FillGrey();
    m_cameraMgr->SetVideoDevice(index);
    m_curCameraIndex = index;
    if (!sameDevice) {
        const char* id = m_cameraMgr->GetDeviceId(index);
        m_curCameraId = id ? id : "";
        // A size of 0 makes the test below take the failure path.
        if (!PreferredFormat(&width, &height)) width = height = 0;
    }
    if (width <= 0 || !StartOnFormat(width, height)) {
        LogError("%s", failure);
        update();
        return;
    }
    AfterStart(width, height);
    QRect r = geometry();
    // The height is kept and the width follows the new ratio, so a switch between formats of
    // different shape does not distort the picture.
    r.setWidth(camrules::SwitchWidth(r.height(), m_aspectRatio));
    setGeometry(camrules::KeepOnScreen(r, m_screenRect));
    MoveButtons();
    // After a lost signal the message is simply removed; otherwise the loading message is shown
    // until the first frame arrives.
    if (m_signalLost) {
        m_signalLost = false;
        HideOverlay();
    } else {
        StartLoading();
    }
    // A new resolution leaves the list of formats as it was, so the panel needs a new list only
    // for another device.
    if (!sameDevice) {
        if (CameraListWidget* panel = Panel()) panel->setLocalResList(getFormatList(), m_curWidth, m_curHeight);
    }
    update();
}

// Keeps both buttons at a fixed distance from the right edge, so it must follow each change of
// width. At 328 it gives 266 and 296, the positions set in the constructor.
void CameraWidget::MoveButtons() {
    m_settingButton->move(width() - 62, 8);
    m_closeButton->move(width() - 32, 8);
}

void CameraWidget::FillGrey() {
    // At least one pixel each way, so that the pixmap is never null however small the window is.
    const QSize inner(std::max(1, width() - 2 * m_margin), std::max(1, height() - 2 * m_margin));
    if (m_framePixmap.size() != inner) m_framePixmap = QPixmap(inner);
    m_framePixmap.fill(QColor(70, 70, 70));
}

void CameraWidget::StartLoading() {
    m_loading = true;
    m_msgTextLabel->setText(tr("摄像头切换中..."));
    m_msgLabel->setStyleSheet(QString::fromLatin1(kNoCameraStyle));
    // Follows the new text, because the label is sized to its text before it is centred.
    LayoutOverlay();
    m_msgLabel->show();
    m_msgTextLabel->show();
    m_msgLabel->startCameraLoadAnimation();
}

// May run several times for one switch, since every frame emits the signal until m_loading is
// cleared here. Each step can be repeated without effect.
void CameraWidget::on_endLoading() {
    m_loading = false;
    m_msgLabel->stopAnimation();
    m_msgLabel->hide();
    m_msgTextLabel->hide();
}

void CameraWidget::ShowSignalLost() {
    m_signalLost = true;
    m_msgTextLabel->setText(tr("摄像头信号中断"));
    m_msgLabel->setStyleSheet(QString::fromLatin1(kNoCameraStyle));
    LayoutOverlay();
    m_msgLabel->show();
    m_msgTextLabel->show();
}

void CameraWidget::HideOverlay() {
    m_msgLabel->hide();
    m_msgTextLabel->hide();
}

// Sizes the icon and text in proportion to the picture area. For a height of 240 the font is 22
// pixels, the icon 104 x 96, and both keep 49 pixels from the top and the bottom. The font is set
// first, then the label's size, and only then the position that depends on it.
void CameraWidget::LayoutOverlay() {
    const QRect c = camrules::OverlayArea(size(), m_aspectRatio);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(std::max(1, static_cast<int>(c.height() * 0.0934)));
    m_msgTextLabel->setFont(font);
    m_msgTextLabel->adjustSize();
    m_msgLabel->setFixedSize(static_cast<int>(c.height() * 0.4336), static_cast<int>(c.height() * 0.4));
    m_msgLabel->move(c.x() + c.width() / 2 - m_msgLabel->width() / 2, c.y() + static_cast<int>(c.height() * 0.207));
    m_msgTextLabel->move(c.x() + c.width() / 2 - m_msgTextLabel->width() / 2,
                         c.bottom() - static_cast<int>(c.height() * 0.207) - m_msgTextLabel->height());
}

// Takes one frame from the capture manager, returning 0 when it is accepted and -1 when it is
// refused. It touches no widget directly: the end of loading goes out as a signal, and the picture
// through a queued call.
int CameraWidget::OnCameraFrame(uint8_t* pData, uint32_t dwSize, int iWidth, int iHeight, uint32_t) {
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (!m_frameBuffer) return -1;
        if (!pData || iWidth <= 0 || iHeight <= 0 || iWidth > kMaxFrameSide || iHeight > kMaxFrameSide) return -1;
        if (m_loading) emit endDynamic();
        const size_t pixels = size_t(iWidth) * size_t(iHeight);
        // The converted picture uses three bytes per pixel, so this is the least the buffer must
        // hold. A buffer made for 640 x 480 has 1228800 bytes; a 1280 x 720 frame needs 2764800
        // and makes it grow to 3686400.
        if (pixels * 3 > m_frameCapacity) {
            // A device change restarted the camera on a larger format than the
            // buffer was made for: grow it rather than write past its end.
            auto* grown = static_cast<uint8_t*>(AlignedMalloc16(static_cast<int32_t>(pixels * 4)));
            if (!grown) return -1;
            m_frameImage = QImage();
            AlignedFree16(m_frameBuffer);
            m_frameBuffer = grown;
            m_frameCapacity = pixels * 4;
        }
        // The smallest of the three limits keeps the copy inside both the source and the buffer. A
        // 640 x 480 frame of 921600 bytes copies just those, although the buffer has room for
        // more.
        const size_t n = std::min({pixels * 4, size_t(dwSize), m_frameCapacity});
        std::memcpy(m_frameBuffer, pData, n);
        camrules::BottomUpBgrToRgb(m_frameBuffer, iWidth, iHeight);
        // The line length is given explicitly because the rows are packed, while QImage would
        // otherwise expect lines aligned to 4 bytes: a width of 641 has 1923 bytes here, not 1924.
        // No pixels are copied, so the image is valid only as long as the buffer.
        m_frameImage = QImage(m_frameBuffer, iWidth, iHeight, iWidth * 3, QImage::Format_RGB888);
        m_frameFresh = !m_frameImage.isNull();
    }
    // At most one call waits in the event queue. When frames arrive faster than the window takes
    // them, later ones overwrite the buffer and only the newest is shown.
    if (!m_takePending.exchange(true)) {
        QMetaObject::invokeMethod(this, [this] { TakeFrame(); }, Qt::QueuedConnection);
    }
    return 0;
}

void CameraWidget::TakeFrame() {
    // Cleared before the frame is read, so that one arriving from here on queues its own call and
    // cannot be missed.
    m_takePending = false;
    const QSize inner(width() - 2 * m_margin, height() - 2 * m_margin);
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        // The frame may be gone by now, for example when the buffer was replaced while this call
        // was waiting.
        if (!m_frameFresh) return;
        m_frameFresh = false;
        // Converted while the lock is held: a picture of the inner size
        // itself is no copy but the buffer that the next frame overwrites.
        m_framePixmap = QPixmap::fromImage(
            m_frameImage.scaled(inner, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    const bool first = !m_hasPicture;
    m_hasPicture = true;
    update();
    // The picture covers a row and a column less than the black fill before it.
    if (first) RefreshPaintedFrame(this);
}

void CameraWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int m = m_margin;
    const QRect own = rect();
    // One pixel less each way than the pixmap: at a width of 328, right() is 327. The outline that
    // drawRect makes with a one-pixel pen extends one pixel beyond its rectangle and so makes up
    // the difference.
    const QRect area(m, m, own.right() - 2 * m, own.bottom() - 2 * m);
    // Until the first frame the area is black. The grey of FillGrey therefore shows only after a
    // picture has been taken.
    if (!m_hasPicture) {
        QPen pen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::black);
        painter.drawRect(area);
    } else {
        // Drawn without scaling, since TakeFrame already fitted the pixmap to the window. After a
        // resize the next frame brings the right size.
        painter.drawTiledPixmap(area, m_framePixmap);
    }
    if (hasFocus()) {
        const QColor orange(235, 139, 14);
        painter.setPen(orange);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area);
        painter.setBrush(orange);
        // A circle of twice the margin at each window corner has its centre exactly on a corner of
        // the orange outline.
        const int d = 2 * m;
        painter.drawEllipse(own.left(), own.top(), d, d);
        painter.drawEllipse(own.right() - d, own.top(), d, d);
        painter.drawEllipse(own.left(), own.bottom() - d, d, d);
        painter.drawEllipse(own.right() - d, own.bottom() - d, d, d);
    }
}

// The buttons, the outline and the corner marks belong to the focused state. The painted frame is
// refreshed because the marks reach into the margin.
void CameraWidget::focusInEvent(QFocusEvent* event) {
    m_settingButton->show();
    m_closeButton->show();
    update();
    RefreshPaintedFrame(this);
    QWidget::focusInEvent(event);
}

void CameraWidget::focusOutEvent(QFocusEvent* event) {
    m_settingButton->hide();
    m_closeButton->hide();
    update();
    RefreshPaintedFrame(this);
    QWidget::focusOutEvent(event);
}

// Uses the region found by the last move without a button, which works because mouse tracking
// reports such moves. The drag offset is needed only for moving, not for resizing.
void CameraWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        if (m_resizeRegion == camrules::kRegionInside) m_dragOffset = event->globalPos() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void CameraWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = false;
        // X11 keeps no cursor clip of ours to free.
        if (m_resizeRegion != camrules::kRegionInside) setCursor(Qt::SizeAllCursor);
    }
    QWidget::mouseReleaseEvent(event);
}

// While no button is held, this finds the region under the pointer; during a drag the region stays
// fixed, so a resize keeps its edge or corner even when the pointer leaves it.
void CameraWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->globalPos();
    if (!m_pressed) {
        // Indexed by the region number, so the entries must stay in the order of the regions in
        // camrules.
        static const Qt::CursorShape kCursors[] = {
            Qt::SizeVerCursor,   Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeHorCursor, Qt::SizeFDiagCursor,
            Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeAllCursor};
        m_resizeRegion = camrules::PointerRegion(p, frameGeometry());
        setCursor(kCursors[m_resizeRegion]);
    } else if (event->buttons() & Qt::LeftButton) {
        if (m_resizeRegion == camrules::kRegionInside) {
            // Subtracting the offset keeps the grabbed point under the pointer: grabbed at (50,
            // 40) with the pointer now at (400, 300), the window goes to (350, 260) before
            // clamping.
            move(camrules::ClampDrag(p - m_dragOffset, size(), m_availableRect));
        } else {
            QRect next;
            if (camrules::ResizeRect(m_resizeRegion, frameGeometry(), p, m_aspectRatio, m_availableRect, &next)) {
                setGeometry(next);
                // The message is laid out again only while one is showing; both places that show
                // it also do the layout themselves.
                if (m_signalLost || m_loading) LayoutOverlay();
                MoveButtons();
            }
        }
    }
    QWidget::mouseMoveEvent(event);
}

// The menu is filled before it is placed, because its width and height follow from its contents.
// It then takes the focus explicitly, since losing the focus is what closes it.
void CameraWidget::on_openSettings() {
    if (!m_menuDialog) return;
    m_menuDialog->initCameraButtons(m_cameraNames, m_curWidth, m_curHeight);
    placeMenuDialog();
    m_menuDialog->show();
    m_menuDialog->activateWindow();
    m_menuDialog->setFocus();
}

void CameraWidget::placeMenuDialog() {
    if (!m_menuDialog) return;
    // Aligns the right edge of the menu's panel with that of the settings button; the 10 added
    // below make up for the menu's margin. With the window at x = 500 and the button at 266, the
    // edge is at 790, so a menu 302 wide goes to 498.
    const int x = this->x() + m_settingButton->x() + m_settingButton->width() - m_menuDialog->width();
    int y = this->y() + m_margin - m_menuDialog->height() + 4;
    // The menu normally opens above the button. When its panel, 10 pixels below the menu's top,
    // would start above the screen, it opens below the button instead.
    if (y + 10 < 0) y = this->y() + m_settingButton->y() + m_settingButton->height() - m_margin - 4;
    m_menuDialog->move(x + 10, y);
}

// Only hides the window, leaving the manager and the chosen camera in place for a later start.
void CameraWidget::on_closeCamera() {
    stopCapture();
    hide();
    if (m_cameraNum >= 1) {
        if (CameraListWidget* panel = Panel()) panel->onLocalCameraClosed();
    }
}

// Static, as a window procedure must be, and reaches the preview through userData. The device
// message is also passed on to the default handling.
plat::LResult CameraWidget::MsgProc(plat::WindowHandle wnd, uint32_t message, plat::WParam wParam,
                                    plat::LParam lParam, void* userData) {
    if (message == VideoInstalledMessage() && userData) static_cast<CameraWidget*>(userData)->OnDeviceChange();
    return plat::DefWindowProc(wnd, message, wParam, lParam);
}

// Replaces the manager to get a fresh device list and then tries to resume the same camera. The
// menu is closed first because its rows describe the old list. Window size and position do not
// change.
void CameraWidget::OnDeviceChange() {
    LogInfo("lumo -  CameraWidget::nativeEvent() DeviceChange");
    if (m_menuDialog && m_menuDialog->isVisible()) m_menuDialog->hide();
    stopCapture();
    m_cameraMgr->SetCameraMgrSink(nullptr);
    delete m_cameraMgr;
    m_cameraMgr = nullptr;
    FillGrey();

    CreateCameraMgr();
    // Sets m_curCameraIndex anew by the camera's id. It becomes -1 when the camera is gone, which
    // skips the restart below and leads to the signal-lost message.
    ReadDeviceList("CameraWidget::nativeEvent()", true);
    CameraListWidget* panel = Panel();
    if (m_cameraNum == 0) {
        m_settingButton->setStyleSheet(QString::fromLatin1(kSettingDisabledStyle));
        m_settingButton->setEnabled(false);
        if (panel) panel->setLocalListVisible(false);
    } else {
        m_settingButton->setStyleSheet(QString::fromLatin1(kSettingStyle));
        m_settingButton->setEnabled(true);
        if (panel) {
            panel->setLocalListVisible(true);
            panel->setLocalCameraList(m_cameraNames);
        }
    }

    bool restarted = false;
    if (m_curCameraIndex >= 0) {
        m_cameraMgr->SetVideoDevice(m_curCameraIndex);
        int width = 0, height = 0;
        const int index = PreferredFormat(&width, &height) ? FormatIndex(width, height) : -1;
        // The frame buffer, size and ratio of the last start stay.
        restarted = index >= 0 && m_cameraMgr->StartWithParam(index, 15, 0);
        if (!restarted) LogError("lumo - CameraWidget::nativeEvent() Start failed");
    }
    if (restarted) {
        m_signalLost = false;
        HideOverlay();
        if (panel) {
            // Restores the selection after setLocalCameraList has refilled the panel's list above,
            // so it has to come later.
            panel->setLocalCurCamera(m_curCameraIndex);
            panel->setLocalResList(getFormatList(), m_curWidth, m_curHeight);
        }
    } else {
        ShowSignalLost();
    }
    update();
}
