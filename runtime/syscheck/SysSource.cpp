/*
 * Supplies the machine probes with their data, from files below a replaceable root and from
 * replaceable functions. The file helpers go through RootPath, which asks Source() for the root on
 * each call, so a swap by ScopedSysSource shows at the next read. The live disk and screen queries
 * run through RunWithTimeLimit, since either can block. g_sourceLock is held while the shared
 * source is looked up or exchanged.
 */
#include "runtime/syscheck/SysSource.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cpuid.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <pthread.h>

#include "platform/sys/SysInfo.h"
#include "platform/xshm/DefaultScreen.h"

namespace syscheck {

namespace {

constexpr int kDiskTimeLimitMs = 2000;
constexpr int kScreenTimeLimitMs = 3000;

std::mutex g_sourceLock;
// Built from the live machine on first use. Callers hold g_sourceLock, which is not recursive, so
// nothing run under it may call Source().
SysSource& Current() {
    static SysSource source = SysSource::Live();
    return source;
}

}  // namespace

SysSource SysSource::Live() {
    SysSource s;
    s.root = "/";
    s.diskSpace = [](const std::string& path, DiskSpace* out) {
        // The helper thread may still write its result after the time limit, so it fills a shared
        // object and not the caller's out, which is set only on success.
        auto result = std::make_shared<DiskSpace>();
        const bool ok = RunWithTimeLimit(
            [path, result] {
                struct statvfs st {};
                if (::statvfs(path.c_str(), &st) != 0) return false;
                // Block counts are in units of f_frsize; the cast comes first so that the product
                // is computed in 64 bits.
                result->totalBytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
                // f_bavail leaves out the blocks reserved for privileged users, so this is the
                // space an ordinary process can use.
                result->freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
                return true;
            },
            kDiskTimeLimitMs);
        if (ok) *out = *result;
        return ok;
    };
    s.tickCount = [] { return plat::TickCount(); };
    s.hasCpuId = [] {
#if defined(__i386__) || defined(__x86_64__)
        return __get_cpuid_max(0, nullptr) != 0;
#else
        return false;
#endif
    };
    s.cpuId = [](uint32_t leaf) {
        CpuIdRegs r;
#if defined(__i386__) || defined(__x86_64__)
        // Subleaf 0 is requested, and the leaf is not compared with the processor's maximum here.
        // On other architectures the registers stay zero.
        __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
        (void)leaf;
#endif
        return r;
    };
    s.screen = [](ScreenInfo* out) {
        auto result = std::make_shared<ScreenInfo>();
        const bool ok = RunWithTimeLimit(
            [result] {
                xshm::DefaultScreenInfo info;
                if (!xshm::QueryDefaultScreen(&info)) return false;
                result->width = info.width;
                result->height = info.height;
                result->depth = info.depth;
                return true;
            },
            kScreenTimeLimitMs);
        if (ok) *out = *result;
        return ok;
    };
    return s;
}

const SysSource& Source() {
    std::lock_guard<std::mutex> guard(g_sourceLock);
    return Current();
}

// Functions the caller left empty are filled from the live machine, so a test can replace just the
// root or a single probe. Nested scopes must end in reverse order, as each one puts back the
// source it found.
ScopedSysSource::ScopedSysSource(SysSource source) {
    std::lock_guard<std::mutex> guard(g_sourceLock);
    m_previous = Current();
    SysSource live = SysSource::Live();
    if (!source.diskSpace) source.diskSpace = live.diskSpace;
    if (!source.tickCount) source.tickCount = live.tickCount;
    if (!source.hasCpuId) source.hasCpuId = live.hasCpuId;
    if (!source.cpuId) source.cpuId = live.cpuId;
    if (!source.screen) source.screen = live.screen;
    Current() = std::move(source);
}

ScopedSysSource::~ScopedSysSource() {
    std::lock_guard<std::mutex> guard(g_sourceLock);
    Current() = std::move(m_previous);
}

// Joins with exactly one slash: root "/tmp/t/" and "/proc/stat" give "/tmp/t/proc/stat", as do
// "/tmp/t" and "proc/stat" with the slash added.
std::string RootPath(const std::string& rel) {
    const std::string& root = Source().root;
    if (root.empty() || root == "/") return rel;
    if (!rel.empty() && rel.front() == '/' && root.back() == '/') return root + rel.substr(1);
    if (!rel.empty() && rel.front() != '/' && root.back() != '/') return root + "/" + rel;
    return root + rel;
}

bool ReadRootFile(const std::string& rel, std::string* text, size_t maxBytes) {
    std::ifstream in(RootPath(rel), std::ios::binary);
    if (!in) return false;
    text->clear();
    char buffer[4096];
    // A short last read sets the stream's fail state but still delivers bytes, so they are
    // appended before the state is tested. An empty file gives empty text and true.
    while (text->size() < maxBytes && in.read(buffer, sizeof buffer).gcount() > 0) {
        text->append(buffer, static_cast<size_t>(in.gcount()));
        if (!in) break;
    }
    // Whole blocks are read, so the text can overshoot: with maxBytes 5000, two reads give up to
    // 8192 bytes, which are cut to 5000.
    if (text->size() > maxBytes) text->resize(maxBytes);
    return !in.bad();
}

bool ReadRootLine(const std::string& rel, std::string* line) {
    std::string text;
    if (!ReadRootFile(rel, &text, 64 * 1024)) return false;
    const size_t end = text.find('\n');
    *line = Trim(end == std::string::npos ? text : text.substr(0, end));
    return true;
}

std::vector<std::string> ListRootDir(const std::string& rel) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives the same empty list as an empty one.
    DIR* dir = ::opendir(RootPath(rel).c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool ReadRootLink(const std::string& rel, std::string* target) {
    char buffer[4096];
    const ssize_t n = ::readlink(RootPath(rel).c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return false;
    // readlink adds no terminator, so the length comes from its result; targets beyond 4095 bytes
    // are cut.
    target->assign(buffer, static_cast<size_t>(n));
    return true;
}

bool RootPathExists(const std::string& rel) {
    struct stat st {};
    // stat follows links, so a link whose target is missing counts as not existing.
    return ::stat(RootPath(rel).c_str(), &st) == 0;
}

// Works on the text of one link only; further links along the path are not followed.
// "/sys/block/sda" pointing to "../devices/x/sda" starts with the parts sys and block, ".." drops
// block, and the result is "/sys/devices/x/sda".
std::string ResolveRootLink(const std::string& linkRel) {
    std::string target;
    if (!ReadRootLink(linkRel, &target)) return std::string();
    std::vector<std::string> parts;
    auto push = [&parts](const std::string& path) {
        size_t begin = 0;
        while (begin <= path.size()) {
            size_t end = path.find('/', begin);
            if (end == std::string::npos) end = path.size();
            const std::string piece = path.substr(begin, end - begin);
            if (piece == "..") {
                // A ".." at the top is ignored, so the result cannot climb above the root.
                if (!parts.empty()) parts.pop_back();
            } else if (!piece.empty() && piece != ".") {
                parts.push_back(piece);
            }
            begin = end + 1;
        }
    };
    // A relative target starts from the link's own folder; an absolute one replaces it.
    if (target.empty() || target[0] != '/') push(linkRel.substr(0, linkRel.rfind('/')));
    push(target);
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out;
}

bool RunWithTimeLimit(std::function<bool()> fn, int ms) {
    struct State {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool result = false;
    };
    // Shared with the helper thread, so the state survives until the later of the two lets go of
    // it.
    auto state = std::make_shared<State>();
    try {
        std::thread([state, fn = std::move(fn)] {
            pthread_setname_np(pthread_self(), "syscheck-call");
            // fn runs without the lock, otherwise the waiting caller could not get the lock back
            // when its time is up. An exception leaving fn would end the process.
            const bool result = fn();
            std::lock_guard<std::mutex> guard(state->lock);
            state->result = result;
            state->finished = true;
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> guard(state->lock);
    // The predicate covers both a spurious wakeup and a helper that finished before the wait
    // began.
    if (!state->done.wait_for(guard, std::chrono::milliseconds(ms), [&] { return state->finished; }))
        return false;
    return state->result;
}

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace syscheck
