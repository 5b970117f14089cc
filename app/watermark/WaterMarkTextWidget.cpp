/*
 * Shows one text watermark in a transparent tool window and reports its placement to the board.
 * SetMarkInfo stores the scheme's colour and transparency; ApplyLook derives the label style, the
 * font rendering, the window size and the painted shape from them, and runs again when the
 * composition watch calls back. A drag only moves the window, and the board hears of the new place
 * when the left button is released. The board pointer is fetched anew and checked for null before
 * each use.
 */
#include "app/watermark/WaterMarkTextWidget.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include "app/core/StringHelpers.h"
#include "app/settings/FontFamilyList.h"
#include "app/settings/MarkBoard.h"
#include "app/watermark/MarkOverlayRules.h"
#include "app/watermark/MarkOverlayShape.h"

namespace {

// The value of the longest hexadecimal prefix of the two characters at at.
int HexPair(const std::string& text, size_t at) {
    int value = 0;
    for (size_t i = at; i < at + 2 && i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        // Stops at the first character that is no hex digit and keeps what was read: "7F" gives 7
        // * 16 + 15 = 127, "7G" gives 7 and "G7" gives 0.
        if (digit < 0) break;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

WaterMarkTextWidget::WaterMarkTextWidget(QWidget* parent, IMarkBoard* board) : QWidget(parent), m_board(board) {
    setObjectName(QStringLiteral("TextMarkWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(400, 300);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(2, 2, 396, 296);
    label->setText(QString::fromUtf8("测试"));

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    // Without a focus policy a click would not give the window the keyboard, and neither the
    // outline nor the Delete key would work.
    setFocusPolicy(Qt::ClickFocus);
    // The look depends on whether the desktop is composited, so a change derives it again from the
    // stored values.
    markshape::WatchComposition(this, [this]() { ApplyLook(); });
}

QColor WaterMarkTextWidget::ParseMarkColor(const std::string& color) {
    // The first character is skipped whatever it is: "#FF7400" gives 255, 116, 0.
    if (color.size() == 7) return QColor(HexPair(color, 1), HexPair(color, 3), HexPair(color, 5));
    if (color.size() == 6) return QColor(HexPair(color, 0), HexPair(color, 2), HexPair(color, 4));
    return QColor(0, 0, 0);
}

void WaterMarkTextWidget::SetMarkInfo(int transparency, std::string text, std::string color, int fontType,
                                      int fontSize, bool isBold) {
    // Family, size and weight are set here; ApplyLook later takes this font from the label and
    // changes only its style strategy.
    QFont font(MarkFontFamily(fontType), fontSize);
    font.setBold(isBold);
    label->setFont(font);
    m_color = ParseMarkColor(color);
    m_transparency = transparency;
    label->setText(AnsiToQString(text));
    ApplyLook();
}

void WaterMarkTextWidget::ApplyLook() {
    // m_transparency keeps the scheme's own value, so a later change of composition starts from it
    // and not from an already adjusted one.
    const int shown = markshape::ShownTransparency(m_transparency);
    label->setStyleSheet(QStringLiteral("color:rgba(%1,%2,%3,%4)")
                             .arg(m_color.red())
                             .arg(m_color.green())
                             .arg(m_color.blue())
                             .arg(MarkAlpha(shown)));
    // Unblended, a glyph's soft edge would be recorded dark: whole pixels only.
    QFont font = label->font();
    font.setStyleStrategy(markshape::Composited() ? QFont::PreferDefault : QFont::NoAntialias);
    label->setFont(font);
    // The label is measured after its text, style and font are set. A label of 120 x 30 then gives
    // a window of 124 x 34, and the shape is refreshed last, from the final size.
    label->adjustSize();
    resize(label->width() + 4, label->height() + 4);
    label->move(2, 2);
    markshape::RefreshPaintedShape(this);
}

void WaterMarkTextWidget::UpdateMarkPos() {
    IMarkBoard* area = m_board.get();
    if (!area) return;
    const QWidget* frame = area->MarkBoardWidget();
    // Turns the position and size of the frame and of this window into a corner with distances.
    // The result is filed under m_index, so the index must be set before the first report.
    const markrules::Placement p = markrules::CornerReport(frame->pos(), frame->rect().size(), pos(), size());
    area->UpdateMarkGeometry(m_index, p.markPos, p.markDisW, p.markDisH, p.markWidth, p.markHeight);
}

void WaterMarkTextWidget::KeepInsideRecordArea() {
    IMarkBoard* area = m_board.get();
    if (!area) return;
    // Only moves the window; a caller that wants the board to know the new place calls
    // UpdateMarkPos afterwards.
    move(markrules::KeepInside(frameGeometry(), markrules::DragBounds(area->RecordedRect(), false)));
}

void WaterMarkTextWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Keeps the point at which the window was gripped: pressed at (110, 60) with the window at
        // (100, 50), the offset is (10, 10), and a mouse at (210, 160) puts the window at (200,
        // 150).
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
        event->accept();
    }
}

void WaterMarkTextWidget::mouseMoveEvent(QMouseEvent* event) {
    // An exact comparison: the drag pauses while a second button is held as well.
    if (event->buttons() != Qt::LeftButton) return;
    IMarkBoard* area = m_board.get();
    QPoint to = event->globalPos() - m_dragOffset;
    // With no board there are no bounds, and the window follows the mouse freely.
    if (area) to = markrules::ClampDrag(to, size(), markrules::DragBounds(area->RecordedRect(), false));
    move(to);
    event->accept();
    if (area && area->IsNeedTip()) area->EnableNeedTip(false);
}

void WaterMarkTextWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) UpdateMarkPos();
}

void WaterMarkTextWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        // Delete is consumed even when there is no board; other keys go on to the base class.
        if (IMarkBoard* area = m_board.get()) area->DeleteMarkAt(m_index);
        return;
    }
    QWidget::keyPressEvent(event);
}

void WaterMarkTextWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // One less in each direction, because a 1 px pen draws the right and bottom edges of a
    // rectangle at x + width and y + height.
    const QRect whole(0, 0, width() - 1, height() - 1);
    // No near-transparent fill to keep the window taking the mouse: on X11 it
    // takes the mouse over its whole input region whatever the alpha, and a
    // compositing manager would blend such a fill into a box lighter than
    // the desktop, recorded around the text.
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 116, 0, 255), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(whole);
    }
}

void WaterMarkTextWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
    // The outline adds pixels to the window, so the shape has to follow the repaint when focus
    // comes and when it goes.
    markshape::RefreshPaintedShape(this);
}

void WaterMarkTextWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
    markshape::RefreshPaintedShape(this);
}
