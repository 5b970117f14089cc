// The clip editor's timeline: range handles, clip nodes, cut mode with the
// cut bar, undo of cuts and the time tips.

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QUndoStack>

#include <algorithm>

#include "app/clip/ClipDialog.h"
#include "app/clip/ClipUndoCommand.h"
#include "app/clip/ToolTipWidget.h"
#include "app/core/Log.h"
#include "app/clip/NodeButton.h"
#include "platform/player/AVPlayer.h"

namespace {

// The cut button has one look for each state: ready, no node to cut at, and cut mode on.
const char* const kCutStyle = "border-image: url(:/clip_dialog/images/video_icon_cut_cut.png);";
const char* const kCutDisabledStyle = "border-image: url(:/clip_dialog/images/video_icon_cut_cut_dis.png);";
const char* const kCutSelectedStyle = "border-image: url(:/clip_dialog/images/video_icon_cut_cut_sel.png);";

}  // namespace

// Without a player the media end is passed on as 0.
qint64 ClipDialog::SliderToVedio(int value) const {
    return m_timeline.SliderToVedio(value, m_player ? m_player->mediaStopPosition() : 0);
}

// This lookup can act on the player: a time in a removed part makes it seek to the next kept
// range, and a time with no place left stops it. That is why it is not const. Callers treat a
// result of -1 as no slider place.
int ClipDialog::VedioMapToSlider(qint64 t) {
    const ClipTimeline::SliderPlace place = m_timeline.VedioMapToSlider(t);
    if (place.action == ClipTimeline::SliderPlace::SeekTo) {
        // Playing into a removed part: on to the next kept range.
        if (m_player) m_player->seek(place.seekTo);
        LogError("lumo - ClipDialog::VedioMapToSlider() value < iter->first");
    } else if (place.action == ClipTimeline::SliderPlace::Stop) {
        if (m_player) m_player->stop();
        LogError("lumo - ClipDialog::VedioMapToSlider() not find time position");
    }
    return place.value;
}

// Half the padding lies at each end of the groove. With a width of 1020, a padding of 20, x at 0
// and sliderMax 1000, value 500 gives 0.5 * 1000 + 0 + 10 = 510. TakeNodePlace does the reverse,
// so the two must change together.
double ClipDialog::SliderPixel(int value) const {
    const Slider* slider = ui.horizontalSlider;
    return double(value) / sliderMax * (slider->width() - sliderPadding) + slider->x() + sliderPadding / 2;
}

// The handle's right edge marks the time, so its width is taken off; the right handle marks with
// its left edge.
void ClipDialog::MoveLeftHandleTo(int sliderValue) {
    ui.leftButton->move(static_cast<int>(SliderPixel(sliderValue) - ui.leftButton->width()), ui.leftButton->y());
}

void ClipDialog::MoveRightHandleTo(int sliderValue) {
    ui.rightButton->move(static_cast<int>(SliderPixel(sliderValue)), ui.rightButton->y());
}

// Reads the places of both handles, so it has to run after they have moved. The selection covers
// the handles themselves, from the outer edge of one to the outer edge of the other.
void ClipDialog::UpdateSelectWidget() {
    const int x = ui.leftButton->x();
    ui.selectWidget->setGeometry(x, ui.selectWidget->y(), ui.rightButton->x() + ui.rightButton->width() - x,
                                 ui.leftButton->height());
}

void ClipDialog::SetSliderValue(int value) {
    if (value != -1) ui.horizontalSlider->setValue(value);
}

// value is measured from leftBound and gives the time, while movePos is the handle's new x.
void ClipDialog::on_leftValueChanged(int value, int movePos) {
    // The cast to double keeps the fraction: with leftBound 100, a usable width of 1000 and
    // sliderMax 1000, value 350 gives 0.25 * 1000 = 250.
    const int v = static_cast<int>(double(value - leftBound) / (ui.horizontalSlider->width() - sliderPadding) *
                                   sliderMax);
    const qint64 t = SliderToVedio(v);
    // A drag that reaches or passes the right handle's time is dropped before anything moves, so
    // handle, label and leftVal stay in step.
    if (t >= rightVal) return;
    ui.leftButton->move(movePos, ui.leftButton->y());
    UpdateSelectWidget();
    StopPlayerQuietly();
    leftVal = t;
    leftSliderPos = v;
    ui.horizontalSlider->setValue(v);
    ui.curTimeLabel->setText(TimelineText(leftVal));
    ui.durLabel->setText(GetDurationText(leftVal, rightVal));
    leftTimeText = TimelineText(leftVal);
    ShowHandleTimeTip(ui.leftButton, leftTimeText);
    UpdateNodeStates();
    RequestFrame(leftVal, true);
}

