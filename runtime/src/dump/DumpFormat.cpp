/*
 * Turns values into text, clock readings into civil dates, and live memory into file bytes for a
 * crash dump. Text goes through TextBuf, which keeps appending after an overflow and only
 * remembers it, so callers chain calls and check once at the end. BuildDumpFileName works this
 * way, fed by a LocalTime and a tick count. On the input side LineReader splits a descriptor into
 * lines and ParseMapsLine cuts one into a region that still points into that line, so the line
 * buffer must stay unchanged while the region is in use.
 */
#include "runtime/src/dump/DumpFormat.h"

#include <errno.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace dump {

// ---- TextBuf

TextBuf::TextBuf(char* buffer, size_t size) : m_buffer(buffer), m_size(size) {
    if (m_size) m_buffer[0] = '\0';
}

void TextBuf::Clear() {
    m_length = 0;
    m_overflow = false;
    if (m_size) m_buffer[0] = '\0';
}

// Once a piece is cut the buffer is full, so later pieces add nothing and the text stays a clean
// prefix of what was asked for.
TextBuf& TextBuf::Chars(const char* text, size_t count) {
    // With size 0 there is no room even for the terminator, so the buffer is never touched; only
    // the overflow is noted.
    if (!m_size) {
        m_overflow = m_overflow || count > 0;
        return *this;
    }
    // Cannot wrap: m_length stays at most m_size - 1, one byte being kept for the terminator.
    size_t room = m_size - 1 - m_length;
    if (count > room) {
        count = room;
        m_overflow = true;
    }
    std::memcpy(m_buffer + m_length, text, count);
    m_length += count;
    m_buffer[m_length] = '\0';
    return *this;
}

TextBuf& TextBuf::Str(const char* text) { return text ? Chars(text, std::strlen(text)) : *this; }

TextBuf& TextBuf::Char(char c) { return Chars(&c, 1); }

TextBuf& TextBuf::Dec(uint64_t value, int minDigits) {
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are reversed below. The body runs once even for 0, which
    // gives "0". Dec(7, 3) collects 7, 0, 0 and appends "007".
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && n < 24);
    while (n < minDigits && n < 24) digits[n++] = '0';
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    return Chars(text, static_cast<size_t>(n));
}

TextBuf& TextBuf::SDec(int64_t value) {
    if (value < 0) {
        Char('-');
        // Adding 1 before negating keeps the lowest int64_t in range: -2^63 becomes 2^63 - 1, and
        // the last 1 is added unsigned.
        return Dec(static_cast<uint64_t>(-(value + 1)) + 1);
    }
    return Dec(static_cast<uint64_t>(value));
}

TextBuf& TextBuf::Hex(uint64_t value, int digits) {
    static const char kHex[] = "0123456789abcdef";
    char text[18];
    int n = 0;
    do {
        text[n++] = kHex[value & 0xF];
        value >>= 4;
    } while (value && n < 16);
    while (n < digits && n < 16) text[n++] = '0';
    Chars("0x", 2);
    char out[16];
    for (int i = 0; i < n; ++i) out[i] = text[n - 1 - i];
    return Chars(out, static_cast<size_t>(n));
}

// ---- time

