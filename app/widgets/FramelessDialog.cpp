/*
 * Gives derived dialogs a translucent window around a panel and moves that window by hand, since
 * it has no title bar. A derived constructor builds its form, then calls SetPanel and the other
 * setters; after that the mouse and key handlers work from the stored settings. Panel, band and
 * mask are held as QPointers, so a widget deleted early reads as null.
 */
#include "app/widgets/FramelessDialog.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/widgets/TranslucentFrame.h"

FramelessDialog::FramelessDialog(QWidget* parent) : QDialog(parent) {}

FramelessDialog::~FramelessDialog() = default;

void FramelessDialog::SetPanel(QWidget* panel, int radius, DropShadow shadow, WindowSheet sheet,
                               Qt::WindowFlags kind) {
    m_panel = panel;
    // Replaces the window flags as a whole, and Qt hides a visible window when they change, so
    // this belongs before the first show.
    setWindowFlags(kind | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    if (sheet == WindowSheet::DialogOnly) {
        // The object name is read now; it has to be set before SetPanel, or the selector will not
        // match the dialog.
        setStyleSheet(QStringLiteral("QDialog#%1{background:transparent;}").arg(objectName()));
    } else {
        setStyleSheet(QStringLiteral("background-color: transparent;"));
    }
    if (!panel) return;
    // The shadow is in place before the frame look, which switches it off on
    // a desktop without compositing.
    if (shadow.blurRadius > 0) {
        auto* effect = new QGraphicsDropShadowEffect(panel);
        effect->setOffset(0, 0);
        effect->setColor(QColor(0, 0, 0, shadow.alpha));
        effect->setBlurRadius(shadow.blurRadius);
        panel->setGraphicsEffect(effect);
    }
    UseTranslucentFrame(this, panel, radius);
}

void FramelessDialog::SetDragArea(DragArea area, QWidget* band) {
    m_dragArea = area;
    m_band = area == DragArea::Band ? band : nullptr;
    m_dragging = false;
}

void FramelessDialog::SetDragsWithLeftButtonAlone(bool alone) {
    m_leftButtonAlone = alone;
}

void FramelessDialog::SetClosesOnEscape(bool closes) {
    m_closesOnEscape = closes;
}

void FramelessDialog::SetMaskWidget(QWidget* mask) {
    m_mask = mask;
    HideMaskWidget();
}

void FramelessDialog::ShowMaskWidget() {
    if (m_mask && m_panel) m_mask->resize(m_panel->width(), m_mask->height());
}

void FramelessDialog::HideMaskWidget() {
    if (m_mask) m_mask->resize(0, m_mask->height());
}

bool FramelessDialog::InDragArea(const QPoint& pos) const {
    switch (m_dragArea) {
    case DragArea::Anywhere:
        return true;
    case DragArea::Panel:
        return Contains(m_panel, pos);
    case DragArea::Band:
        return Contains(m_band, pos);
    case DragArea::Nowhere:
        break;
    }
    return false;
}

bool FramelessDialog::Contains(const QWidget* area, const QPoint& pos) const {
    if (!area) return false;
    if (area == this) return rect().contains(pos);
    // The area may be nested deeper in the form, so its origin is mapped to dialog coordinates,
    // those of pos.
    return QRect(area->mapTo(this, QPoint(0, 0)), area->size()).contains(pos);
}

void FramelessDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && InDragArea(event->pos())) {
        m_dragging = true;
        // A press at (500, 400) on a window at (300, 250) gives the offset (200, 150); with the
        // cursor at (520, 410) the window then moves to (320, 260).
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void FramelessDialog::mouseMoveEvent(QMouseEvent* event) {
    // Equality fails as soon as a second button is down, the bit test does not. m_dragging stays
    // set meanwhile, so the drag goes on once the left button is alone again.
    const bool held = m_leftButtonAlone ? event->buttons() == Qt::LeftButton : bool(event->buttons() & Qt::LeftButton);
    if (m_dragging && held) {
        move(event->globalPos() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void FramelessDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void FramelessDialog::keyPressEvent(QKeyEvent* event) {
    // Returns before QDialog sees the key, as its handler would reject the dialog.
    if (event->key() == Qt::Key_Escape && !m_closesOnEscape) return;
    QDialog::keyPressEvent(event);
}
