// The clip editor's timeline without a window: mapping between media time and
// the play slider over the kept ranges, cuts, the kept length and its text,
// handles that fall into a removed part, and the node rules.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/clip/ClipTimeline.h"

namespace {

ClipTimeline Kept(const ClipRangeList& ranges) {
    ClipTimeline timeline;
    timeline.SetRanges(ranges);
    return timeline;
}

}  // namespace

TEST(ClipTimelineTest, OneCutMapsBothWays) {
    ClipTimeline timeline;
    timeline.Reset(20000);
    timeline.addClipPart(5000, 8000);
    EXPECT_EQ(timeline.ranges(), (ClipRangeList{{0, 5000}, {8000, 20000}}));
    EXPECT_EQ(timeline.Total(), 17000);
    EXPECT_EQ(timeline.GetDurationText(0, 20000), QString::fromUtf8("17秒"));
    EXPECT_EQ(timeline.TimelineTime(10000), 7000);
    const ClipTimeline::SliderPlace place = timeline.VedioMapToSlider(10000);
    EXPECT_EQ(place.value, 4117);
    EXPECT_EQ(place.action, ClipTimeline::SliderPlace::None);
    EXPECT_EQ(timeline.SliderToVedio(4117, 20000), 9998);
    // A value on the border of two ranges maps to the end of the earlier one.
    EXPECT_EQ(timeline.SliderToVedio(2941, 20000), 4999);
    EXPECT_EQ(timeline.SliderToVedio(10000, 20000), 20000);
}

TEST(ClipTimelineTest, TimesOutsideTheKeptRangesSeekOrStop) {
    const ClipTimeline timeline = Kept({{0, 5000}, {8000, 20000}});
    // Playing into the removed part goes on at the next kept range.
    ClipTimeline::SliderPlace place = timeline.VedioMapToSlider(6000);
    EXPECT_EQ(place.value, -1);
    EXPECT_EQ(place.action, ClipTimeline::SliderPlace::SeekTo);
    EXPECT_EQ(place.seekTo, 8000);
    place = timeline.VedioMapToSlider(20001);
    EXPECT_EQ(place.value, -1);
    EXPECT_EQ(place.action, ClipTimeline::SliderPlace::Stop);
    // Before the first start nothing is kept: no value, nothing to do.
    const ClipTimeline empty;
    place = empty.VedioMapToSlider(100);
    EXPECT_EQ(place.value, -1);
    EXPECT_EQ(place.action, ClipTimeline::SliderPlace::None);
    EXPECT_EQ(empty.SliderToVedio(5000, 777), 777);
    EXPECT_EQ(empty.GetCutTimeBefore(100), 0);
    // Nothing kept but an empty range: no division by a zero scale.
    const ClipTimeline nothing = Kept({{0, 0}});
    EXPECT_EQ(nothing.VedioMapToSlider(0).value, 0);
    EXPECT_EQ(nothing.SliderToVedio(10000, 20000), 0);
}

TEST(ClipTimelineTest, CutsTable) {
    struct Case {
        ClipRangeList before;
        qint64 start, end;
        ClipRangeList after;
    };
    const Case cases[] = {
        {{{0, 20000}}, 5000, 8000, {{0, 5000}, {8000, 20000}}},
        {{{0, 20000}}, 3000, 12000, {{0, 3000}, {12000, 20000}}},
        {{{0, 20000}}, 0, 5000, {{5000, 20000}}},
        {{{0, 20000}}, 15000, 20000, {{0, 15000}}},
        // The cut from the first range's start keeps it as an empty range.
        {{{0, 5000}, {8000, 20000}}, 0, 12000, {{0, 0}, {12000, 20000}}},
        // Over a whole range and into the next.
        {{{0, 5000}, {8000, 10000}, {12000, 20000}}, 3000, 15000, {{0, 3000}, {15000, 20000}}},
        // Starting in a gap.
        {{{0, 5000}, {8000, 20000}}, 6000, 9000, {{0, 5000}, {9000, 20000}}},
        // Wholly in a gap: nothing changes.
        {{{0, 5000}, {8000, 20000}}, 5500, 7000, {{0, 5000}, {8000, 20000}}},
        // Ending exactly at a range's end removes that range.
        {{{0, 5000}, {8000, 10000}, {12000, 20000}}, 3000, 10000, {{0, 3000}, {12000, 20000}}},
    };
    for (const Case& c : cases) {
        ClipTimeline timeline = Kept(c.before);
        timeline.addClipPart(c.start, c.end);
        EXPECT_EQ(timeline.ranges(), c.after) << c.start << ".." << c.end;
        EXPECT_EQ(timeline.Total(), timeline.GetClipTimeTotal());
    }
}

TEST(ClipTimelineTest, EmptyRangeAddsNothing) {
    const ClipTimeline timeline = Kept({{0, 0}, {12000, 20000}});
    EXPECT_EQ(timeline.Total(), 8000);
    EXPECT_EQ(timeline.VedioMapToSlider(12000).value, 0);
    EXPECT_EQ(timeline.VedioMapToSlider(16000).value, 5000);
    EXPECT_EQ(timeline.SliderToVedio(5000, 20000), 16000);
    EXPECT_EQ(timeline.KeptBetween(0, 20000), 8000);
    EXPECT_EQ(timeline.TimelineTime(16000), 4000);
}

