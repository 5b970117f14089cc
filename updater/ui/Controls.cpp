/*
 * Lays out and paints the skin widgets. Changes of size, padding, visibility or the set of
 * children all end in Box::Relayout, which alone sets the children's geometry; a nested box whose
 * size changes there lays out its own children from its resize event. Each paint event draws the
 * background first, then the text or bar on top. Mouse events move a Button between its normal,
 * hot and pushed states, and a left release inside it runs the attached handler through Click.
 */
#include "updater/ui/Controls.h"

#include <QChildEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <vector>

namespace ui {

// ---------------------------------------------------------------- Control

Control::Control(QWidget* parent) : QWidget(parent) {}

void Control::SetFixedWidth(int width) {
    // A negative width becomes 0, which means "no fixed width", so the control then takes the room
    // its box gives.
    m_fixedWidth = qMax(0, width);
    NeedParentLayout();
}

void Control::SetFixedHeight(int height) {
    m_fixedHeight = qMax(0, height);
    NeedParentLayout();
}

void Control::SetPadding(const QMargins& padding) {
    m_padding = padding;
    NeedParentLayout();
}

void Control::NeedParentLayout() {
    // The cast gives null for a control without a parent or directly below the window, so the call
    // does nothing there.
    if (auto* box = dynamic_cast<Box*>(parentWidget())) box->Relayout();
}

// Only checks that the format can be read; decoding waits for PaintBackground, when the shown size
// is known. On failure the former picture stays.
bool Control::SetBkImage(const QString& path) {
    QImageReader reader(path);
    if (!reader.canRead()) return false;
    m_bkImagePath = path;
    // Dropping the decoded picture makes the size test in PaintBackground fail, so the new file is
    // read even if the control keeps its size.
    m_bkImage = QImage();
    update();
    return true;
}

void Control::PaintBackground(QPainter& painter, const QColor& color) {
    if (color.isValid() && color.alpha() > 0) {
        painter.setRenderHint(QPainter::Antialiasing, m_round > 0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        if (m_round > 0)
            painter.drawRoundedRect(QRectF(rect()), m_round, m_round);
        else
            painter.drawRect(rect());
    }
    if (m_bkImagePath.isEmpty()) return;
    // Pictures are read at the size they are shown (vector pictures stay sharp).
    const QSize size = this->size() * devicePixelRatioF();
    // Sizes are compared in device pixels: a 100x40 control at ratio 1.5 needs a 150x60 picture.
    // Setting the ratio on the picture makes it cover 100x40 logical pixels again. Later paints
    // reuse it until the size or ratio changes.
    if (m_bkImage.size() != size) {
        QImageReader reader(m_bkImagePath);
        reader.setScaledSize(size);
        m_bkImage = reader.read();
        m_bkImage.setDevicePixelRatio(devicePixelRatioF());
    }
    if (!m_bkImage.isNull()) painter.drawImage(QPointF(0, 0), m_bkImage);
}

void Control::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintBackground(painter, m_bkColor);
}

// ---------------------------------------------------------------- Box

Box::Box(Orientation orientation, QWidget* parent) : Control(parent), m_orientation(orientation) {}

// Works in two passes: the first adds up the fixed room and counts the stretching children, the
// second places them one after another along the run.
void Box::Relayout() {
    std::vector<Control*> children;
    for (QObject* object : this->children()) {
        auto* child = dynamic_cast<Control*>(object);
        // isVisibleTo asks whether the child would show if this box did, so the layout is also
        // right before the window is shown.
        if (child && child->isVisibleTo(this)) children.push_back(child);
    }
    const QRect area = rect().marginsRemoved(m_inset);
    const bool vertical = m_orientation == Orientation::kVertical;
    const int length = vertical ? area.height() : area.width();

    // Room of the fixed children and their padding; the rest is shared.
    int fixed = 0;
    int stretching = 0;
    for (Control* c : children) {
        const QMargins p = c->Padding();
        fixed += vertical ? p.top() + p.bottom() : p.left() + p.right();
        const int size = vertical ? c->FixedHeight() : c->FixedWidth();
        if (size > 0)
            fixed += size;
        else
            ++stretching;
    }
    // Example for a vertical box 300 high: a child of height 40 with top padding 10 and two
    // stretching children give fixed = 50 and share = (300 - 50) / 2 = 125. When the fixed
    // children need more than the length, share is 0 and the run goes past the end.
    const int share = stretching > 0 ? qMax(0, length - fixed) / stretching : 0;
    int pos = vertical ? area.top() : area.left();
    // With a length of 200 and a single child of 80, the run starts 60 further in. A stretching
    // child would use up the spare room, so centring applies only without one.
    if (stretching == 0 && m_center) pos += qMax(0, length - fixed) / 2;

    for (Control* c : children) {
        const QMargins p = c->Padding();
        if (vertical) {
            pos += p.top();
            const int h = c->FixedHeight() > 0 ? c->FixedHeight() : share;
            // Across the run, a child without a fixed width fills the area less its own padding;
            // one with a fixed width starts at the left padding.
            const int room = area.width() - p.left() - p.right();
            const int w = c->FixedWidth() > 0 ? c->FixedWidth() : qMax(0, room);
            c->setGeometry(area.left() + p.left(), pos, w, h);
            pos += h + p.bottom();
        } else {
            pos += p.left();
            const int w = c->FixedWidth() > 0 ? c->FixedWidth() : share;
            const int room = area.height() - p.top() - p.bottom();
            const int h = c->FixedHeight() > 0 ? c->FixedHeight() : qMax(0, room);
            // Fixed heights sit in the middle of the run.
            const int top = c->FixedHeight() > 0 ? area.top() + p.top() + qMax(0, room - h) / 2 : area.top() + p.top();
            c->setGeometry(pos, top, w, h);
            pos += w + p.right();
        }
    }
}

void Box::resizeEvent(QResizeEvent* event) {
    Control::resizeEvent(event);
    Relayout();
}

// The event can arrive while the child is still being constructed, so only its widget flag is
// asked here. The filter installed on it lets the box notice later visibility changes.
void Box::childEvent(QChildEvent* event) {
    Control::childEvent(event);
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    if (event->added() || event->removed()) Relayout();
}

// These two events reach a child when its own visible state changes, so the others close the gap
// or make room at once. The event itself goes on to the child.
bool Box::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) Relayout();
    return Control::eventFilter(watched, event);
}