void ClipDialog::on_rightValueChanged(int value, int movePos) {
    const int width = ui.horizontalSlider->width() - sliderPadding;
    // Measured back from rightBound, which maps to sliderMax: with a usable width of 1000,
    // rightBound 1100 and sliderMax 1000, value 1000 gives (1000 - 100) / 1000 * 1000 = 900.
    const int v = static_cast<int>(double(width - (rightBound - value)) / width * sliderMax);
    const qint64 t = SliderToVedio(v);
    if (t <= leftVal) return;
    ui.rightButton->move(movePos, ui.rightButton->y());
    UpdateSelectWidget();
    StopPlayerQuietly();
    rightVal = t;
    rightSliderPos = v;
    // The slider returns to the start of the selection, although the frame asked for below is the
    // one at the right handle.
    SetSliderValue(VedioMapToSlider(leftVal));
    ui.curTimeLabel->setText(TimelineText(leftVal));
    ui.durLabel->setText(GetDurationText(leftVal, rightVal));
    rightTimeText = TimelineText(rightVal);
    ShowHandleTimeTip(ui.rightButton, rightTimeText);
    UpdateNodeStates();
    RequestFrame(rightVal, true);
}

// Centres the tip over the handle and leaves one pixel between them. A handle at global x 200 that
// is 20 wide, with a tip 60 wide, puts the tip at 200 + 10 - 30 = 180.
void ClipDialog::ShowHandleTimeTip(QWidget* handle, const QString& text) {
    m_timeTip->setTipText(text);
    const QPoint at = handle->mapToGlobal(QPoint(0, 0));
    m_timeTip->move(at.x() + handle->width() / 2 - m_timeTip->width() / 2, at.y() - m_timeTip->height() - 1);
    if (m_timeTip->isHidden()) m_timeTip->show();
}

void ClipDialog::ShowTimeToolTip(NodeButton* node, qint64 time) {
    if (!node) return;
    ShowHandleTimeTip(node, TimelineText(time));
}

void ClipDialog::HideTimeToolTip() {
    if (m_timeTip->isVisible()) m_timeTip->hide();
}

// Sets button, mask button and label together so that they agree. It also replaces the selected
// style, which ExitClipPartMode relies on.
void ClipDialog::SetClipPartEnabled(bool enabled) {
    ui.clipPartButton->setEnabled(enabled);
    ui.clipPartMaskButton->setEnabled(enabled);
    ui.clipPartButton->setStyleSheet(QLatin1String(enabled ? kCutStyle : kCutDisabledStyle));
    ui.doClipLabel->setStyleSheet(Ui_ClipDialog::ToolLabelStyle(enabled ? "#787878" : "#525252"));
}

// UniqueConnection makes a second call for the same node harmless; a doubled connection would run
// the slots twice for each signal.
void ClipDialog::ConnectNode(NodeButton* node) {
    connect(node, &NodeButton::posChanged, this, &ClipDialog::on_nodePosChanged, Qt::UniqueConnection);
    connect(node, &NodeButton::moveFinished, this, &ClipDialog::on_nodeMoveFinished, Qt::UniqueConnection);
}

void ClipDialog::on_addClipNode() {
    // Cut mode works on nodes sorted by x, and AddNode appends at the end, so the mode is left
    // first.
    ExitClipPartMode();
    const int v = ui.horizontalSlider->value();
    if (CanAddNode(v)) AddNode(v);
}

bool ClipDialog::CanAddNode(int value) const {
    std::vector<int> values;
    for (const NodeButton* node : nodes) values.push_back(node->getSliderValue());
    return ClipTimeline::CanAddNode(values, value);
}

void ClipDialog::AddNode(int value) {
    const qint64 t = SliderToVedio(value);
    auto* node = new NodeButton(ui.mainWidget);
    const int y = ui.hLineLabel->y() + ui.hLineLabel->height() / 2 - node->height() / 2;
    node->move(static_cast<int>(SliderPixel(value) - nodeWidth / 2), y);
    node->setSliderValue(value);
    node->setTime(t);
    nodes.push_back(node);
    // A child made after its parent was shown stays hidden until it is shown itself.
    node->show();
    ConnectNode(node);
    if (!ui.clipPartButton->isEnabled()) SetClipPartEnabled(true);
    // The new node would otherwise lie over the handles where they overlap.
    ui.leftButton->raise();
    ui.rightButton->raise();
}

// Takes the node off the list at once but deletes it only later, from the event loop. A node that
// is not listed is left alone. Removing the last one disables cutting, since no node is left to
// cut at.
void ClipDialog::RemoveNode(NodeButton* node) {
    auto it = std::find(nodes.begin(), nodes.end(), node);
    if (it == nodes.end()) return;
    nodes.erase(it);
    node->deleteLater();
    if (nodes.empty()) SetClipPartEnabled(false);
}

