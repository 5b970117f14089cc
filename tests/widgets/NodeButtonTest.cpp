// The timeline node against the clip editor: drag bounds, selection and the
// one moveFinished of a click, the disabled state, Delete, the time tip after
// one second of hover, and the copy made for undo.

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

#include "WidgetsTestUtil.h"
#include "app/clip/ClipDialog.h"
#include "app/clip/ToolTipWidget.h"
#include "app/clip/NodeButton.h"

namespace {

// Tests the timeline node inside a real ClipDialog, because its drag range, selection, removal and
// time tip depend on the editor. A test adds a node, sends pointer or key events, and reads the
// node's signals and state together with what the editor did in response. A node starts with the
// range 0 to 1004 and takes the editor's range, 4 to 1008, when it is pressed. The states used are
// 0 normal, 1 selected and 2 disabled.
class NodeButtonTest : public WidgetsTest {
protected:
    void SetUp() override {
        editor_ = std::make_unique<ClipDialog>(nullptr);
        editor_->move(0, 0);
        // A fatal failure in SetUp() keeps the test body from running without a shown editor.
        ASSERT_TRUE(ShowAndWait(editor_.get()));
    }
    void TearDown() override {
        // The editor goes first; the flush then runs deletions still queued, so that none reach
        // into the next test.
        editor_.reset();
        FlushDeferredDeletes();
    }

    NodeButton* AddNode(int x) {
        // Turns a pixel position into a timeline value, 10000 units over 1004 pixels: x = 100
        // gives 996.
        editor_->AddNode(x * 10000 / 1004);
        NodeButton* node = editor_->nodeList().back();
        // The value was rounded down on the way, so the node is put at exactly x. Its height on
        // the timeline stays as the editor chose it.
        node->move(x, node->y());
        return node;
    }
    ToolTipWidget* Tip() const { return editor_->timeTip(); }
    // Moves the pointer so that a node pressed at press would have its left
    // edge at movePos.
    void DragTo(NodeButton* node, const QPoint& press, int movePos) {
        // The node moves during the drag, so the pointer is given in the parent's coordinates. For
        // movePos 30 and a press at x = 6 it goes to 36.
        QWidget* parent = node->parentWidget();
        MoveTo(parent, QPoint(movePos + press.x(), node->y() + press.y()));
    }

    std::unique_ptr<ClipDialog> editor_;
};

}  // namespace

TEST_F(NodeButtonTest, NewNodeIsNormalWithTheDefaultRange) {
    NodeButton* node = AddNode(100);
    EXPECT_EQ(node->size(), QSize(12, 16));
    EXPECT_TRUE(node->text().isEmpty());
    EXPECT_EQ(node->state(), 0);
    EXPECT_EQ(node->minX(), 0);
    EXPECT_EQ(node->maxX(), 1004);
    EXPECT_TRUE(node->styleSheet().contains(QStringLiteral(":/clip_dialog/images/icon_timeline_jiedian.png")));
}

