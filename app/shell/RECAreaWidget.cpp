/*
 * Draws the frame round the rectangle to record and lets the user resize it by its border or move
 * it by the button in its middle. Geometry, compositing, recording state and the button's
 * visibility feed one method that cuts the window's shape, and painting follows the same
 * compositing flag, so shape and picture have to change together. A hover over the border picks
 * the edge, a press fixes it, and the moves that follow change the geometry first and then bring
 * the main window, mini bar, drawing layers and watermark overlays after it. The whiteboard opens
 * and closes through an animation whose end finishes the closing, while the doodle layer switches
 * at once. Hiding the layers leaves their active flags alone, and restoring relies on those flags.
 */
#include "app/shell/RECAreaWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPen>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "app/core/Log.h"
#include "app/camera/CameraListWidget.h"
#include "app/files/InfoListWidget.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECMainWindow.h"
#include "app/whiteboard/DoodleToolWidget.h"
#include "app/whiteboard/DrawLayers.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/DragTipWidget.h"
#include "app/shell/MiniRecordWidget.h"
#include "platform/compositor/Compositor.h"
#include "platform/stacking/WindowPlace.h"
#include "platform/xshape/WindowShape.h"

namespace {
// Set by the constructor. A later frame takes the pointer over, which is why the destructor clears
// it only when it still points to the frame being destroyed.
RECAreaWidget* g_pRECAreaWidget = nullptr;

constexpr int kBand = 10;  // border band that resizes (and takes the mouse)
// Marks drawn without a compositing manager: thick enough to take the mouse,
// thin enough to stay outside the recorded rectangle (at least 4 pixels of
// the band lie outside it on every side).
constexpr int kOpaqueMark = 4;
// PaintMarks and PaintDashedEdge write the same 100, 8 and 13 as plain numbers. Change them
// together, or the frame looks different with and without a compositing manager.
constexpr int kBracket = 100;
constexpr int kDash = 8;
// One dash of 8 pixels plus a gap of 5.
constexpr int kDashStep = 13;
}  // namespace

RECAreaWidget* GetRECAreaWidget() { return g_pRECAreaWidget; }