// Leaves the cut button as it is; RestoreNodes enables it again if needed.
void ClipDialog::DeleteNodes() {
    for (NodeButton* node : nodes) node->deleteLater();
    nodes.clear();
}

// Keeps at most one enabled node selected. With null, every selected node that is not disabled is
// deselected.
void ClipDialog::SelectNode(NodeButton* node) {
    if (node && !node->isSelected()) node->setState(1);
    for (NodeButton* other : nodes) {
        if (other != node && other->isSelected() && !other->isDisabled()) other->setState(0);
    }
}

// Limits for a node's x, not its centre. With the left handle at 40, 20 wide, and nodeWidth 10,
// the lowest x is 55, which puts the node's centre on the handle's inner edge at 60.
std::pair<int, int> ClipDialog::GetNodeMoveRange() const {
    return {ui.leftButton->x() + ui.leftButton->width() - nodeWidth / 2, ui.rightButton->x() - nodeWidth / 2};
}

// Derives slider value and time from where the node now stands, so the node must be moved first.
// The cast drops the fraction, so a value turned into pixels and back may come out slightly lower.
qint64 ClipDialog::TakeNodePlace(NodeButton* node) {
    const Slider* slider = ui.horizontalSlider;
    const int v = static_cast<int>(double(node->x() + node->width() / 2 - slider->x() - sliderPadding / 2) /
                                   (slider->width() - sliderPadding) * sliderMax);
    const qint64 t = SliderToVedio(v);
    node->setSliderValue(v);
    node->setTime(t);
    return t;
}

void ClipDialog::on_nodePosChanged(int movePos) {
    // sender() is set only while a signal is being handled; called directly, this slot does
    // nothing.
    auto* node = qobject_cast<NodeButton*>(sender());
    if (!node) return;
    node->move(movePos, node->y());
    const qint64 t = TakeNodePlace(node);
    ShowTimeToolTip(node, t);
    StopPlayerQuietly();
    // The slider stays at the left handle's time while the picture follows the dragged node.
    SetSliderValue(VedioMapToSlider(leftVal));
    RequestFrame(t, true);
}

void ClipDialog::on_nodeMoveFinished() {
    auto* node = qobject_cast<NodeButton*>(sender());
    if (!node) return;
    const qint64 t = TakeNodePlace(node);
    StopPlayerQuietly();
    SetSliderValue(VedioMapToSlider(leftVal));
    RequestFrame(t, true);
}

void ClipDialog::UpdateNodeStates() {
    for (NodeButton* node : nodes) {
        const int state = ClipTimeline::NodeStateFor(node->state(), node->getTime(), leftVal, rightVal);
        if (state != node->state()) node->setState(state);
    }
}

void ClipDialog::on_clipPart() {
    if (cutMode) {
        ExitClipPartMode();
        return;
    }
    cutMode = true;
    // Mouse events now pass through the slider to the widgets beneath it.
    ui.horizontalSlider->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    ui.clipPartButton->setStyleSheet(QLatin1String(kCutSelectedStyle));
    ui.doClipLabel->setStyleSheet(Ui_ClipDialog::ToolLabelStyle("#0091ff"));
    ui.selectWidget->setCursor(*scissorsCursor);
    // Part indices point into this list, so neighbours on screen must be neighbours here; nodes
    // are otherwise kept in the order they were added.
    std::sort(nodes.begin(), nodes.end(), [](const NodeButton* a, const NodeButton* b) { return a->x() < b->x(); });
}

// Does nothing outside cut mode, so callers such as the export can call it without checking.
void ClipDialog::ExitClipPartMode() {
    if (!cutMode) return;
    cutMode = false;
    ui.horizontalSlider->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    SetClipPartEnabled(!nodes.empty());
    ui.selectWidget->setCursor(Qt::ArrowCursor);
}

// The indices refer to nodes as it is now and go stale once a node is added or removed.
// CutClipPart reads -1 as the left handle and -2 as the right handle.
void ClipDialog::GetClipPartAt(int x, int* leftX, int* rightX, int* leftIndex, int* rightIndex) const {
    std::vector<ClipTimeline::Node> centres;
    for (const NodeButton* node : nodes) centres.push_back({node->x() + node->width() / 2, node->isDisabled()});
    const ClipTimeline::Part part =
        ClipTimeline::GetClipPartAt(centres, ui.selectWidget->x(), ui.selectWidget->width(), x);
    *leftX = part.leftX;
    *rightX = part.rightX;
    *leftIndex = part.leftIndex;
    *rightIndex = part.rightIndex;
}

