#pragma once

// The clip editor's timeline as plain values: the kept time ranges of the
// open file, how a media time maps onto the play slider and back (the slider
// shows the kept ranges one after the other), the removal of a cut part, the
// kept length between the range handles, and the rules of the clip nodes.
// Media times are milliseconds. The editor window drives it on the GUI
// thread; nothing here touches a widget or the player.

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

using ClipRange = std::pair<qint64, qint64>;
using ClipRangeList = std::vector<ClipRange>;

class ClipTimeline {
public:
    static constexpr int kSliderMax = 10000;

    // What the player must do after a mapping that found no slider value.
    struct SliderPlace {
        enum Action { None, SeekTo, Stop };
        int value = -1;  // the slider value, or -1
        Action action = None;
        qint64 seekTo = 0;  // for SeekTo: the start of the next kept range
    };

    // One range [0, duration].
    void Reset(qint64 duration);
    void SetRanges(const ClipRangeList& ranges);
    const ClipRangeList& ranges() const { return m_ranges; }
    // Sum of the kept lengths (the cached total of the last Reset, SetRanges
    // or cut).
    qint64 Total() const { return m_total; }
    qint64 GetClipTimeTotal() const;

    // Slider value to media time; past the last range, mediaStop.
    qint64 SliderToVedio(int value, qint64 mediaStop) const;
    // Media time to slider value. A time before a kept range asks to seek to
    // that range's start, one after the last range to stop; both give -1, as
    // does an empty timeline (without an action).
    SliderPlace VedioMapToSlider(qint64 t) const;
    // The removed length before t (0 outside the kept span).
    qint64 GetCutTimeBefore(qint64 t) const;
    // t on the timeline that counts kept time only.
    qint64 TimelineTime(qint64 t) const { return t - GetCutTimeBefore(t); }
    // The kept length between a and b.
    qint64 KeptBetween(qint64 a, qint64 b) const;
    QString GetDurationText(qint64 a, qint64 b) const { return DurationText(KeptBetween(a, b)); }

    // Removes [start, end] from the kept ranges. A range whose start is the
    // cut's start and that the cut covers to its end stays as an empty range.
    void addClipPart(qint64 start, qint64 end);
    // After a cut: a handle time that fell into a removed part moves to the
    // nearest range border (earlier border on a tie). False when both were
    // still kept.
    bool UpdateLeftAndRightVal(qint64* leftVal, qint64* rightVal) const;

    // "1时2分5秒", "1分0秒", "17秒", "0秒".
    static QString DurationText(qint64 ms);
    // "hh:mm:ss".
    static QString TimeText(qint64 ms);
    // The list as the log writes it: "0->5000,8000->20000,".
    static QString RangesText(const ClipRangeList& ranges);

    // Clip nodes: a new node must lie more than one slider unit from every
    // other.
    static bool CanAddNode(const std::vector<int>& nodeValues, int value);
    // The state a node gets when the handles move: 2 (disabled) outside
    // [leftVal, rightVal], 0 for a disabled node inside, else unchanged.
    static int NodeStateFor(int state, qint64 time, qint64 leftVal, qint64 rightVal);

    // The cut part under x, a position in the cut bar. Nodes in order of x,
    // each given by its centre (parent coordinates) and whether it is
    // disabled; the bar lies at barX with width barWidth. leftIndex -1 / rightIndex
    // -2 mean the left / right handle.
    struct Node {
        int centre;
        bool disabled;
    };
    struct Part {
        int leftX, rightX, leftIndex, rightIndex;
    };
    static Part GetClipPartAt(const std::vector<Node>& nodes, int barX, int barWidth, int x);

private:
    ClipRangeList m_ranges;
    qint64 m_total = 0;
};