namespace {

// Days since 1970-01-01 to the civil date (proleptic Gregorian calendar).
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths need no leap-year case. 1970-01-01 becomes day 719468.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so negative days are
    // shifted first to round down, which keeps doe within 0..146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days so that dividing by 365 gives the year of the era. For 1970-01-01,
    // doe is 135080 and yoe is 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March = 0; five of them in a row span 153 days. Day 306 of the year
    // gives mp 10 and d 1, which is January 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // January and February (mp 10 and 11) belong to the next civil year, hence the extra 1 in the
    // year below.
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

// Rounds down where plain division rounds toward zero. One millisecond before 1970 must be day -1,
// leaving 86399999 ms (23:59:59.999), not day 0 with a negative rest.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

LocalTime ToLocalTime(int64_t utcMs, long offsetSec) {
    const int64_t ms = utcMs + static_cast<int64_t>(offsetSec) * 1000;
    const int64_t days = FloorDiv(ms, 86400000);
    int64_t rest = ms - days * 86400000;
    LocalTime t;
    CivilFromDays(days, &t.year, &t.month, &t.day);
    t.hour = static_cast<int>(rest / 3600000);
    rest %= 3600000;
    t.minute = static_cast<int>(rest / 60000);
    rest %= 60000;
    t.second = static_cast<int>(rest / 1000);
    t.millisecond = static_cast<int>(rest % 1000);
    return t;
}

// The offset is passed in because localtime and its kin may take locks and load zone data, which a
// signal handler must not do.
LocalTime NowLocal(long offsetSec) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ToLocalTime(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, offsetSec);
}

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is formed in 64 bits and then cut, so the count restarts at 0 after about 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// ---- names

bool BuildDumpFileName(char* out, size_t size, const char* dir, const char* exeName,
                       const char* tag, uint32_t pid, const LocalTime& t, uint32_t tick) {
    TextBuf name(out, size);
    name.Str(dir).Char('/').Str(exeName).Char('_');
    // With tag "t", pid 42 and 2024-03-05 07:08:09.010 this part reads "t_42_20240305070809010";
    // without a tag it reads "42_202435".
    if (tag && *tag) {
        name.Str(tag).Char('_').Dec(pid).Char('_');
        name.Dec(static_cast<uint64_t>(t.year), 2).Dec(static_cast<uint64_t>(t.month), 2);
        name.Dec(static_cast<uint64_t>(t.day), 2).Dec(static_cast<uint64_t>(t.hour), 2);
        name.Dec(static_cast<uint64_t>(t.minute), 2).Dec(static_cast<uint64_t>(t.second), 2);
        name.Dec(static_cast<uint64_t>(t.millisecond), 3);
    } else {
        name.Dec(pid).Char('_');
        name.Dec(static_cast<uint64_t>(t.year)).Dec(static_cast<uint64_t>(t.month));
        name.Dec(static_cast<uint64_t>(t.day));
    }
    name.Str("_@").Dec(tick).Str(".dmp");
    return !name.Overflowed();
}

