/*
 * Keeps the parts of a video that survive cutting as a list of time ranges and converts between
 * media time and the slider, on which these ranges lie end to end. The code relies on the list
 * being in ascending order without overlaps, which addClipPart preserves. The cached total sets
 * the slider's scale, so each change of the list must refresh it. After a cut,
 * UpdateLeftAndRightVal brings the handle times back to kept material. The node helpers at the end
 * are static and work only on the values passed in.
 */
#include "app/clip/ClipTimeline.h"

#include <QTime>

#include <cstdlib>

#include "app/core/Log.h"

void ClipTimeline::Reset(qint64 duration) { SetRanges({{0, duration}}); }

void ClipTimeline::SetRanges(const ClipRangeList& ranges) {
    m_ranges = ranges;
    m_total = GetClipTimeTotal();
}

qint64 ClipTimeline::GetClipTimeTotal() const {
    qint64 total = 0;
    for (const ClipRange& r : m_ranges) total += r.second - r.first;
    return total;
}

qint64 ClipTimeline::SliderToVedio(int value, qint64 mediaStop) const {
    // First the offset in kept time, then a walk that uses up the range lengths. With 0->5000 and
    // 8000->23000 the total is 20000, so value 5000 gives 10000; 5000 of it is spent in the first
    // range, and the result is 8000 + 5000 = 13000.
    auto r = static_cast<qint64>(value * (double(m_total) / kSliderMax));
    for (const ClipRange& range : m_ranges) {
        const qint64 length = range.second - range.first;
        // An offset exactly on a joint belongs to the end of the earlier range: value 2500 above
        // gives 5000, not 8000.
        if (r <= length) return range.first + r;
        r -= length;
    }
    return mediaStop;
}

ClipTimeline::SliderPlace ClipTimeline::VedioMapToSlider(qint64 t) const {
    SliderPlace place;
    if (m_ranges.empty()) return place;
    const double scale = double(m_total) / kSliderMax;
    qint64 sum = 0;
    for (const ClipRange& range : m_ranges) {
        // Only a time in a gap, or before the first range, gets here, as the earlier ranges have
        // been passed. With 0->5000 and 8000->23000, time 6000 asks for a seek to 8000, while
        // 13000 maps to (5000 + 5000) / 2 = 5000.
        if (t < range.first) {
            place.action = SliderPlace::SeekTo;
            place.seekTo = range.first;
            return place;
        }
        if (t <= range.second) {
            // Nothing kept: every kept time is the slider's start.
            place.value = scale > 0 ? static_cast<int>((t - range.first + sum) / scale) : 0;
            return place;
        }
        sum += range.second - range.first;
    }
    place.action = SliderPlace::Stop;
    return place;
}

qint64 ClipTimeline::GetCutTimeBefore(qint64 t) const {
    if (m_ranges.empty() || t < m_ranges.front().first || t > m_ranges.back().second) return 0;
    qint64 prevEnd = 0, sum = 0;
    for (const ClipRange& range : m_ranges) {
        // Adds the gap in front of this range, counting from time 0, so a cut at the very start is
        // included. For 13000 in 0->5000, 8000->23000 the sum is 3000, which makes its timeline
        // time 10000.
        sum += range.first - prevEnd;
        if (range.first <= t && t <= range.second) break;
        prevEnd = range.second;
    }
    return sum;
}

// Expects a <= b. Until started is set, the loop looks for the first range reaching past a; from
// then on it adds whole ranges until one runs past b. For 3000 to 13000 in 0->5000, 8000->23000
// that is 2000 + 5000 = 7000.
qint64 ClipTimeline::KeptBetween(qint64 a, qint64 b) const {
    qint64 total = 0;
    bool started = false;
    for (const ClipRange& range : m_ranges) {
        const qint64 f = range.first, s = range.second;
        if (!started) {
            if (s <= a) continue;
            if (f <= a) {
                if (s >= b) {
                    total = b - a;
                    break;
                }
                total += s - a;
                started = true;
            } else {
                // Both times lie in the same gap, so nothing between them is kept.
                if (f >= b) break;
                if (s > b) {
                    total += b - f;
                    break;
                }
                total += s - f;
                started = true;
            }
        } else {
            if (b < s) {
                if (f <= b) total += b - f;
                break;
            }
            total += s - f;
        }
    }
    return total;
}

QString ClipTimeline::DurationText(qint64 ms) {
    // QTime wraps at midnight, so the text is right for lengths below 24 hours. Parts of a second
    // are dropped: 59999 gives "59秒".
    const QTime time = QTime(0, 0, 0, 0).addMSecs(static_cast<int>(ms));
    const int h = time.hour(), m = time.minute(), s = time.second();
    QString text;
    if (h > 0) text += QString::number(h) + QString::fromUtf8("时");
    if (m > 0 || h > 0) text += QString::number(m) + QString::fromUtf8("分");
    if (s > 0 || m > 0 || h > 0) text += QString::number(s) + QString::fromUtf8("秒");
    return text.isEmpty() ? QString::fromUtf8("0秒") : text;
}

QString ClipTimeline::TimeText(qint64 ms) {
    return QTime(0, 0, 0, 0).addMSecs(static_cast<int>(ms)).toString(QStringLiteral("hh:mm:ss"));
}

QString ClipTimeline::RangesText(const ClipRangeList& ranges) {
    QString text;
    for (const ClipRange& r : ranges) text += QStringLiteral("%1->%2,").arg(r.first).arg(r.second);
    return text;
}

