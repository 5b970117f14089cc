// Load of the physical Ethernet adapters, measured between two calls.
#include <algorithm>
#include <map>

#include "common/ISyncObject.h"
#include "common/WCritSec.h"
#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/ProcInfo.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/TextUtil.h"

using namespace syscheck;

namespace {

const char kUnit[] = ".\\SysChecker\\InfoTool";
constexpr uint32_t kRefreshMs = 60000;
constexpr uint32_t kMinIntervalMs = 500;
constexpr uint32_t kArphrdEther = 1;

// Counters are kept as the low 32 bits, and 0 in lastIn or lastOut means there is no earlier
// reading to compare with.
struct TrafficEntry {
    NetCommInfo info;
    uint32_t lastIn = 0;
    uint32_t lastOut = 0;
    uint32_t lastTick = 0;
};

struct TrafficTable {
    WCritSec lock;
    std::map<std::string, TrafficEntry> entries;  // by MAC
    uint32_t refreshTick = 0;
};

// The table is allocated once and never freed, so it stays usable while other static objects are
// destroyed at exit. Its entries and refreshTick are used only with its lock held.
TrafficTable& Table() {
    static TrafficTable* table = new TrafficTable();
    return *table;
}

int GetMacList(std::map<std::string, TrafficEntry>* fresh) {
    if (!RootPathExists("/sys/class/net")) return 0;
    const uint32_t now = Source().tickCount();
    for (const NetInterface& n : ListNetInterfaces()) {
        if (!n.physical || n.type != kArphrdEther || n.mac.empty()) continue;
        // Interfaces may share a MAC; the first one listed stands for it.
        if (fresh->count(n.mac)) continue;
        TrafficEntry e;
        e.info.strMac = n.mac;
        e.info.dwIfIndex = n.ifIndex;
        e.lastTick = now;
        (*fresh)[n.mac] = e;
    }
    return 1;
}

int GetNetInfo(std::map<std::string, TrafficEntry>* table) {
    if (!RootPathExists("/sys/class/net")) return 0;
    std::vector<NetInterface> rows = ListNetInterfaces();
    std::stable_sort(rows.begin(), rows.end(),
                     [](const NetInterface& a, const NetInterface& b) { return a.ifIndex < b.ifIndex; });
    for (const NetInterface& row : rows) {
        // An interface that vanished between listing and reading, or one
        // without a known speed, is not measured.
        if (row.speedBitsPerSec == 0 || !row.countersOk) continue;
        TrafficEntry* entry = nullptr;
        for (auto& e : *table)
            if (e.second.info.dwIfIndex == row.ifIndex) {
                entry = &e.second;
                break;
            }
        if (!entry) continue;
        entry->info.llLinkSpeed = row.speedBitsPerSec;
        const uint32_t now = Source().tickCount();
        // A difference of 2^31 or more means the tick went backwards and counts as 0. The clock is
        // then restarted without measuring, which also avoids dividing by zero below.
        const uint32_t elapsed = now - entry->lastTick < 0x80000000u ? now - entry->lastTick : 0;
        if (elapsed == 0) {
            entry->lastTick = now;
            continue;
        }
        // Leaves the last tick and counters alone, so quick calls do not lose traffic: the next
        // measurement covers the whole longer span. The earlier load stays in place.
        if (elapsed < kMinIntervalMs) continue;
        const double seconds = elapsed / 1000.0;
        entry->lastTick = now;
        const uint32_t in = static_cast<uint32_t>(row.rxBytes);
        const uint32_t out = static_cast<uint32_t>(row.txBytes);
        uint32_t inDelta = 0, outDelta = 0;
        // The first reading only stores the counters and gives a load of 0, so a real figure needs
        // one more call at least 500 ms later.
        if (entry->lastIn != 0 && entry->lastOut != 0) {
            inDelta = in - entry->lastIn;  // modulo 2^32: a wrapped counter still counts
            outDelta = out - entry->lastOut;
        }
        entry->lastIn = in;
        entry->lastOut = out;
        // Both directions are added and turned into bits per second: 1,000,000 bytes in and
        // 250,000 out within 1000 ms give 10,000,000, which is 10% of a 100 Mbit/s link. A rate
        // above the link speed, possible with full duplex, is reported as 99.
        const uint64_t rate = static_cast<uint64_t>((static_cast<double>(inDelta) + outDelta) * 8 / seconds);
        const int64_t speed = entry->info.llLinkSpeed;
        const double usage = static_cast<int64_t>(rate) > speed ? 99.0 : static_cast<double>(rate) * 100.0 / speed;
        entry->info.fUsage = static_cast<float>(usage);
        if (usage >= 99.0)
            TrcLogWarn("tessel - CInfoTool::GetNetInfo() dwInterval=%u inBytesDet=%u outBytesDet=%u "
                       "totalBytesDet=%llu net_info.linkSpeed=%lld",
                       elapsed, inDelta, outDelta, static_cast<unsigned long long>(rate),
                       static_cast<long long>(speed));
    }
    return 1;
}

}  // namespace

int CInfoTool::QueryNetCommInfo(std::vector<NetCommInfo>* list) {
    if (!IsVistaOrLater()) return 0;
    TrafficTable& t = Table();
    AutoSyncLock guard(&t.lock);
    const uint32_t now = Source().tickCount();
    if (t.entries.empty() || t.refreshTick == 0 || now - t.refreshTick >= kRefreshMs) {
        t.refreshTick = now;
        std::map<std::string, TrafficEntry> fresh;
        const int bret = GetMacList(&fresh);
        SYSCHECK_ASSERT_RET(bret, kUnit, 0);
        // Known adapters keep their entry, because replacing it would lose the counters the next
        // measurement is compared with. Only new ones are added, and those no longer found are
        // erased below.
        for (auto& f : fresh)
            if (!t.entries.count(f.first)) t.entries[f.first] = f.second;
        for (auto it = t.entries.begin(); it != t.entries.end();)
            it = fresh.count(it->first) ? std::next(it) : t.entries.erase(it);
    }
    // Measures on each call, while the adapter list itself is renewed at most once a minute unless
    // the table is empty. The rows come out in MAC order.
    GetNetInfo(&t.entries);
    list->clear();
    for (const auto& e : t.entries) list->push_back(e.second.info);
    return 1;
}

void ResetNetTrafficTable() {
    TrafficTable& t = Table();
    AutoSyncLock guard(&t.lock);
    t.entries.clear();
    t.refreshTick = 0;
}
