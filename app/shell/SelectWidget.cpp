/*
 * Lets the user pick a screen rectangle on a frozen picture of the primary screen. initShowMap()
 * takes the picture and finds the window under the cursor, and ShowAndFocus() then brings the
 * selector up. Mouse events only change the points, the window rectangle and the magnifier picture
 * and ask for a repaint; paintEvent() draws from that state. A left release or Esc hides the
 * selector and calls one of the two handlers, if it is set.
 */
#include "app/shell/SelectWidget.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "app/core/Log.h"
#include "platform/hotkey/TopWindows.h"

namespace Ui {

// The selector's form: nothing but its size and title.
class SelectWidget {
public:
    void setupUi(QWidget* form) {
        if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("SelectWidget"));
        form->resize(400, 300);
        retranslateUi(form);
    }
    void retranslateUi(QWidget* form) { form->setWindowTitle(QStringLiteral("SelectWidget")); }
};

}  // namespace Ui

namespace {

const QColor kOrange(255, 116, 0, 255);

QPen ThinPen(const QColor& colour) { return QPen(QBrush(colour), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); }

}  // namespace

SelectWidget::SelectWidget(QWidget* parent) : QWidget(parent), ui(new Ui::SelectWidget) {
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without tracking, moves would arrive only while a button is held, and neither the window
    // highlight nor the magnifier would follow the cursor before a press.
    setMouseTracking(true);
}

SelectWidget::~SelectWidget() { delete ui; }

void SelectWidget::SetResultHandlers(AreaSelectedHandler onSelected, AreaSelectCanceledHandler onCanceled) {
    m_onSelected = std::move(onSelected);
    m_onCanceled = std::move(onCanceled);
}

// Call it while the selector is hidden: the grab takes what is on the screen, so a visible
// selector would become part of its own picture.
void SelectWidget::initShowMap() {
    QScreen* screen = QGuiApplication::primaryScreen();
    m_screenRect = screen ? screen->geometry() : QRect();
    m_availableRect = screen ? screen->availableGeometry() : QRect();
    m_dragging = false;

    // The display mode: the screen's size in device pixels.
    QSize mode(0, 0);
    if (screen) {
        // A logical size of 1536 x 864 at ratio 1.25 gives 1920 x 1080. A mode that differs from
        // the logical size is what triggers the scaling below.
        mode = m_screenRect.size() * screen->devicePixelRatio();
    } else {
        LogError("lumo - SelectWidget::initShowMap() EnumDisplaySettings false");
    }

    // QScreen takes the rectangle in logical pixels and returns device pixels.
    m_desktopPicture = (screen && !mode.isEmpty())
                           ? screen->grabWindow(0, 0, 0, m_screenRect.width(), m_screenRect.height())
                           : QPixmap();
    if (m_screenRect.size() != mode && !m_desktopPicture.isNull()) {
        // A scaled display: bring the picture to the logical size, so that it
        // lines up with the logical coordinates of the cursor.
        m_desktopPicture = m_desktopPicture.scaled(m_screenRect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // With a ratio of 1, one picture pixel stands for one logical pixel, so cursor positions can
    // serve directly as picture coordinates in copy() and drawPixmap().
    m_desktopPicture.setDevicePixelRatio(1);

    const QPoint cursor = QCursor::pos();
    // Needs the two screen rectangles set above. Doing it now gives the first paint a highlight,
    // and a click without any mouse move a window to take.
    FindWindowRectAt(cursor.x(), cursor.y());
    TakeMagnifierPicture(cursor);
    m_cursorPoint = cursor;
    update();
}

void SelectWidget::ShowAndFocus() {
    show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void SelectWidget::FindWindowRectAt(int x, int y) {
    const WindowRect screenEdges{m_screenRect.left(), m_screenRect.top(), m_screenRect.right(),
                                 m_screenRect.bottom()};
    if (y >= m_availableRect.height()) {
        // The task-bar band at the bottom: the whole screen.
        m_windowRect = screenEdges;
        return;
    }
    // The query passes over this window itself, so it sees what lies below.
    QScreen* screen = QGuiApplication::primaryScreen();
    // The window query works in device pixels and the selector in logical ones. At ratio 1.5 a
    // cursor x of 400 is asked as 600, and a found left edge of 150 becomes 100.
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    hotkey::WindowEdges found;
    if (!hotkey::TopLevelWindowAt(qRound(x * ratio), qRound(y * ratio), winId(), &found)) {
        m_windowRect = screenEdges;
        return;
    }
    // A window may reach past the screen: a left edge of -8 becomes 0 on a screen that starts at
    // 0.
    m_windowRect.left = std::max(qRound(found.left / ratio), m_screenRect.left());
    m_windowRect.top = std::max(qRound(found.top / ratio), m_screenRect.top());
    m_windowRect.right = std::min(qRound(found.right / ratio), m_screenRect.right());
    m_windowRect.bottom = std::min(qRound(found.bottom / ratio), m_screenRect.bottom());
}

void SelectWidget::TakeMagnifierPicture(const QPoint& cursor) {
    // Radius 8 gives a 16 x 16 cut around the cursor; at (100, 50) it starts at (92, 42).
    m_magnifierPicture = m_desktopPicture.copy(cursor.x() - m_magnifierRadius, cursor.y() - m_magnifierRadius,
                                               2 * m_magnifierRadius, 2 * m_magnifierRadius);
}

void SelectWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Equal points mark a press that has not moved yet; the release takes that as a click.
    m_startPoint = m_endPoint = event->globalPos();
    m_dragging = true;
}

void SelectWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint cursor = QCursor::pos();
    if (m_dragging) {
        m_endPoint = event->globalPos();
    } else {
        // The window rectangle stays as it was during a drag, so a drag that returns to its start
        // point selects the window found before the press.
        FindWindowRectAt(cursor.x(), cursor.y());
    }
    TakeMagnifierPicture(cursor);
    m_cursorPoint = cursor;
    update();
}

void SelectWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only after a press seen here; initShowMap() clears the flag, so a press
    // from before it has no effect.
    if (event->button() != Qt::LeftButton || !m_dragging) return;
    m_dragging = false;
    int left, top, width, height;
    if (m_startPoint != m_endPoint) {
        // The corners are sorted, so the drag may go in any direction: from (300, 200) to (100,
        // 500) gives left 100, top 200, width 200, height 300.
        left = std::min(m_startPoint.x(), m_endPoint.x());
        top = std::min(m_startPoint.y(), m_endPoint.y());
        width = std::max(m_startPoint.x(), m_endPoint.x()) - left;
        height = std::max(m_startPoint.y(), m_endPoint.y()) - top;
    } else {
        // A click: the window under the cursor.
        left = m_windowRect.left;
        top = m_windowRect.top;
        width = m_windowRect.right - m_windowRect.left;
        height = m_windowRect.bottom - m_windowRect.top;
    }
    hide();
    if (m_onSelected) m_onSelected(left, top, width, height);
}

void SelectWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // A drag under way keeps its flag here; initShowMap() clears it for the next selection.
        hide();
        if (m_onCanceled) m_onCanceled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SelectWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    int l, t, r, b;
    if (m_dragging) {
        l = std::min(m_startPoint.x(), m_endPoint.x());
        t = std::min(m_startPoint.y(), m_endPoint.y());
        r = std::max(m_startPoint.x(), m_endPoint.x());
        b = std::max(m_startPoint.y(), m_endPoint.y());
    } else {
        l = m_windowRect.left;
        t = m_windowRect.top;
        r = m_windowRect.right;
        b = m_windowRect.bottom;
    }

    QPainter painter(this);
    // Screen coordinates are used as widget coordinates from here on, so the widget has to lie
    // over the screen from its top-left corner. The layers depend on their order: picture, dark
    // veil, bright selection, frame and handles, magnifier on top.
    painter.drawPixmap(QRect(0, 0, m_screenRect.width(), m_screenRect.height()), m_desktopPicture);

    painter.setBrush(QBrush(QColor(0, 0, 0, 128), Qt::SolidPattern));
    painter.drawRect(rect());

    // Source and target start at the same point, so the undarkened piece lies exactly over its
    // darkened copy.
    painter.drawPixmap(l, t, m_desktopPicture, l, t, r - l, b - t);

    painter.setPen(QPen(QBrush(kOrange), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(l, t, r - l, b - t);

    painter.setPen(ThinPen(kOrange));
    painter.setBrush(QBrush(kOrange));
    const int midX = (l + r) / 2;
    const int midY = (t + b) / 2;
    const QPoint handles[] = {{l, t}, {r, t}, {l, b}, {r, b}, {midX, t}, {midX, b}, {l, midY}, {r, midY}};
    // Subtracting 4 centres each 8-pixel circle on its corner or edge middle. The handles are only
    // drawn; a left press on one starts a new drag like a press elsewhere.
    for (const QPoint& centre : handles) painter.drawEllipse(centre.x() - 4, centre.y() - 4, 8, 8);

    PaintMagnifier(painter);
}

void SelectWidget::PaintMagnifier(QPainter& painter) const {
    const int size = m_magnifierSize;
    // The magnifier sits right of and below the cursor and changes sides near the screen edge.
    // With a right edge of 1919 the limit is 1802: x = 1801 puts it at 1818, x = 1802 at 1698. The
    // vertical choice works alike with an offset of 24.
    const int x = m_cursorPoint.x() < m_screenRect.right() - size - 17 ? m_cursorPoint.x() + 17
                                                                        : m_cursorPoint.x() - size - 4;
    const int y = m_cursorPoint.y() < m_screenRect.bottom() - size - 24 ? m_cursorPoint.y() + 24
                                                                         : m_cursorPoint.y() - size - 4;
    painter.setBrush(Qt::NoBrush);
    // The 16-pixel cut is stretched to 100 pixels, 6.25 times its size.
    painter.drawPixmap(QRect(x, y, size, size), m_magnifierPicture);

    const int half = size / 2;
    painter.setPen(ThinPen(Qt::white));
    painter.drawRect(x, y, size, size);
    painter.drawLine(x + half, y, x + half, y + size);
    painter.setPen(ThinPen(Qt::black));
    // The black line one pixel beside the white one keeps the cross visible on light and dark
    // pictures alike.
    painter.drawLine(x + half + 1, y + 1, x + half + 1, y + size - 1);
    painter.setPen(ThinPen(Qt::white));
    painter.drawLine(x, y + half, x + size, y + half);
    painter.setPen(ThinPen(Qt::black));
    painter.drawLine(x + 1, y + half + 1, x + size - 1, y + half + 1);
    painter.drawRect(x + 1, y + 1, size - 2, size - 2);
}