bool SameFolder(const char* modulePath, const char* folder) {
    const char* slash = std::strrchr(modulePath, '/');
    // A bare file name has no folder part and matches nothing.
    if (!slash) return false;
    size_t moduleLen = static_cast<size_t>(slash - modulePath);
    size_t folderLen = std::strlen(folder);
    while (folderLen > 1 && folder[folderLen - 1] == '/') --folderLen;
    if (moduleLen == 0) moduleLen = 1;  // a module in "/"
    // Comparing lengths first keeps "/opt/app2/x.so" from matching the folder "/opt/app".
    if (moduleLen != folderLen) return false;
    for (size_t i = 0; i < moduleLen; ++i) {
        char a = modulePath[i], b = folder[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// ---- output

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, otherwise the loop could spin without progress.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteText(int fd, const TextBuf& text) { return WriteAll(fd, text.Text(), text.Length()); }

namespace {

// write(2) straight to the kernel: memory tools that watch the library call
// would take reading whole segments (their gaps included) for a fault.
ssize_t RawWrite(int fd, uint64_t address, uint64_t size) {
    return static_cast<ssize_t>(::syscall(SYS_write, fd, reinterpret_cast<const void*>(address),
                                          static_cast<size_t>(size)));
}

}  // namespace

// The kernel does the reading, so a bad address comes back as EFAULT instead of raising a second
// fault in the handler.
bool WriteMemory(int fd, uint64_t address, uint64_t size) {
    static const char kZeros[4096] = {};
    constexpr uint64_t kChunk = 1u << 20;
    constexpr uint64_t kPage = 4096;
    while (size > 0) {
        uint64_t chunk = size < kChunk ? size : kChunk;
        ssize_t n = RawWrite(fd, address, chunk);
        // A short write is progress: the next round starts at the first byte not yet written.
        if (n > 0) {
            address += static_cast<uint64_t>(n);
            size -= static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EFAULT) return false;
        // Some page of the chunk is unreadable: go on page by page.
        uint64_t step = kPage - address % kPage;
        // The step ends at a page boundary, so one step never mixes readable and unreadable pages.
        // From 0x1ffe it is 2 bytes, then whole chunks are tried again. It is at most kPage, which
        // kZeros must cover.
        if (step > size) step = size;
        n = RawWrite(fd, address, step);
        if (n < 0 && errno == EFAULT) {
            if (!WriteAll(fd, kZeros, step)) return false;
            n = static_cast<ssize_t>(step);
        } else if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        address += static_cast<uint64_t>(n);
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

// ---- /proc/self/maps

bool LineReader::Fill() {
    // Next calls this only once the buffer is used up, so the read has room; a zero-size read
    // would look like the end of the file. A read error also ends the input.
    if (m_end) return false;
    if (m_pos > 0) {
        std::memmove(m_buffer, m_buffer + m_pos, m_len - m_pos);
        m_len -= m_pos;
        m_pos = 0;
    }
    for (;;) {
        ssize_t n = ::read(m_fd, m_buffer + m_len, sizeof m_buffer - m_len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_end = true;
            return false;
        }
        m_len += static_cast<size_t>(n);
        return true;
    }
}

bool LineReader::Next(char* line, size_t size) {
    if (!size) return false;
    size_t used = 0;
    bool any = false;
    for (;;) {
        if (m_pos >= m_len && !Fill()) break;
        // Set before the newline search, so an empty line still counts as a line, and so does a
        // last line without '\n'.
        any = true;
        const char* start = m_buffer + m_pos;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', m_len - m_pos));
        size_t take = nl ? static_cast<size_t>(nl - start) : m_len - m_pos;
        size_t copy = take < size - 1 - used ? take : size - 1 - used;
        std::memcpy(line + used, start, copy);
        used += copy;
        // Advances by the full length, not the copied one: the tail of an overlong line is dropped
        // instead of turning up as the next line.
        m_pos += take;
        if (nl) {
            ++m_pos;
            break;
        }
    }
    line[used] = '\0';
    return any;
}

namespace {

// Stops at the first character that is not a hex digit and leaves *p there, so the caller can
// check the separator. False when there was no digit.
bool ParseHex(const char** p, uint64_t* value) {
    uint64_t v = 0;
    const char* s = *p;
    bool any = false;
    for (;; ++s) {
        char c = *s;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v * 16 + static_cast<uint64_t>(d);
        any = true;
    }
    *p = s;
    *value = v;
    return any;
}

const char* SkipField(const char* s) {
    while (*s == ' ') ++s;
    while (*s && *s != ' ') ++s;
    return s;
}

}  // namespace

// From "1000-3000 r-xp 00000000 08:02 42   /bin/a" come start 0x1000, end 0x3000, perms "r-xp",
// inode 42 and path "/bin/a". On false the region may be partly filled.
bool ParseMapsLine(const char* line, MapRegion* region) {
    const char* p = line;
    if (!ParseHex(&p, &region->start) || *p != '-') return false;
    ++p;
    if (!ParseHex(&p, &region->end) || *p != ' ') return false;
    ++p;
    for (int i = 0; i < 4; ++i) {
        if (!p[i]) return false;
        region->perms[i] = p[i];
    }
    region->perms[4] = '\0';
    p += 4;
    p = SkipField(p);  // offset
    p = SkipField(p);  // device
    while (*p == ' ') ++p;
    uint64_t inode = 0;
    while (*p >= '0' && *p <= '9') inode = inode * 10 + static_cast<uint64_t>(*p++ - '0');
    region->inode = inode;
    while (*p == ' ') ++p;
    // The path is the whole rest of the line, so spaces inside it survive.
    region->path = p;
    return true;
}

}  // namespace dump