TEST(ClipTimelineTest, KeptLengthAndItsText) {
    const ClipTimeline timeline = Kept({{0, 5000}, {8000, 20000}});
    struct Case {
        qint64 a, b, kept;
    };
    const Case cases[] = {
        {0, 20000, 17000}, {2000, 15000, 10000}, {6000, 9000, 1000},
        {1000, 4000, 3000}, {9000, 12000, 3000}, {6000, 7000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(timeline.KeptBetween(c.a, c.b), c.kept) << c.a << ".." << c.b;
    struct Text {
        qint64 ms;
        const char* text;
    };
    const Text texts[] = {
        {17000, "17秒"},       {60000, "1分0秒"}, {107160, "1分47秒"}, {106990, "1分46秒"},
        {3725000, "1时2分5秒"}, {400, "0秒"},      {0, "0秒"},         {3600000, "1时0分0秒"},
    };
    for (const Text& t : texts) EXPECT_EQ(ClipTimeline::DurationText(t.ms), QString::fromUtf8(t.text)) << t.ms;
    EXPECT_EQ(ClipTimeline::TimeText(3723000), QStringLiteral("01:02:03"));
    EXPECT_EQ(ClipTimeline::TimeText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(ClipTimeline::RangesText({{0, 5000}, {8000, 20000}}), QStringLiteral("0->5000,8000->20000,"));
}

TEST(ClipTimelineTest, CutTimeBefore) {
    const ClipTimeline timeline = Kept({{1000, 5000}, {8000, 20000}});
    EXPECT_EQ(timeline.GetCutTimeBefore(500), 0);     // before the first range
    EXPECT_EQ(timeline.GetCutTimeBefore(3000), 1000);
    EXPECT_EQ(timeline.GetCutTimeBefore(9000), 4000);
    EXPECT_EQ(timeline.GetCutTimeBefore(20001), 0);   // after the last
}

TEST(ClipTimelineTest, HandlesInARemovedPartMoveToTheNearestBorder) {
    // The first range was cut off: the left handle at 0 goes to 5000.
    ClipTimeline timeline;
    timeline.Reset(20000);
    timeline.addClipPart(0, 5000);
    qint64 left = 0, right = 20000;
    EXPECT_TRUE(timeline.UpdateLeftAndRightVal(&left, &right));
    EXPECT_EQ(left, 5000);
    EXPECT_EQ(right, 20000);
    EXPECT_EQ(timeline.VedioMapToSlider(left).value, 0);
    // Both kept: nothing moves.
    EXPECT_FALSE(timeline.UpdateLeftAndRightVal(&left, &right));
    // A tie keeps the earlier border.
    const ClipTimeline gaps = Kept({{0, 4000}, {6000, 9000}});
    left = 5000;
    right = 9500;
    EXPECT_TRUE(gaps.UpdateLeftAndRightVal(&left, &right));
    EXPECT_EQ(left, 4000);
    EXPECT_EQ(right, 9000);
}

TEST(ClipTimelineTest, NodeRules) {
    // One slider unit either side of a node is taken.
    const std::vector<int> values = {4999};
    EXPECT_FALSE(ClipTimeline::CanAddNode(values, 5000));
    EXPECT_FALSE(ClipTimeline::CanAddNode(values, 4999));
    EXPECT_FALSE(ClipTimeline::CanAddNode(values, 4998));
    EXPECT_TRUE(ClipTimeline::CanAddNode(values, 4997));
    EXPECT_TRUE(ClipTimeline::CanAddNode(values, 5001));
    EXPECT_TRUE(ClipTimeline::CanAddNode({}, 0));
    // States follow the handles.
    EXPECT_EQ(ClipTimeline::NodeStateFor(0, 1000, 2000, 9000), 2);
    EXPECT_EQ(ClipTimeline::NodeStateFor(1, 9001, 2000, 9000), 2);
    EXPECT_EQ(ClipTimeline::NodeStateFor(2, 5000, 2000, 9000), 0);
    EXPECT_EQ(ClipTimeline::NodeStateFor(1, 5000, 2000, 9000), 1);
    EXPECT_EQ(ClipTimeline::NodeStateFor(0, 2000, 2000, 9000), 0);
}

TEST(ClipTimelineTest, PartUnderTheMouse) {
    // Bar from x 100, 800 wide; nodes centred at 300 and 600, the second
    // disabled in the last case.
    const std::vector<ClipTimeline::Node> nodes = {{300, false}, {600, false}};
    ClipTimeline::Part part = ClipTimeline::GetClipPartAt(nodes, 100, 800, 50);
    EXPECT_EQ(part.leftIndex, -1);
    EXPECT_EQ(part.leftX, 0);
    EXPECT_EQ(part.rightIndex, 0);
    EXPECT_EQ(part.rightX, 200);
    part = ClipTimeline::GetClipPartAt(nodes, 100, 800, 300);
    EXPECT_EQ(part.leftIndex, 0);
    EXPECT_EQ(part.rightIndex, 1);
    EXPECT_EQ(part.leftX, 200);
    EXPECT_EQ(part.rightX, 500);
    part = ClipTimeline::GetClipPartAt(nodes, 100, 800, 700);
    EXPECT_EQ(part.leftIndex, 1);
    EXPECT_EQ(part.rightIndex, -2);
    EXPECT_EQ(part.rightX, 800);
    const std::vector<ClipTimeline::Node> disabled = {{300, false}, {600, true}};
    part = ClipTimeline::GetClipPartAt(disabled, 100, 800, 300);
    EXPECT_EQ(part.rightIndex, -2);
    EXPECT_EQ(part.rightX, 800);
}
