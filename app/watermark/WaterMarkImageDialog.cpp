/*
 * Shows a watermark picture as a floating window and turns mouse and key input into moves, resizes
 * and reports to the board. SetMarkImage keeps the unmodified picture, from which ApplyLook
 * derives the pixmap that paintEvent draws. Hovering picks m_region, a press freezes it, the moves
 * that follow drag or resize by it, and the release reports the result. Placement arithmetic is
 * left to markrules, and window shape and composition to markshape.
 */
#include "app/watermark/WaterMarkImageDialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/settings/MarkBoard.h"
#include "app/settings/MarkPicture.h"
#include "app/watermark/ImageMarkDialogs.h"
#include "app/watermark/MarkOverlayShape.h"

namespace {

QPen MarkPen(const QColor& colour) { return QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); }

}  // namespace

WaterMarkImageDialog::WaterMarkImageDialog(QWidget* parent, IMarkBoard* board)
    : FramelessDialog(parent), m_board(board) {
    setObjectName(QStringLiteral("ImageMarkDialog"));
    setWindowTitle(QStringLiteral("Dialog"));
    resize(400, 300);
    // No panel: the picture is painted; dragged and resized by its own rules.
    SetPanel(nullptr, 0, kNoShadow, WindowSheet::Inherited, Qt::Tool | Qt::WindowStaysOnTopHint);
    // A click has to bring focus here, since the outline, the dots and the Delete key all depend
    // on it.
    setFocusPolicy(Qt::ClickFocus);
    // Moves must arrive with no button down: hovering is what sets m_region, and the next press
    // acts on that value.
    setMouseTracking(true);
    markshape::WatchComposition(this, [this]() { ApplyLook(); });
}

QPixmap WaterMarkImageDialog::MakeTransparentPixmap(const QImage& source, int transparency) {
    // In double precision: 100 gives 254, not 255.
    return ImageMarkDialog::WithAlpha(source, static_cast<int>(transparency * 2.55));
}

bool WaterMarkImageDialog::SetMarkImage(int transparency, std::string imagePath) {
    m_imagePath = std::move(imagePath);
    const QString path = AnsiToQString(m_imagePath);
    const markpicture::Picture read = markpicture::Read(path);
    m_sourceImage = read.image;
    if (m_sourceImage.isNull()) {
        LogWarn("lumo - %s picture not read path=%s error=%s", LOG_FN,
                path.toUtf8().constData(), read.refusal.toUtf8().constData());
        return false;
    }
    // Has to be stored before ApplyLook, which reads the member.
    m_transparency = transparency;
    ApplyLook();
    return true;
}

// Starts from m_sourceImage each time, so repeated calls never stack one opacity on another. It
// also runs as the composition callback, which is registered before a picture is loaded, hence the
// null test.
void WaterMarkImageDialog::ApplyLook() {
    if (m_sourceImage.isNull()) return;
    m_displayPixmap = MakeTransparentPixmap(m_sourceImage, markshape::ShownTransparency(m_transparency));
    update();
    markshape::RefreshPaintedShape(this);
}

void WaterMarkImageDialog::SetMarkGeometry(int width, int height, int x, int y) {
    // One unusable side replaces both: 0 x 300 with a 640 x 480 picture gives 640 x 480, not a
    // picture 300 high.
    if ((width <= 0 || height <= 0) && !m_sourceImage.isNull()) {
        width = m_sourceImage.width();
        height = m_sourceImage.height();
    }
    // Without a picture to take the size from, nothing changes, position included; this also keeps
    // the division below away from zero.
    if (width <= 0 || height <= 0) return;
    // The minimum left by an earlier call would stop resize() from going below it, so it is lifted
    // first and set anew for the new ratio.
    setMinimumSize(0, 0);
    m_ratio = static_cast<float>(width) / static_cast<float>(height);
    resize(width, height);
    setMinimumSize(markrules::MinimumSizeFor(m_ratio));
    move(x, y);
}

void WaterMarkImageDialog::UpdateMarkPos() {
    IMarkBoard* area = m_board.get();
    if (!area) return;
    const QWidget* frame = area->MarkBoardWidget();
    const markrules::Placement p = markrules::CornerReport(frame->pos(), frame->rect().size(), pos(), size());
    area->UpdateMarkGeometry(m_index, p.markPos, p.markDisW, p.markDisH, p.markWidth, p.markHeight);
}

// Only moves the window; its size stays as it is.
void WaterMarkImageDialog::KeepInsideRecordArea() {
    IMarkBoard* area = m_board.get();
    if (!area) return;
    move(markrules::KeepInside(frameGeometry(), markrules::DragBounds(area->RecordedRect(), true)));
}