RECAreaWidget::RECAreaWidget(QWidget* parent) : QWidget(parent) {
    // The pictures of the frame and of the recording controls.
    Q_INIT_RESOURCE(reccontrol_images);
    setObjectName(QStringLiteral("RecordAreaWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(960, 560);
    setCursor(Qt::ArrowCursor);
    m_pGridLayout = new QGridLayout(this);
    m_pGridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_pGridLayout->setSpacing(0);
    // MoveButtonPlace reads these margins back to compute the button's place, so the two agree
    // without a layout pass.
    m_pGridLayout->setContentsMargins(3, 3, 0, 0);
    m_pMoveButton = new QPushButton(this);
    m_pMoveButton->setObjectName(QStringLiteral("pushButton"));
    m_pMoveButton->setMinimumSize(62, 62);
    m_pMoveButton->setMaximumSize(62, 62);
    m_pMoveButton->setCursor(Qt::PointingHandCursor);
    m_pMoveButton->setStyleSheet(QStringLiteral("border-image: url(:/record/images/btn_luzhikuang_move.png);"));
    m_pGridLayout->addWidget(m_pMoveButton, 0, 0);
    g_pRECAreaWidget = this;

    m_region = None;
    m_bPressed = false;
    // The resize code leans on this minimum: the left and top edges test against it, while the
    // right and bottom edges leave it to setGeometry to enforce.
    setMinimumSize(104, 104);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Without tracking, move events come only while a button is held, and the hover that picks the
    // resize edge and its cursor would not happen.
    setMouseTracking(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);

    CreateChildWidgets();
    m_pMoveButton->installEventFilter(this);

    QScreen* primary = QGuiApplication::primaryScreen();
    // The placing of the main window and mini bar and the limits of a drag work from these stored
    // rectangles, so they are needed before PlaceMainWindow below. With no primary screen,
    // 1920x1080 stands in for both.
    m_screenRect = primary ? primary->geometry() : QRect(0, 0, 1920, 1080);
    m_availableRect = primary ? primary->availableGeometry() : m_screenRect;

    if (RECMainWindow* mainWindow = qobject_cast<RECMainWindow*>(parent)) {
        connect(this, &RECAreaWidget::SetDoodleEnable, mainWindow, &RECMainWindow::UpdateMiniGraffitiButton,
                Qt::UniqueConnection);
    }
    // The frame starts at the top left corner, as wide as the screen and as high as its available
    // area. The main window then finds no room below or above it and is placed inside its lower
    // part.
    setGeometry(0, 0, m_screenRect.width(), m_availableRect.height());
    PlaceMainWindow();
    m_frameColor = QColor(0, 145, 255, 255);
    m_lifeToken = std::make_shared<int>(0);
    m_bComposited = plat::CompositorRunning();
    // The callback holds a QPointer instead of this, so a notice that arrives after the frame is
    // destroyed finds null and does nothing.
    plat::WatchCompositor([area = QPointer<RECAreaWidget>(this)](bool running) {
        if (area) area->SetComposited(running);
    });
    UpdateInputShape();
}

// The window's shape and paintEvent both depend on this flag. Updating one without the other would
// leave marks cut off, or parts of the shape unpainted.
void RECAreaWidget::SetComposited(bool composited) {
    if (m_bComposited == composited) return;
    m_bComposited = composited;
    LogInfo("lumo - %s() composited=%d", LOG_FN, composited ? 1 : 0);
    UpdateInputShape();
    update();
}

RECAreaWidget::~RECAreaWidget() {
    ReleaseResource();
    if (g_pRECAreaWidget == this) g_pRECAreaWidget = nullptr;
}

// The null tests let a repeated call create only what is absent, and the doodle exit connection is
// made once for each new layer.
void RECAreaWidget::CreateChildWidgets() {
    if (!m_pWBBoardWidget) m_pWBBoardWidget = new WhiteBlackBoardWidget(nullptr, GetRECMainWindow());
    if (!m_pDoodleWidget) {
        m_pDoodleWidget = new DoodleWidget(nullptr, GetRECMainWindow());
        connect(m_pDoodleWidget, &DoodleWidget::exitRequested, this, &RECAreaWidget::ExitDoodle, Qt::UniqueConnection);
    }
    CreateMarkWidgets();
    // Shows itself while it is still due.
    if (!m_pDragTipWidget) m_pDragTipWidget = new DragTipWidget;
}

// Deletion waits for the event loop, but the pointers are cleared at once: the other methods test
// them and so leave a layer alone that is about to go.
void RECAreaWidget::ReleaseResource() {
    if (m_pWBBoardWidget) {
        LogInfo("lumo - RECAreaWidget::ReleaseResource() m_pWBBoardWidget delete");
        m_pWBBoardWidget->deleteLater();
        m_pWBBoardWidget = nullptr;
    }
    if (m_pDoodleWidget) {
        LogInfo("lumo - RECAreaWidget::ReleaseResource() m_pDoodleWidget delete");
        m_pDoodleWidget->deleteLater();
        m_pDoodleWidget = nullptr;
    }
    ReleaseMarkWidgets();
    if (m_pDragTipWidget) {
        m_pDragTipWidget->deleteLater();
        m_pDragTipWidget = nullptr;
    }
}

// ---- input shape ----

QRegion RECAreaWidget::OpaqueMarks(const QSize& size) {
    // For 960x560 the top edge gets (960 - 200) / 13 = 58 dashes, the last from 841 to 849, before
    // the right bracket starts at 860. The left edge gets 360 / 13 = 27. A side under 213 pixels
    // has no dashes, and under 200 its brackets overlap, which a region simply merges.
    const int w = size.width();
    const int h = size.height();
    const int t = kOpaqueMark;
    QRegion marks;
    // The corner brackets.
    for (const QRect& r : {QRect(0, 0, kBracket, t), QRect(0, 0, t, kBracket), QRect(w - kBracket, 0, kBracket, t),
                           QRect(w - t, 0, t, kBracket), QRect(0, h - t, kBracket, t),
                           QRect(0, h - kBracket, t, kBracket), QRect(w - kBracket, h - t, kBracket, t),
                           QRect(w - t, h - kBracket, t, kBracket)}) {
        marks += r;
    }
    // The dashes between them, as the composited frame has them.
    for (int i = 0, pos = kBracket; i < (w - 2 * kBracket) / kDashStep; ++i, pos += kDashStep) {
        marks += QRect(pos, 0, kDash, t);
        marks += QRect(pos, h - t, kDash, t);
    }
    for (int i = 0, pos = kBracket; i < (h - 2 * kBracket) / kDashStep; ++i, pos += kDashStep) {
        marks += QRect(0, pos, t, kDash);
        marks += QRect(w - t, pos, t, kDash);
    }
    // On a side shorter than 100 pixels a bracket would reach past the window, so the result is
    // clipped to it.
    return marks & QRegion(0, 0, w, h);
}

// For a 960x560 frame the margins leave 957x557 starting at (3, 3), and the 62x62 button lands at
// (450, 250). The maximum size serves as its size because minimum and maximum are equal.
QRect RECAreaWidget::MoveButtonPlace() const {
    // Where the layout centres it, also while it is hidden (and not laid out).
    return QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, m_pMoveButton->maximumSize(),
                               rect().marginsRemoved(m_pGridLayout->contentsMargins()));
}

// Without a parent the result is empty and the button keeps its full circle.
QRegion RECAreaWidget::MainWindowsOverButton() const {
    const QWidget* main = parentWidget();
    if (!main) return QRegion();
    const QRect button = MoveButtonPlace();
    const QPoint origin = frameGeometry().topLeft();
    QRegion over;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        // The frame is skipped by name since it is itself a window of the main window. Only the
        // main window and windows whose direct parent it is count; a dialog opened by one of its
        // dialogs does not.
        if (w == this || !w->isVisible() || (w != main && w->parentWidget() != main)) continue;
        // A window cut to its panel (no compositing manager) covers its shape only.
        const QRegion shape = w->mask().isEmpty() ? QRegion(w->frameGeometry()) : w->mask().translated(w->pos());
        // Both operands must be in frame coordinates: the other window's screen shape is shifted
        // by the frame's origin before it is intersected with the button.
        over += shape.translated(-origin) & button;
    }
    return over;
}

