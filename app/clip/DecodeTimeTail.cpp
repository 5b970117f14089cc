#include "app/clip/DecodeTimeTail.h"

#include <algorithm>

bool PullDecodeTimes(std::vector<int64_t>* dts, int64_t floor, int64_t end) {
    std::vector<int64_t>& d = *dts;
    const size_t m = d.size();
    // The latest time each unit may keep: before `end` and before the next.
    std::vector<int64_t> latest(m);
    int64_t limit = end;
    for (size_t i = m; i-- > 0;) {
        latest[i] = std::min(d[i], limit - 1);
        limit = latest[i];
    }
    if (m > 0 && latest[0] <= floor) return false;
    size_t k = 0;
    while (k < m && latest[k] == d[k]) ++k;
    if (k == m) return true;
    const int64_t base = k > 0 ? d[k - 1] : floor;
    const int64_t n = int64_t(m - k);
    for (size_t i = k; i < m; ++i) {
        const int64_t even = base + (int64_t(i - k) + 1) * (end - base) / (n + 1);
        d[i] = std::min(latest[i], even);
    }
    return true;
}

bool CDecodeTimeTail::Push(const uint8_t* data, int size, bool key, int64_t dts, int64_t pts) {
    Unit unit;
    // The buffer of the unit handed on last is used again: units come one
    // by one at the size of a picture.
    unit.data.swap(m_spare);
    unit.data.assign(data, data + size);
    unit.key = key;
    unit.dts = dts;
    unit.pts = pts;
    m_units.push_back(std::move(unit));
    return m_units.size() > kDepth;
}

bool CDecodeTimeTail::EndBefore(int64_t end) {
    std::vector<int64_t> dts;
    for (const Unit& u : m_units) dts.push_back(u.dts);
    if (!PullDecodeTimes(&dts, m_passedDts, end)) return false;
    for (size_t i = 0; i < dts.size(); ++i) m_units[i].dts = dts[i];
    return true;
}

void CDecodeTimeTail::Pop() {
    m_passedDts = m_units.front().dts;
    m_spare.swap(m_units.front().data);
    m_units.pop_front();
}

void CDecodeTimeTail::Clear() {
    m_units.clear();
    m_passedDts = -1;
}
