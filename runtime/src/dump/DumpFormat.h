#pragma once

// Building blocks of the crash handler. Everything here is async-signal-safe:
// no allocation, no stdio, no locks; only system calls and the caller's buffers.

#include <cstddef>
#include <cstdint>

namespace dump {

// Longest path the writer handles.
constexpr size_t kMaxPath = 4096;

// Appends text to a fixed buffer, always zero-terminated; what does not fit is
// dropped and remembered.
class TextBuf {
public:
    TextBuf(char* buffer, size_t size);

    TextBuf& Str(const char* text);
    TextBuf& Chars(const char* text, size_t count);
    TextBuf& Char(char c);
    // Decimal, zero-padded to at least minDigits.
    TextBuf& Dec(uint64_t value, int minDigits = 1);
    TextBuf& SDec(int64_t value);
    // "0x" and digits hex digits (lower case), more when the value needs them.
    TextBuf& Hex(uint64_t value, int digits = 16);

    const char* Text() const { return m_buffer; }
    size_t Length() const { return m_length; }
    bool Overflowed() const { return m_overflow; }
    void Clear();

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
    bool m_overflow = false;
};

struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The civil time of utcMs (milliseconds since 1970 UTC) at offsetSec east of UTC.
LocalTime ToLocalTime(int64_t utcMs, long offsetSec);

// Current local time at the given offset, from CLOCK_REALTIME.
LocalTime NowLocal(long offsetSec);
// Milliseconds of CLOCK_MONOTONIC, wrapping at 2^32.
uint32_t TickCount();

// Writes the dump file name into out:
//   no tag or empty tag: "<dir>/<exe>_<pid>_<y><m><d>_@<tick>.dmp" (date unpadded)
//   tag:                 "<dir>/<exe>_<tag>_<pid>_<yyyyMMddhhmmsszzz>_@<tick>.dmp"
// False when it does not fit (out then holds what fitted).
bool BuildDumpFileName(char* out, size_t size, const char* dir, const char* exeName,
                       const char* tag, uint32_t pid, const LocalTime& time, uint32_t tick);

// True when the folder part of modulePath (before its last '/') equals folder,
// ignoring ASCII case; a trailing '/' of folder does not count.
bool SameFolder(const char* modulePath, const char* folder);

// Writes everything, retrying after signals. False on an error.
bool WriteAll(int fd, const void* data, size_t size);
bool WriteText(int fd, const TextBuf& text);

// Writes size bytes of this process's memory from address; unreadable pages
// are written as zeros, so the block keeps its length. False on a write error.
bool WriteMemory(int fd, uint64_t address, uint64_t size);

// Reads a file line by line into the caller's buffer.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}
    // The next line without its '\n' (cut to size - 1 characters); false at the end.
    bool Next(char* line, size_t size);

private:
    bool Fill();
    int m_fd;
    char m_buffer[8192];
    size_t m_pos = 0;
    size_t m_len = 0;
    bool m_end = false;
};

// One line of /proc/<pid>/maps. path points into the parsed line ("" for
// anonymous memory).
struct MapRegion {
    uint64_t start = 0;
    uint64_t end = 0;
    char perms[5] = {};
    uint64_t inode = 0;
    const char* path = "";
};

bool ParseMapsLine(const char* line, MapRegion* region);

}  // namespace dump