// Call this after a change of size, compositing, recording state, movability, button visibility or
// m_buttonCut, as the result is built from these alone. The variable shape becomes the window's
// mask; input is filled only when the pointer must get less than the mask shows.
void RECAreaWidget::UpdateInputShape() {
    const QRect r = rect();
    QRegion shape(r);
    if (!m_bComposited) {
        // The see-through band would be black: only the marks are shown.
        shape = OpaqueMarks(r.size());
    } else if (!m_bOutOfRecording && r.width() > 2 * kBand && r.height() > 2 * kBand) {
        // Leaves a ring 10 pixels wide: in a 960x560 frame the hole is 940x540 at (10, 10), and
        // clicks there reach the windows below.
        shape = shape.subtracted(QRegion(r.adjusted(kBand, kBand, -kBand, -kBand)));
    }
    // RecordedRect is in screen coordinates and the mask in window coordinates, hence the shift.
    // What remains is the part of the frame outside the recording.
    if (m_bOutOfRecording) shape = shape.subtracted(QRegion(RecordedRect().translated(-geometry().topLeft())));
    // The move button is round: its corners stay outside, as they are
    // transparent (and would be black without a compositing manager, as
    // would the soft rim of its picture, which is cut off then).
    QRegion input;
    if (!m_bOutOfRecording && m_bMovable && m_pMoveButton) {
        const bool shown = m_pMoveButton->isVisible();
        const int rim = m_bComposited ? 0 : 2;
        const QRegion button =
            QRegion(MoveButtonPlace().adjusted(rim, rim, -rim, -rim), QRegion::Ellipse).subtracted(m_buttonCut);
        // A compositing manager may go on drawing a window over a shape it
        // had: there the hidden button's place stays in the shape, painted
        // clear, and only stops taking the pointer.
        if (shown || m_bComposited) shape += button;
        if (!shown && m_bComposited) input = shape.subtracted(button);
    }
    setMask(shape);
    // There is no window handle until the native window exists. Calls before that set the mask
    // only, and showEvent calls again for the rest.
    if (QWindow* window = windowHandle()) {
        // Empty means that no separate input region is wanted: either the button is shown, or it
        // has no place in the shape at all.
        if (input.isEmpty()) {
            plat::SetInputPassThrough(window, false);
        } else {
            plat::SetInputShape(window, input);
        }
    }
}

void RECAreaWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The input shape goes to the native window, which exists from now on.
    UpdateInputShape();
}