// ---------------------------------------------------------------- Label

Label::Label(QWidget* parent) : Control(parent) {}

void Label::PaintText(QPainter& painter, const QColor& color) {
    if (m_text.isEmpty()) return;
    painter.setFont(font());
    painter.setPen(color);
    const QRect area = rect().marginsRemoved(contentsMargins());
    painter.drawText(area, static_cast<int>(m_align) | Qt::TextSingleLine, m_text);
}

void Label::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintBackground(painter, m_bkColor);
    PaintText(painter, m_textColor);
}

// ---------------------------------------------------------------- Button

Button::Button(QWidget* parent) : Label(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_align = Qt::AlignCenter;
}

void Button::Click() {
    if (m_onClick) m_onClick();
}

// Pushed goes before hot, but a state counts only if its colour was set: a pushed button without a
// pushed colour still shows its hot colour while the mouse is over it.
void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor back = m_bkColor;
    if (m_pushed && m_pushedColor.isValid())
        back = m_pushedColor;
    else if (m_hot && m_hotColor.isValid())
        back = m_hotColor;
    PaintBackground(painter, back);
    PaintText(painter, m_hot && m_hotTextColor.isValid() ? m_hotTextColor : m_textColor);
}

void Button::enterEvent(QEvent*) {
    m_hot = true;
    update();
}

void Button::leaveEvent(QEvent*) {
    m_hot = false;
    m_pushed = false;
    update();
}

void Button::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_pushed = true;
    update();
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pushed) return;
    // The pushed state is cleared before the handler runs, so the button does not stay drawn as
    // pressed if the handler opens a dialog.
    m_pushed = false;
    update();
    // Qt keeps sending mouse events to the pressed widget while the button is held, so the release
    // may lie outside; dragging away before letting go cancels the click.
    if (rect().contains(event->pos())) Click();
}

// ---------------------------------------------------------------- Progress

Progress::Progress(QWidget* parent) : Label(parent) {}

void Progress::SetValue(int value) {
    m_value = qBound(0, value, 100);
    update();
}

void Progress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintBackground(painter, m_bkColor);
    // Integer pixels, rounded down: 250 wide at value 33 gives 82. A width of 0 draws only the
    // background.
    const int width = rect().width() * m_value / 100;
    if (width <= 0) return;
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_round, m_round);
    // The bar is filled as a plain rectangle, and the clip gives its ends the control's round
    // corners.
    painter.setClipPath(clip);
    painter.fillRect(QRect(0, 0, width, height()), m_foreColor);
}

}  // namespace ui