void ClipDialog::CutClipPart(int leftIndex, int rightIndex) {
    const int count = static_cast<int>(nodes.size());
    // Indices of a hover older than the last change of the nodes cut nothing.
    if ((leftIndex != -1 && (leftIndex < 0 || leftIndex >= count)) ||
        (rightIndex != -2 && (rightIndex < 0 || rightIndex >= count)))
        return;
    // Pushed before anything changes, so the command is given the ranges, nodes and handles from
    // before the cut. push() also calls the command's redo() at once, ahead of the cut below.
    m_undoStack->push(new ClipUndoCommand(this, m_timeline.ranges(), nodes, leftVal, leftSliderPos, rightVal,
                                          rightSliderPos));
    // Both pointers are fetched before either node is removed, because a removal shifts the
    // indices: after node 1 is erased, the old node 2 is node 1. A cut with -1 and 0 runs from
    // leftVal to the first node's time and removes only that node.
    NodeButton* left = leftIndex == -1 ? nullptr : nodes[leftIndex];
    NodeButton* right = rightIndex == -2 ? nullptr : nodes[rightIndex];
    const qint64 start = left ? left->getTime() : leftVal;
    const qint64 end = right ? right->getTime() : rightVal;
    if (left) RemoveNode(left);
    if (right) RemoveNode(right);
    m_timeline.addClipPart(start, end);
    ui.allTimeLabel->setText(ClipTimeline::TimeText(m_timeline.Total()));
    RelayoutTimeline();
}

// After a cut the same time can fall on another slider value, so nodes and handles are placed anew
// from their times.
void ClipDialog::RelayoutTimeline() {
    for (NodeButton* node : nodes) {
        const int v = VedioMapToSlider(node->getTime());
        // A node whose time has no slider place keeps its old position.
        if (v == -1) continue;
        node->setSliderValue(v);
        node->move(static_cast<int>(SliderPixel(v) - nodeWidth / 2), node->y());
    }
    // The handle times are brought in line with the kept ranges first, as both slider positions
    // below are derived from them.
    m_timeline.UpdateLeftAndRightVal(&leftVal, &rightVal);
    leftSliderPos = VedioMapToSlider(leftVal);
    MoveLeftHandleTo(leftSliderPos);
    StopPlayerQuietly();
    SetSliderValue(leftSliderPos);
    leftTimeText = TimelineText(leftVal);
    rightSliderPos = VedioMapToSlider(rightVal);
    MoveRightHandleTo(rightSliderPos);
    UpdateSelectWidget();
    ui.curTimeLabel->setText(TimelineText(leftVal));
    ui.durLabel->setText(GetDurationText(leftVal, rightVal));
    rightTimeText = TimelineText(rightVal);
    RequestFrame(leftVal, true);
}

// Restores only the ranges and the total; nodes and handles have their own restore calls.
void ClipDialog::RestoreClipTimeList(const ClipRangeList& ranges) {
    m_timeline.SetRanges(ranges);
    ui.allTimeLabel->setText(ClipTimeline::TimeText(m_timeline.Total()));
}

// The current nodes are scheduled for deletion first, so restored must hold other node objects and
// must not be the nodes list itself. Positions are not set here; each node shows where it already
// stands.
void ClipDialog::RestoreNodes(const std::vector<NodeButton*>& restored) {
    DeleteNodes();
    for (NodeButton* node : restored) {
        nodes.push_back(node);
        node->show();
        ConnectNode(node);
    }
    if (!nodes.empty() && !ui.clipPartButton->isEnabled()) SetClipPartEnabled(true);
    ui.leftButton->raise();
    ui.rightButton->raise();
}

// Takes the saved slider positions along with the times, so nothing is looked up through
// VedioMapToSlider and the player is not made to seek.
void ClipDialog::RestoreHandles(qint64 lv, int lp, qint64 rv, int rp) {
    leftVal = lv;
    leftSliderPos = lp;
    MoveLeftHandleTo(lp);
    StopPlayerQuietly();
    SetSliderValue(lp);
    leftTimeText = TimelineText(leftVal);
    rightVal = rv;
    rightSliderPos = rp;
    MoveRightHandleTo(rp);
    UpdateSelectWidget();
    ui.curTimeLabel->setText(TimelineText(leftVal));
    ui.durLabel->setText(GetDurationText(leftVal, rightVal));
    rightTimeText = TimelineText(rightVal);
    RequestFrame(leftVal, true);
}

// Icon, label and mask button change together, in the same label colours as the cut button.
void ClipDialog::on_canUndoChanged(bool canUndo) {
    undoAction->setIcon(QIcon(canUndo ? QStringLiteral(":/clip_dialog/images/video_icon_cut_undo.png")
                                      : QStringLiteral(":/clip_dialog/images/video_icon_cut_undo_dis.png")));
    ui.undoLabel->setStyleSheet(Ui_ClipDialog::ToolLabelStyle(canUndo ? "#787878" : "#525252"));
    ui.undoMaskButton->setEnabled(canUndo);
}