void RECAreaWidget::closeEvent(QCloseEvent* event) {
    if (CMp4RecordMgr::Instance()->GetRecordState() != RECORD_STATE_STOPED) {
        LogInfo("lumo - %s() refused while recording", LOG_FN);
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void RECAreaWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout places the button after this event; its new place is read then.
    UpdateInputShape();
    // With this as the context, the queued call is dropped if the frame is destroyed before it
    // runs.
    QMetaObject::invokeMethod(this, [this]() { UpdateInputShape(); }, Qt::QueuedConnection);
}

// ---- geometry ----

QPoint RECAreaWidget::MainWindowPosFor(const QRect& f, int w, int h, const QRect& s) {
    // Centres a width of 640 under the frame, whatever w is, then keeps w on the screen. For a
    // frame at (100, 100) of 800x600 and a window of 640x120 on 1920x1080, x is 180 and y is 750.
    // The right-hand limit comes last, so a window wider than the screen gets a negative x.
    int x = f.x() + (f.width() - 640) / 2;
    int y = f.y() + f.height() + 50;
    if (x < 0) x = 0;
    if (x + w > s.width()) x = s.width() - w;
    if (s.height() < y + h) {
        // With no room below, the window goes 50 pixels above the frame. If that would put it at
        // or beyond the screen's top, it goes inside the frame, 50 pixels above the lower edge: a
        // frame 1040 high at y 0 and a window 100 high give 890.
        const int t = f.y() - h - 50;
        y = t > 0 ? t : f.y() + f.height() + 50 - h - 100;
    }
    return QPoint(x, y);
}

void RECAreaWidget::PlaceMainWindow() {
    RECMainWindow* mainWindow = GetRECMainWindow();
    if (!mainWindow) return;
    const QRect f = ScreenRect();
    mainWindow->MoveWithPanels(MainWindowPosFor(f, mainWindow->width(), mainWindow->height(), m_screenRect));
}

// Runs during drags, right after the frame was moved or resized, so it reads geometry() and not
// ScreenRect(), which may still hold the server's older place.
void RECAreaWidget::PlaceMainWindowAndMiniBar() {
    RECMainWindow* mainWindow = GetRECMainWindow();
    if (mainWindow) {
        mainWindow->HideSidePanels(0);
        mainWindow->move(MainWindowPosFor(geometry(), mainWindow->width(), mainWindow->height(), m_screenRect));
    }
    if (MiniRecordWidget* bar = GetMiniRecordWidget()) {
        const int m = bar->height();
        // bottom() is the last row inside the frame, so the bar starts one free row below it. With
        // an available height of 1040 and a bar of 40, a frame ending at row 1039 gives 1041,
        // which does not fit and becomes 991, inside the frame. A frame ending at row 1079 gives
        // 1081, then 1031, and the second limit makes it 1000.
        int b = geometry().bottom() + 2;
        if (m_availableRect.height() < b + m) {
            b = b - m - 10;
            if (b > m_availableRect.height() - m) b = m_availableRect.height() - m;
        }
        bar->move(bar->x(), b);
    }
}

void RECAreaWidget::MoveDrawingLayers(const QPoint& p) {
    if (m_pWBBoardWidget) m_pWBBoardWidget->move(p);
    if (m_pDoodleWidget) m_pDoodleWidget->move(p);
}

void RECAreaWidget::MoveToolBars() {
    if (m_pWBBoardWidget) m_pWBBoardWidget->MoveToolBar();
    if (m_pDoodleWidget) m_pDoodleWidget->MoveToolBar();
}

void RECAreaWidget::UpdateMarkOverlays() {
    KeepMarksInside();
    if (m_pWBBoardWidget && m_pWBBoardWidget->isVisible()) m_pWBBoardWidget->setGeometry(ScreenRect());
    PlaceMainWindowAndMiniBar();
    MoveToolBars();
}

// Allowing movement does not show the button; that waits for UpdateMoveButton to report the cursor
// inside. While the frame is pressed the button is not hidden here either, as UpdateMoveButton
// keeps it visible until the release.
void RECAreaWidget::SetMovable(bool movable) {
    m_bMovable = movable;
    if (!movable && m_pMoveButton && !m_bPressed) m_pMoveButton->hide();
    UpdateInputShape();
}

QRect RECAreaWidget::ScreenRect() const {
    const QRect place = plat::ScreenPlace(windowHandle());
    return place.isEmpty() ? geometry() : place;
}

// Qt's geometry: the overlays follow the frame while it is resized, ahead of
// the server's notices.
QRect RECAreaWidget::RecordedRect() const { return CaptureRectFromFrame(geometry()); }

void RECAreaWidget::KeepOutOfRecording(bool recording) {
    if (m_bOutOfRecording == recording) return;
    m_bOutOfRecording = recording;
    UpdateInputShape();
}

void RECAreaWidget::UpdateMoveButton(bool cursorInside) {
    const bool visible = (m_bMovable && cursorInside) || m_bPressed;
    // Taken while it shows (hidden, its place is left as it was).
    const QRegion cut = visible ? MainWindowsOverButton() : m_buttonCut;
    // The cut is compared as well, because a window of the main window can move over the button
    // while the button stays visible.
    if (m_pMoveButton->isVisible() != visible || cut != m_buttonCut) {
        // The cut and the visibility have to be set before UpdateInputShape, which reads both.
        m_buttonCut = cut;
        m_pMoveButton->setVisible(visible);
        UpdateInputShape();
    }
}

// 0 means no flash. Above that, white of this alpha is painted over the marks, up to 255 for plain
// white; QColor takes no value outside that range.
void RECAreaWidget::SetFlashAlpha(int alpha) {
    m_iFlashAlpha = alpha;
    update();
}

void RECAreaWidget::DismissDragTip() {
    // A tip that is not shown is left alone: nothing is stored for it.
    if (m_pDragTipWidget && m_pDragTipWidget->isVisible()) m_pDragTipWidget->disableDragTip();
}

void RECAreaWidget::UpdateResizeRegion(const QPoint& p) {
    const QRect f = geometry();
    const QPoint tl = f.topLeft();
    const QPoint br = f.bottomRight();
    // The bands count both ends, so each is 11 pixels wide: a frame at (100, 100) of 960x560 has
    // its left band at x 100 to 110 and its right one at 1049 to 1059. An edge is judged on one
    // axis only, so p is expected to lie on the frame.
    const bool nearLeft = tl.x() <= p.x() && p.x() <= tl.x() + kBand;
    const bool nearRight = br.x() - kBand <= p.x() && p.x() <= br.x();
    const bool nearTop = tl.y() <= p.y() && p.y() <= tl.y() + kBand;
    const bool nearBottom = br.y() - kBand <= p.y() && p.y() <= br.y();
    // Corners are tested before edges, since a point in a corner also meets the test of both its
    // edges.
    if (nearLeft && nearTop) {
        m_region = LeftTop;
        setCursor(Qt::SizeFDiagCursor);
    } else if (nearRight && nearBottom) {
        m_region = RightBottom;
        setCursor(Qt::SizeFDiagCursor);
    } else if (nearLeft && nearBottom) {
        m_region = LeftBottom;
        setCursor(Qt::SizeBDiagCursor);
    } else if (nearRight && nearTop) {
        m_region = RightTop;
        setCursor(Qt::SizeBDiagCursor);
    } else if (nearLeft) {
        m_region = Left;
        setCursor(Qt::SizeHorCursor);
    } else if (nearRight) {
        m_region = Right;
        setCursor(Qt::SizeHorCursor);
    } else if (nearTop) {
        m_region = Up;
        setCursor(Qt::SizeVerCursor);
    } else if (nearBottom) {
        m_region = Down;
        setCursor(Qt::SizeVerCursor);
    } else {
        m_region = None;
        setCursor(Qt::ArrowCursor);
    }
}

// ---- mouse ----

void RECAreaWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_bPressed = true;
    DismissDragTip();
    // The region comes from the last hover. Outside the bands the press moves the frame, and the
    // offset kept here holds the same spot of it under the pointer.
    if (m_region == None) m_dragOffset = event->globalPos() - geometry().topLeft();
}