// Walks the list once. Before trimming is set it looks for the range where the cut begins; after
// that it removes or shortens ranges up to the cut's end. Cutting 3000 to 10000 from 0->5000,
// 8000->23000 shortens the first range to 0->3000, then moves the second one's start, leaving
// 10000->23000.
void ClipTimeline::addClipPart(qint64 start, qint64 end) {
    LogInfo("lumo - ClipDialog::addClipPart() clipTimeList startTime=%lld, endTime=%lld", static_cast<long long>(start),
            static_cast<long long>(end));
    size_t i = 0;
    bool trimming = false;
    while (i < m_ranges.size()) {
        ClipRange& r = m_ranges[i];
        if (trimming) {
            if (end < r.second) {
                // If the cut ends in the gap before this range, the range stays untouched.
                if (end >= r.first) r.first = end;
                break;
            }
            // The cut covers this range to its end. The index stays, because erasing moves the
            // next range into this place.
            m_ranges.erase(m_ranges.begin() + i);
            continue;
        }
        if (r.second <= start) {
            ++i;
            continue;
        }
        if (r.first <= start) {
            if (r.second >= end) {
                if (end == r.second) {
                    r.second = start;
                } else {
                    // The cut lies inside one range and splits it: 0->23000 cut from 5000 to 8000
                    // becomes 0->5000, 8000->23000. The old start is saved because r becomes the
                    // right half. When the cut begins at the range's start there is no left half
                    // to insert. The insert may move the storage, so r must not be used after it.
                    const qint64 oldFirst = r.first;
                    r.first = end;
                    if (start > oldFirst) m_ranges.insert(m_ranges.begin() + i, ClipRange(oldFirst, start));
                }
                break;
            }
            r.second = start;
            trimming = true;
            ++i;
            continue;
        }
        // The cut lies wholly in a gap, so there is nothing to remove.
        if (r.first >= end) break;
        if (end < r.second) {
            r.first = end;
            break;
        }
        m_ranges.erase(m_ranges.begin() + i);
        trimming = true;
    }
    // The slider mappings divide by this total, so a stale value would shift each position after a
    // cut.
    m_total = GetClipTimeTotal();
    LogInfo("lumo - ClipDialog::addClipPart() clipTimeList size=%d, list=%s", static_cast<int>(m_ranges.size()),
            RangesText(m_ranges).toUtf8().constData());
}

bool ClipTimeline::UpdateLeftAndRightVal(qint64* leftVal, qint64* rightVal) const {
    bool foundLeft = false, foundRight = false;
    std::vector<qint64> candidates;
    for (const ClipRange& r : m_ranges) {
        if (r.first <= *leftVal && *leftVal <= r.second) foundLeft = true;
        if (r.first <= *rightVal && *rightVal <= r.second) foundRight = true;
        candidates.push_back(r.first);
        candidates.push_back(r.second);
    }
    if (foundLeft && foundRight) return false;
    LogInfo("lumo - ClipDialog::UpdateLeftAndRightVal() bFindLeftVal=%d, bFindRightVal=%d", foundLeft ? 1 : 0,
            foundRight ? 1 : 0);
    const qint64 oldLeft = *leftVal, oldRight = *rightVal;
    // Returns the range border closest to the given time. The strict comparison keeps the earlier
    // border on a tie: with 0->3000, 10000->23000, time 6500 is 3500 from both sides and goes to
    // 3000. Without any ranges the time comes back unchanged.
    auto nearest = [&candidates](qint64 old) {
        qint64 best = old;
        qint64 bestDiff = -1;
        for (qint64 c : candidates) {
            const qint64 diff = std::llabs(c - old);
            if (bestDiff < 0 || diff < bestDiff) {
                best = c;
                bestDiff = diff;
            }
        }
        return best;
    };
    if (!foundLeft) *leftVal = nearest(oldLeft);
    if (!foundRight) *rightVal = nearest(oldRight);
    LogInfo("lumo - ClipDialog::UpdateLeftAndRightVal() oldLeftVal=%lld, oldRightVal=%lld, curLeftVal=%lld, "
            "curRightVal=%lld",
            static_cast<long long>(oldLeft), static_cast<long long>(oldRight), static_cast<long long>(*leftVal),
            static_cast<long long>(*rightVal));
    return true;
}

bool ClipTimeline::CanAddNode(const std::vector<int>& nodeValues, int value) {
    for (int s : nodeValues) {
        // A node at 100 blocks 99, 100 and 101; 102 is the next free value.
        if (s - 1 <= value && value <= s + 1) return false;
    }
    return true;
}

int ClipTimeline::NodeStateFor(int state, qint64 time, qint64 leftVal, qint64 rightVal) {
    if (time < leftVal || time > rightVal) return 2;
    // A node's state from before it was disabled is not remembered: it comes back as 0.
    return state == 2 ? 0 : state;
}

ClipTimeline::Part ClipTimeline::GetClipPartAt(const std::vector<Node>& nodes, int barX, int barWidth, int x) {
    // Counts the nodes at or left of x, so nodes[i - 1] and nodes[i] enclose it; this needs the
    // nodes sorted by centre. With barX 10 and centres 60 and 110, x 70 lies between them, giving
    // leftX 50 and rightX 100. On a centre, x belongs to the part to its right.
    size_t i = 0;
    while (i < nodes.size() && nodes[i].centre <= barX + x) ++i;
    Part part{};
    // A disabled neighbour lies outside the handles, so the part ends at the handle, not at a node
    // further on.
    if (i == 0 || nodes[i - 1].disabled) {
        part.leftX = 0;
        part.leftIndex = -1;
    } else {
        part.leftX = nodes[i - 1].centre - barX;
        part.leftIndex = static_cast<int>(i - 1);
    }
    if (i >= nodes.size() || nodes[i].disabled) {
        part.rightX = barWidth;
        part.rightIndex = -2;
    } else {
        part.rightX = nodes[i].centre - barX;
        part.rightIndex = static_cast<int>(i);
    }
    return part;
}