// Called only while m_pressed is false, so the region cannot change in the middle of a drag or
// resize.
void WaterMarkImageDialog::UpdateResizeRegion(const QPoint& c) {
    m_region = markrules::RegionAt(c, frameGeometry(), kResizeMargin);
    switch (m_region) {
        case markrules::TopLeft:
        case markrules::BottomRight: setCursor(Qt::SizeFDiagCursor); break;
        case markrules::BottomLeft:
        case markrules::TopRight: setCursor(Qt::SizeBDiagCursor); break;
        case markrules::Left:
        case markrules::Right: setCursor(Qt::SizeHorCursor); break;
        case markrules::Top:
        case markrules::Bottom: setCursor(Qt::SizeVerCursor); break;
        case markrules::Inside: setCursor(Qt::ArrowCursor); break;
    }
}

void WaterMarkImageDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_pressed = true;
    if (m_region == markrules::Inside) {
        // The grip point inside the window. Gripped at (130,150) with the window at (100,100) it
        // is (30,50); a cursor at (230,250) then puts the window at (200,200), before clamping.
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
        event->accept();
    }
}

void WaterMarkImageDialog::mouseMoveEvent(QMouseEvent* event) {
    IMarkBoard* area = m_board.get();
    const QRect bounds = area ? markrules::DragBounds(area->RecordedRect(), true) : QRect();
    if (!m_pressed) {
        UpdateResizeRegion(event->globalPos());
    } else if (m_region == markrules::Inside) {
        QPoint to = event->globalPos() - m_dragOffset;
        if (area) to = markrules::ClampDrag(to, size(), bounds);
        move(to);
        event->accept();
        if (area && area->IsNeedTip()) area->EnableNeedTip(false);
    } else if (area) {
        setGeometry(markrules::ResizeRect(m_region, frameGeometry(), bounds, m_ratio, minimumSize(),
                                          event->globalPos()));
    }
    FramelessDialog::mouseMoveEvent(event);
}

void WaterMarkImageDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_pressed = false;
    if (m_region != markrules::Inside) {
        releaseMouse();
        // Lasts until the next move without a button, when UpdateResizeRegion picks the cursor
        // again.
        setCursor(Qt::SizeAllCursor);
    }
    // Also runs after a plain click, which reports the unchanged placement.
    UpdateMarkPos();
}

void WaterMarkImageDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        // Returns right after the call without touching this object again; keep it so, as the
        // board may drop the overlay in DeleteMarkAt.
        if (IMarkBoard* area = m_board.get()) area->DeleteMarkAt(m_index);
        return;
    }
    // The base swallows Escape: it must not close the overlay.
    FramelessDialog::keyPressEvent(event);
}

void WaterMarkImageDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (!m_displayPixmap.isNull()) {
        painter.drawPixmap(QRect(kBorder, kBorder, w - 2 * kBorder, h - 2 * kBorder), m_displayPixmap);
    }
    if (!hasFocus()) return;
    const QColor colour(235, 139, 14, 255);
    painter.setPen(MarkPen(colour));
    painter.setBrush(Qt::NoBrush);
    // A 1-px pen covers one pixel more than the given size. At width 400 the picture fills x 4 to
    // 395 and the outline, 391 wide from 4, ends on 395 too, its outermost column.
    painter.drawRect(kBorder, kBorder, w - 9, h - 9);
    painter.setBrush(colour);
    // With the pen each dot spans 9 pixels, centred on an outline corner: at width 400, x 0 to 8
    // around 4 and 391 to 399 around 395. A change to kBorder must be matched in these numbers.
    painter.drawEllipse(QRect(0, 0, 8, 8));
    painter.drawEllipse(QRect(w - 9, 0, 8, 8));
    painter.drawEllipse(QRect(0, h - 9, 8, 8));
    painter.drawEllipse(QRect(w - 9, h - 9, 8, 8));
}

void WaterMarkImageDialog::resizeEvent(QResizeEvent* event) {
    FramelessDialog::resizeEvent(event);
    if (!markshape::Composited()) markshape::RefreshPaintedShape(this);
}

void WaterMarkImageDialog::focusInEvent(QFocusEvent* event) {
    FramelessDialog::focusInEvent(event);
    // Focus decides whether outline and dots are painted, so both the content and the shape
    // derived from it are renewed; focusOutEvent does the same.
    update();
    markshape::RefreshPaintedShape(this);
}

void WaterMarkImageDialog::focusOutEvent(QFocusEvent* event) {
    FramelessDialog::focusOutEvent(event);
    update();
    markshape::RefreshPaintedShape(this);
}