void RECAreaWidget::mouseMoveEvent(QMouseEvent* event) {
    if (CMp4RecordMgr::Instance()->GetRecordState() != RECORD_STATE_STOPED) {
        setCursor(Qt::ArrowCursor);
    } else if (!m_bPressed) {
        // The region is updated only while nothing is pressed, so an edge once gripped stays the
        // gripped one even when the pointer leaves its band.
        UpdateResizeRegion(mapToGlobal(event->pos()));
    } else if (m_region == None) {
        move(event->globalPos() - m_dragOffset);
        event->accept();
    } else {
        const QPoint p = event->globalPos();
        const QPoint tl = geometry().topLeft();
        const QPoint br = geometry().bottomRight();
        QRect r(tl, br);
        auto up = [&]() {
            // The opposite edge must stay put. Were the frame allowed below its minimum here,
            // setGeometry would enlarge it again and push that edge away. For a bottom at 659 and
            // a minimum of 104, a pointer at y 500 is accepted (159) and one at y 600 ignored
            // (59).
            if (minimumHeight() < br.y() - p.y()) r.setTop(p.y());
        };
        auto left = [&]() {
            if (minimumWidth() < br.x() - p.x()) r.setLeft(p.x());
        };
        // Needs no such test, as the top left corner is fixed: with the left edge at 100 a pointer
        // at 150 asks for a width of 50, and setGeometry makes it 104.
        auto right = [&]() { r.setWidth(p.x() - tl.x()); };
        auto down = [&]() { r.setHeight(p.y() - tl.y()); };
        switch (m_region) {
            case Up: up(); break;
            case Left: left(); break;
            case Right: right(); break;
            case Down: down(); break;
            case LeftTop: left(); up(); break;
            case LeftBottom:
                if (p.x() + minimumWidth() <= m_screenRect.width()) r.setLeft(p.x());
                down();
                break;
            case RightBottom: right(); down(); break;
            case RightTop: right(); r.setTop(p.y()); break;
            default: break;
        }
        // Comes first, because the main window, the mini bar and the two layers below are placed
        // from the new geometry().
        setGeometry(r);
        KeepMarksInside();
        PlaceMainWindowAndMiniBar();
        MoveToolBars();
        if (m_pWBBoardWidget) m_pWBBoardWidget->setGeometry(geometry());
        if (m_pDoodleWidget) m_pDoodleWidget->setGeometry(geometry());
    }
    QWidget::mouseMoveEvent(event);
}

void RECAreaWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_bPressed = false;
    if (m_region != None) {
        releaseMouse();
        setCursor(Qt::SizeAllCursor);
        // Reported once, when the resize ends; the moves before it only keep the marks inside.
        ReportMarkPlacements();
    }
}

// Handles the move button's own mouse events, which do not go through the frame's handlers.
// Returning true keeps an event from the button, so a left press starts a drag and no click.
bool RECAreaWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_pMoveButton) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            DismissDragTip();
            m_bButtonDragging = true;
            // The grip is the button's centre, not the pressed point, so the first move brings the
            // centre under the pointer. In a 960x560 frame the grip is (481, 281), and a pointer
            // at (800, 500) puts the frame at (319, 219).
            m_buttonGrip = m_pMoveButton->pos() + QPoint(m_pMoveButton->width() / 2, m_pMoveButton->height() / 2);
            // Taken before the frame moves, so that MoveMarksWithFrame can place the marks from
            // fixed offsets.
            TakeMarkOffsets();
            return true;
        }
        case QEvent::MouseMove: {
            if (!m_bButtonDragging) break;
            auto* mouse = static_cast<QMouseEvent*>(event);
            QPoint q = mouse->globalPos() - m_buttonGrip;
            if (q.x() < 0) q.setX(0);
            if (q.y() < 0) q.setY(0);
            // Applied after the limits at 0, so a frame larger than the screen would keep its
            // right and bottom edges on it. A frame 960 wide on a 1920 screen can go to x 960 at
            // most.
            if (q.x() + width() > m_screenRect.width()) q.setX(m_screenRect.width() - width());
            if (q.y() + height() > m_screenRect.height()) q.setY(m_screenRect.height() - height());
            move(q);
            MoveMarksWithFrame(q);
            PlaceMainWindowAndMiniBar();
            MoveDrawingLayers(q);
            MoveToolBars();
            event->accept();
            return true;
        }
        case QEvent::MouseButtonRelease:
            m_bButtonDragging = false;
            return true;
        case QEvent::MouseButtonDblClick:
            // Qt sends the second press of a double click as this event, not as a press, so it
            // starts no drag. It brings the main window back beside the frame.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) PlaceMainWindow();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void RECAreaWidget::wheelEvent(QWheelEvent* event) {
    // The frame makes no use of the wheel itself and hands it to the lists that are visible; if
    // both are, both get the event.
    if (InfoListWidget* list = InfoListWidget::GetInstance()) {
        if (list->isVisible()) list->ScrollByWheel(event);
    }
    if (CameraListWidget* cameras = GetCameraListWidget()) {
        if (cameras->isVisible()) cameras->HandleWheelEvent(event);
    }
}

// ---- painting ----

void RECAreaWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_bComposited) {
        // Opaque marks filling the window's shape exactly: no pixel of it is left see-through.
        for (const QRect& r : OpaqueMarks(size())) {
            painter.fillRect(r, m_frameColor);
            if (m_iFlashAlpha > 0) painter.fillRect(r, QColor(255, 255, 255, m_iFlashAlpha));
        }
        return;
    }
    // With alpha 1 of 255 the stroke is practically invisible. It is centred on the window's
    // outline, so about half of its 10 pixels falls inside.
    painter.setPen(QPen(QColor(255, 255, 255, 1), 10));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect());
    PaintMarks(&painter, m_frameColor);
    // Painted after the frame colour, so that the white lies over it and the marks brighten with
    // the alpha.
    if (m_iFlashAlpha > 0) PaintMarks(&painter, QColor(255, 255, 255, m_iFlashAlpha));
}

void RECAreaWidget::PaintMarks(QPainter* painter, const QColor& color) {
    const int w = width();
    const int h = height();
    // The lines run along the window's edge, so about half of the pen's 5 pixels is cut off.
    painter->setPen(QPen(color, 5));
    painter->drawLine(0, 0, 100, 0);
    painter->drawLine(w - 100, 0, w, 0);
    painter->drawLine(0, 0, 0, 100);
    painter->drawLine(0, h - 100, 0, h);
    painter->drawLine(w - 1, 0, w - 1, 100);
    painter->drawLine(w - 1, h - 100, w - 1, h);
    painter->drawLine(0, h - 1, 100, h - 1);
    painter->drawLine(w - 100, h - 1, w, h - 1);
    PaintDashedEdge(painter, color, true, 2, w);
    PaintDashedEdge(painter, color, true, h - 2, w);
    PaintDashedEdge(painter, color, false, 2, h);
    PaintDashedEdge(painter, color, false, w - 2, h);
}

