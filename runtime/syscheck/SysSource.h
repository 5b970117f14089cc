#pragma once

// Where the system checker reads the machine from. Every probe reads files
// below one root folder ("/" normally; a fake /proc, /sys and /etc tree in
// tests) and asks the few things that are no files (disk space, the clock,
// CPUID, the screen, the version record) through replaceable functions. The
// source is process-wide; a test installs its own with ScopedSysSource.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace syscheck {

struct DiskSpace {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
};

struct ScreenInfo {
    int width = 0;
    int height = 0;
    int depth = 0;
};

struct CpuIdRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

struct SysSource {
    std::string root = "/";
    // Space of the file system holding path (already below root); false when
    // it cannot be read within the time limit.
    std::function<bool(const std::string& path, DiskSpace* out)> diskSpace;
    // Milliseconds of a monotonic clock, wrapping at 2^32.
    std::function<uint32_t()> tickCount;
    // False when the processor has no CPUID instruction.
    std::function<bool()> hasCpuId;
    std::function<CpuIdRegs(uint32_t leaf)> cpuId;
    // The primary screen; false when no display can be reached.
    std::function<bool(ScreenInfo* out)> screen;

    // The live machine.
    static SysSource Live();
};

// The source in use (the live machine unless a test replaced it).
const SysSource& Source();

class ScopedSysSource {
public:
    explicit ScopedSysSource(SysSource source);
    ~ScopedSysSource();
    ScopedSysSource(const ScopedSysSource&) = delete;
    ScopedSysSource& operator=(const ScopedSysSource&) = delete;

private:
    SysSource m_previous;
};

// rel ("/proc/meminfo") below the source's root.
std::string RootPath(const std::string& rel);

// Whole file below the root, at most maxBytes; false when it can't be read.
bool ReadRootFile(const std::string& rel, std::string* text, size_t maxBytes = 1 << 20);
// First line of the file, without the line end and trimmed.
bool ReadRootLine(const std::string& rel, std::string* line);
// Names in a folder below the root, sorted; "." and ".." left out.
std::vector<std::string> ListRootDir(const std::string& rel);
// Target of a symbolic link below the root, as stored.
bool ReadRootLink(const std::string& rel, std::string* target);
bool RootPathExists(const std::string& rel);
// The path below the root that a link below the root points to, with "."
// and ".." worked out ("/sys/devices/..."); empty when it is no link.
std::string ResolveRootLink(const std::string& linkRel);

// Runs fn on a helper thread and waits at most ms; false (and fn's result
// dropped) when it did not return in time. For probes that can hang on a
// dead network mount or a slow bus. The helper thread owns fn and is left
// running past the limit, so fn may outlive the call: it must own whatever
// it touches (captures by value, shared_ptr), never the caller's locals.
bool RunWithTimeLimit(std::function<bool()> fn, int ms);

std::string Trim(const std::string& text);

}  // namespace syscheck