TEST_F(NodeButtonTest, DragReportsOnlyPositionsWithinTheEditorsBounds) {
    NodeButton* node = AddNode(40);
    const std::pair<int, int> range = editor_->GetNodeMoveRange();
    ASSERT_EQ(range, std::make_pair(4, 1008));
    QSignalSpy pos(node, &NodeButton::posChanged);
    const QPoint press(6, 8);
    // The press is what fetches the range from the editor; until then the node has its defaults.
    Press(node, press);
    EXPECT_EQ(node->minX(), 4);
    EXPECT_EQ(node->maxX(), 1008);
    struct Case {
        int movePos;
        bool emitted;
        int nodeX;  // where the editor leaves the node
    };
    // Both bounds are inclusive: 4 and 1008 are reported, 3 and 1009 are not. A refused position
    // leaves the node where the row before put it, so the order of the rows matters.
    const Case cases[] = {
        {30, true, 30},   {10, true, 10},     {4, true, 4},       {3, false, 4},    {-60, false, 4},
        {500, true, 500}, {1008, true, 1008}, {1009, false, 1008}, {1400, false, 1008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movePos);
        pos.clear();
        DragTo(node, press, c.movePos);
        ASSERT_EQ(pos.count(), c.emitted ? 1 : 0);
        if (c.emitted) {
            EXPECT_EQ(pos.at(0).at(0).toInt(), c.movePos);
        }
        EXPECT_EQ(node->x(), c.nodeX);
    }
    // Made after the moves, so it counts the release alone. The pointer is beyond the right bound
    // by then, and the drag still finishes once.
    QSignalSpy finished(node, &NodeButton::moveFinished);
    Release(node, QPoint(6, 8));
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(NodeButtonTest, ClickSelectsAndFinishesOnce) {
    NodeButton* first = AddNode(100);
    NodeButton* second = AddNode(300);
    NodeButton* disabled = AddNode(500);
    disabled->setState(2);
    // Gives the click on the second node a selection to take away.
    Click(first, QPoint(6, 8));
    ASSERT_TRUE(first->isSelected());
    QSignalSpy pos(second, &NodeButton::posChanged);
    QSignalSpy finished(second, &NodeButton::moveFinished);
    Click(second, QPoint(6, 8));
    EXPECT_TRUE(second->isSelected());
    EXPECT_EQ(first->state(), 0);
    EXPECT_EQ(finished.count(), 1);
    // A click without movement must not report a position.
    EXPECT_EQ(pos.count(), 0);
    EXPECT_TRUE(second->styleSheet().contains(QStringLiteral("icon_timeline_jiedian_sel.png")));
    // A disabled node stays out of the selection.
    EXPECT_TRUE(disabled->isDisabled());
}

TEST_F(NodeButtonTest, DisabledNodeIgnoresPressAndDragButNotDelete) {
    NodeButton* node = AddNode(200);
    node->setState(2);
    QSignalSpy pos(node, &NodeButton::posChanged);
    QSignalSpy finished(node, &NodeButton::moveFinished);
    Press(node, QPoint(6, 8));
    DragTo(node, QPoint(6, 8), 260);
    Release(node, QPoint(6, 8));
    EXPECT_EQ(node->state(), 2);
    EXPECT_EQ(pos.count(), 0);
    EXPECT_EQ(finished.count(), 0);
    // The move range was not taken from the editor.
    EXPECT_EQ(node->minX(), 0);
    // The pointer turns null when the node is destroyed, while the plain one would dangle. The
    // list is checked right after the key, the object only once deferred deletions have run.
    QPointer<NodeButton> watch(node);
    QTest::keyClick(node, Qt::Key_Delete);
    EXPECT_TRUE(editor_->nodeList().empty());
    FlushDeferredDeletes();
    EXPECT_TRUE(watch.isNull());
}

TEST_F(NodeButtonTest, OtherStateValuesKeepThePicture) {
    NodeButton* node = AddNode(100);
    // State 1 sets the selected picture. State 7 is stored as it is, but the style sheet does not
    // change.
    node->setState(1);
    const QString selected = node->styleSheet();
    node->setState(7);
    EXPECT_EQ(node->state(), 7);
    EXPECT_FALSE(node->isSelected());
    EXPECT_EQ(node->styleSheet(), selected);
}

TEST_F(NodeButtonTest, TimeTipShowsAfterOneSecondOfHover) {
    NodeButton* node = AddNode(300);
    node->setTime(3723000);  // 01:02:03
    QWidget* parent = node->parentWidget();
    // Parks the pointer off the node, so that the next move enters it and starts the wait.
    MoveTo(parent, QPoint(5, 5));
    QElapsedTimer hovering;
    MoveTo(node, QPoint(6, 8));
    hovering.start();
    EXPECT_FALSE(Tip()->isVisible());
    ASSERT_TRUE(WaitFor([&] { return Tip()->isVisible(); }, 5000));
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(hovering.elapsed(), 950);
    // No file is open: the timeline time is the media time.
    EXPECT_EQ(Tip()->tipText(), QStringLiteral("01:02:03"));
    // The tip is centred over the node. QRect::bottom() is the last row inside the rectangle, so a
    // value of top - 2 leaves one free row between tip and node.
    const QPoint nodeTop = node->mapToGlobal(QPoint(node->width() / 2, 0));
    EXPECT_LE(qAbs(Tip()->geometry().center().x() - nodeTop.x()), 1);
    EXPECT_EQ(Tip()->geometry().bottom(), nodeTop.y() - 2);
    SaveScreen(Tip(), QStringLiteral("node_time_tip"));
    // Leaving hides it and stops the timer.
    MoveTo(parent, QPoint(5, 5));
    EXPECT_FALSE(Tip()->isVisible());
    EXPECT_FALSE(node->findChild<QTimer*>()->isActive());
}

TEST_F(NodeButtonTest, ShortHoverShowsNoTip) {
    NodeButton* node = AddNode(300);
    QWidget* parent = node->parentWidget();
    MoveTo(parent, QPoint(9, 30));
    MoveTo(node, QPoint(6, 8));
    QTimer* timer = node->findChild<QTimer*>();
    // The timer exists only as a child of the node, so it is looked up after the first hover.
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    MoveTo(parent, QPoint(9, 30));
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(Tip()->isVisible());
    // The timer is made once and reused.
    MoveTo(node, QPoint(6, 8));
    EXPECT_EQ(node->findChildren<QTimer*>().size(), 1);
}

TEST_F(NodeButtonTest, UndoCopyTakesStateAndPlaceButNotTheRange) {
    NodeButton* node = AddNode(250);
    Click(node, QPoint(6, 8));
    // Proves that the click fetched the editor's range, without which the copy's 0 below would
    // show nothing.
    ASSERT_EQ(node->minX(), 4);
    // The click's moveFinished let the editor take the node's place anew.
    node->setTime(42000);
    // 2490 is what x = 250 gives on the timeline: 250 * 10000 / 1004.
    node->setSliderValue(2490);
    // The copy is a child of the same parent but lives on the stack. It is destroyed at the end of
    // the test, before TearDown() deletes the editor, so the parent does not delete it.
    const NodeButton copy(node);
    EXPECT_EQ(copy.parentWidget(), node->parentWidget());
    EXPECT_EQ(copy.state(), 1);
    EXPECT_EQ(copy.pos(), node->pos());
    EXPECT_EQ(copy.getTime(), 42000);
    EXPECT_EQ(copy.getSliderValue(), 2490);
    EXPECT_EQ(copy.size(), QSize(12, 16));
    EXPECT_EQ(copy.minX(), 0);
    EXPECT_EQ(copy.maxX(), 1004);
    EXPECT_TRUE(copy.styleSheet().contains(QStringLiteral("icon_timeline_jiedian_sel.png")));
}

TEST_F(NodeButtonTest, ScreenshotOfTheThreeStates) {
    QWidget strip;
    strip.resize(84, 32);
    strip.setStyleSheet(QStringLiteral("background-color: rgb(34, 34, 34);"));
    NodeButton* nodes[3];
    for (int state = 0; state < 3; ++state) {
        // The nodes belong to the strip and are deleted with it.
        nodes[state] = new NodeButton(&strip);
        nodes[state]->move(12 + 24 * state, 8);
        nodes[state]->setState(state);
    }
    ASSERT_TRUE(ShowAndWait(&strip));
    const QImage image = SaveScreen(&strip, QStringLiteral("node_states"));
    // The selected node's body is blue; the normal one is light.
    EXPECT_EQ(PixelAt(image, 12 + 24 + 3, 8 + 6), 0x0091ffu);
    EXPECT_GT(qGray(image.pixel(12 + 3, 8 + 6)), 180);
    // Grey values run from 0 to 255; the disabled node must be clearly darker than the normal one.
    EXPECT_LT(qGray(image.pixel(12 + 48 + 3, 8 + 6)), 100);
}