void RECAreaWidget::PaintDashedEdge(QPainter* painter, const QColor& color, bool horizontal, int along, int length) {
    // The dashes run from one bracket towards the other: a length of 960 gives 58 pairs, ending at
    // 854, and the 6 pixels up to the bracket at 860 stay unpainted. Under 213 there are none.
    const int pairs = (length - 200) / 13;
    const QPen dash(color, 1);
    const QPen gap(QColor(255, 255, 255, 1), 1);
    int pos = 100;
    for (int i = 0; i < pairs; ++i) {
        painter->setPen(dash);
        if (horizontal) {
            painter->drawLine(pos, along, pos + 8, along);
        } else {
            painter->drawLine(along, pos, along, pos + 8);
        }
        painter->setPen(gap);
        if (horizontal) {
            painter->drawLine(pos + 8, along, pos + 13, along);
        } else {
            painter->drawLine(along, pos + 8, along, pos + 13);
        }
        pos += 13;
    }
}

// ---- drawing layers ----

void RECAreaWidget::SwitchWhiteBoard(bool* on) {
    // Without a board nothing is switched and *on keeps the caller's value.
    if (!m_pWBBoardWidget) return;
    const QRect g = ScreenRect();
    if (!m_bBoardOpen) {
        m_bBoardOpen = true;
        const bool closing = m_pBoardAnimation && m_pBoardAnimation->state() == QAbstractAnimation::Running;
        // A board caught while closing opens again from the height it has reached; otherwise it
        // grows from a strip 5 pixels high at the frame's top.
        const QRect from = closing ? m_pWBBoardWidget->geometry() : QRect(g.x(), g.y(), g.width(), 5);
        // The bars are placed from the full board.
        m_pWBBoardWidget->setGeometry(g);
        m_pWBBoardWidget->ShowToolBar();
        m_pWBBoardWidget->setGeometry(from);
        AnimateWhiteBoard(g);
        m_pWBBoardWidget->SetActive(true);
        m_pWBBoardWidget->show();
        m_pWBBoardWidget->RaiseToolBar();
        RaiseMarksOverLayers();
        UpdateDoodleToolBar(true);
        if (on) *on = true;
        emit SetDoodleEnable(true);
    } else {
        // Only the animation starts here. The board stays visible and active until
        // OnWhiteBoardAnimationFinished, though *on already reports false.
        m_bBoardOpen = false;
        AnimateWhiteBoard(QRect(g.x(), g.y(), g.width(), 5));
        if (on) *on = false;
    }
}

void RECAreaWidget::AnimateWhiteBoard(const QRect& to) {
    // 200 ms for the whole way; a turned-round animation takes the part of it
    // that it goes back.
    constexpr int kBoardAnimationMs = 200;
    if (!m_pBoardAnimation) {
        m_pBoardAnimation = new QPropertyAnimation(m_pWBBoardWidget, "geometry", this);
        connect(m_pBoardAnimation, &QPropertyAnimation::finished, this,
                &RECAreaWidget::OnWhiteBoardAnimationFinished);
    }
    // Stopping midway emits no finished(), so turning a closing board round does not hide it.
    m_pBoardAnimation->stop();
    const QRect from = m_pWBBoardWidget->geometry();
    const int span = std::max(1, height() - 5);
    // In a frame 560 high the whole way is 555 pixels and takes 200 ms; turned round with 277
    // pixels to go, it takes 99 ms. The lower limit of 1 covers a board that already has the
    // target height.
    const int ms = std::clamp(kBoardAnimationMs * std::abs(to.height() - from.height()) / span, 1, kBoardAnimationMs);
    m_pBoardAnimation->setDuration(ms);
    m_pBoardAnimation->setStartValue(from);
    m_pBoardAnimation->setEndValue(to);
    m_pBoardAnimation->start();
}

void RECAreaWidget::OnWhiteBoardAnimationFinished() {
    // finished() also comes at the end of opening, when nothing is left to do. After closing,
    // hiding and the signal wait until now so that the board is seen rolling up.
    if (m_bBoardOpen || !m_pWBBoardWidget) return;
    m_pWBBoardWidget->SetActive(false);
    m_pWBBoardWidget->hide();
    m_pWBBoardWidget->HideToolBar();
    UpdateDoodleToolBar(false);
    emit SetDoodleEnable(false);
}

// The doodle layer itself stays as it is and only its tool bar gives way to the board's. A hidden
// layer is skipped, or its bar would appear without it.
void RECAreaWidget::UpdateDoodleToolBar(bool boardShown) {
    if (!m_pDoodleWidget || !m_pDoodleWidget->isVisible()) return;
    if (boardShown) {
        m_pDoodleWidget->HideToolBar();
    } else {
        m_pDoodleWidget->ShowToolBar();
    }
}

