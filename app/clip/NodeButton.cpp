/*
 * Turns mouse, key and hover events on a timeline marker into calls on the clip dialog and
 * signals. A press stores the grab point and fetches the allowed range, moves emit the wanted
 * position, and a release emits the end of the move. The button does not move itself during a
 * drag.
 */
#include "app/clip/NodeButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include "app/clip/ClipDialog.h"
#include "app/widgets/WidgetsResources.h"

namespace {

// Indexed by state in setState, so the order must follow the state numbers.
const char* const kStatePictures[] = {
    "border-image: url(:/clip_dialog/images/icon_timeline_jiedian.png);",
    "border-image: url(:/clip_dialog/images/icon_timeline_jiedian_sel.png);",
    "border-image: url(:/clip_dialog/images/icon_timeline_jiedian_dis.png);",
};

}  // namespace

NodeButton::NodeButton(QWidget* parent) : QPushButton(parent) { InitLook(); }

NodeButton::NodeButton(const NodeButton* other) : QPushButton(nullptr) {
    // Sets state 0, so it has to run before the other node's state is taken over.
    InitLook();
    setState(other->m_iState);
    move(other->pos());
    m_iTime = other->m_iTime;
    m_iSliderValue = other->m_iSliderValue;
    // Signal connections are not copied, and the new widget stays hidden until it is shown.
    setParent(other->parentWidget());
}

void NodeButton::InitLook() {
    InitWidgetsResources();
    setFixedSize(kWidth, kHeight);
    setText(QString());
    setState(0);
}

void NodeButton::setMoveRange(int minX, int maxX) {
    m_iMinX = minX;
    m_iMaxX = maxX;
}

void NodeButton::setState(int state) {
    m_iState = state;
    // Other values leave the previous picture in place.
    if (state >= 0 && state <= 2) setStyleSheet(QLatin1String(kStatePictures[state]));
}

void NodeButton::mousePressEvent(QMouseEvent* event) {
    ClipDialog* editor = GetClipDialog();
    // Happens for any button, and for a disabled node too.
    if (editor) editor->ExitClipPartMode();
    if (event->button() == Qt::LeftButton && m_iState != 2) {
        m_pressPos = event->pos();
        if (editor) {
            editor->SelectNode(this);
            const std::pair<int, int> range = editor->GetNodeMoveRange();
            setMoveRange(range.first, range.second);
        }
    }
    QPushButton::mousePressEvent(event);
}

void NodeButton::mouseMoveEvent(QMouseEvent* event) {
    // An exact comparison: holding a second button pauses the drag.
    if (event->buttons() == Qt::LeftButton && m_iState != 2) {
        // Subtracting the grab point keeps the marker from jumping to the cursor: grabbed at 5,
        // with the marker at 100 and the cursor at 25 inside it, the result is 120. Positions out
        // of range are dropped, not clamped.
        const int movePos = mapToParent(event->pos() - m_pressPos).x();
        if (movePos >= m_iMinX && movePos <= m_iMaxX) emit posChanged(movePos);
    }
    QPushButton::mouseMoveEvent(event);
}

void NodeButton::mouseReleaseEvent(QMouseEvent* event) {
    // Also emitted after a click without a drag.
    if (m_iState == 1) emit moveFinished();
    QPushButton::mouseReleaseEvent(event);
}

void NodeButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        if (ClipDialog* editor = GetClipDialog()) editor->RemoveNode(this);
        // Nothing of this button is used after RemoveNode.
        return;
    }
    QPushButton::keyPressEvent(event);
}

void NodeButton::enterEvent(QEvent* event) {
    if (!m_pTipTimer) {
        m_pTipTimer = new QTimer(this);
        connect(m_pTipTimer, &QTimer::timeout, this, &NodeButton::on_showTimeToolTip);
    }
    // The timer is not single-shot: it asks for the tip every second until the mouse leaves.
    m_pTipTimer->start(1000);
    QPushButton::enterEvent(event);
}

void NodeButton::leaveEvent(QEvent* event) {
    if (m_pTipTimer && m_pTipTimer->isActive()) m_pTipTimer->stop();
    if (ClipDialog* editor = GetClipDialog()) editor->HideTimeToolTip();
    QPushButton::leaveEvent(event);
}

void NodeButton::on_showTimeToolTip() {
    if (ClipDialog* editor = GetClipDialog()) editor->ShowTimeToolTip(this, m_iTime);
}
