#pragma once

// The last video access units of a clip export, held back before the muxer
// takes them: copied units keep their source's decode-time spacing, which
// may run past the pictures' end (a key frame decoded when it is shown, the
// pictures after it shown earlier than they decode). Before a range ends the
// held units' decode times are pulled in front of its end, so that the
// file's time line ends with the pictures.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Lowers the rising decode times `dts` (all after `floor`) so that all lie
// before `end`, still rising: those that must move are spread evenly between
// the last one that stays and `end`, never later than before. False, with
// nothing changed, when they do not fit.
bool PullDecodeTimes(std::vector<int64_t>* dts, int64_t floor, int64_t end);

class CDecodeTimeTail {
public:
    struct Unit {
        std::vector<uint8_t> data;
        bool key = false;
        int64_t dts = 0, pts = 0;
    };
    static constexpr size_t kDepth = 32;  // more than any reorder depth H.264 allows

    // Holds a unit; true when the oldest one is due (taken by Pop).
    bool Push(const uint8_t* data, int size, bool key, int64_t dts, int64_t pts);
    // Pulls the held units' decode times in front of `end` (false when they
    // do not fit after the last unit handed on; they stay as they were).
    bool EndBefore(int64_t end);
    bool Empty() const { return m_units.empty(); }
    const Unit& Front() const { return m_units.front(); }
    // Hands on the oldest unit.
    void Pop();
    void Clear();
    // The decode time of the last unit handed on (-1 before the first).
    int64_t PassedDts() const { return m_passedDts; }

private:
    std::deque<Unit> m_units;
    int64_t m_passedDts = -1;  // the decode time of the last unit handed on
    std::vector<uint8_t> m_spare;  // the buffer of the last unit handed on
};