void RECAreaWidget::SwitchDoodle() {
    if (!m_pDoodleWidget) return;
    // Visibility decides, not the active flag: a layer hidden by HideLayers counts as off here and
    // would be switched on.
    if (!m_pDoodleWidget->isVisible()) {
        m_pDoodleWidget->setGeometry(ScreenRect());
        m_pDoodleWidget->ShowToolBar();
        m_pDoodleWidget->SetActive(1);
        m_pDoodleWidget->show();
        if (DoodleToolWidget* bar = m_pDoodleWidget->toolBar()) bar->RaiseOverLayer();
        RaiseMarksOverLayers();
    } else {
        m_pDoodleWidget->SetActive(0);
        m_pDoodleWidget->hide();
        m_pDoodleWidget->ClearScene();
        m_pDoodleWidget->HideToolBar();
    }
}

void RECAreaWidget::ExitDoodle() {
    SwitchDoodle();
    // The layer went off without the main window's switch: its flag follows.
    if (m_pDoodleWidget) g_doodleOn = m_pDoodleWidget->isVisible();
    if (MiniRecordWidget* bar = GetMiniRecordWidget()) bar->setGraffitiChecked(false);
    if (m_pDoodleWidget) m_pDoodleWidget->ClearScene();
}

void RECAreaWidget::OnRecordEnded() {
    if (m_pDoodleWidget && m_pDoodleWidget->isVisible()) {
        SwitchDoodle();
        // SwitchDoodle does not itself set this flag or the mini bar's button, so both are brought
        // in line here.
        g_doodleOn = false;
        if (MiniRecordWidget* bar = GetMiniRecordWidget()) bar->setGraffitiChecked(false);
    }
    // Whiteboard: a visible board keeps only its first page.
    if (m_pWBBoardWidget && m_pWBBoardWidget->isVisible()) m_pWBBoardWidget->ResetPages();
}

void RECAreaWidget::RaiseWhiteBoard() {
    if (!m_pWBBoardWidget) return;
    // The last one raised lies on top: first the board, then its tool bar, then the frame and its
    // marks.
    m_pWBBoardWidget->raise();
    m_pWBBoardWidget->RaiseToolBar();
    RaiseMarksOverLayers();
}

void RECAreaWidget::RaiseDoodle() {
    // While the whiteboard is on, raising the doodle layer would put it over the board.
    if (!m_pDoodleWidget || g_whiteBoardOn) return;
    m_pDoodleWidget->raise();
    if (DoodleToolWidget* bar = m_pDoodleWidget->toolBar()) bar->RaiseOverLayer();
    RaiseMarksOverLayers();
}

// Stays true while the closing animation runs, as the board is hidden only at its end.
bool RECAreaWidget::IsWhiteBoardVisible() const { return m_pWBBoardWidget && m_pWBBoardWidget->isVisible(); }

bool RECAreaWidget::IsWhiteBoardActive() const { return m_pWBBoardWidget && m_pWBBoardWidget->IsActive(); }

void RECAreaWidget::ClosePopups() {
    // With both layers on, only the whiteboard's tool bar is closed.
    if (g_whiteBoardOn) {
        // Whiteboard: its tool bar's open parts.
        if (m_pWBBoardWidget) m_pWBBoardWidget->CloseToolBar();
    } else if (g_doodleOn) {
        if (m_pDoodleWidget) m_pDoodleWidget->CloseToolBar();
    }
}

// The active flags are not touched, since RestoreLayers uses them to tell which layers to show
// again.
void RECAreaWidget::HideLayers() {
    if (m_pWBBoardWidget && m_pWBBoardWidget->isVisible()) {
        m_pWBBoardWidget->hide();
        m_pWBBoardWidget->HideToolBar();
    }
    if (m_pDoodleWidget && m_pDoodleWidget->isVisible()) {
        m_pDoodleWidget->hide();
        m_pDoodleWidget->HideToolBar();
    }
    HideMarkWindows();
}

void RECAreaWidget::RestoreLayers() {
    // A board whose closing animation ended while it was hidden is no longer active and stays
    // hidden.
    if (m_pWBBoardWidget && m_pWBBoardWidget->IsActive() && !m_pWBBoardWidget->isVisible()) {
        m_pWBBoardWidget->show();
        m_pWBBoardWidget->ShowToolBar();
    }
    if (m_pDoodleWidget && m_pDoodleWidget->IsActive() && !m_pDoodleWidget->isVisible()) {
        m_pDoodleWidget->show();
        m_pDoodleWidget->ShowToolBar();
    }
    ShowMarkWindows();
}
