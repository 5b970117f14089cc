/*
 * Helpers for files, text, host names, network adapters, processes and clocks, which report
 * failure through their return values. The adapter and process look-ups read the small text files
 * of /sys and /proc through ReadFirstLine. The host look-ups share ResolveIpv4, whose addresses
 * stay in network byte order until IpToText needs them turned. The one state kept between calls is
 * the cached module folder.
 */
#include "runtime/src/store/ZnUtil.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "platform/folders/KnownFolders.h"
#include "platform/guid/Guid.h"
#include "platform/sys/SysInfo.h"
#include "runtime/src/store/WinFile.h"

namespace zn {

namespace {

// Longest host name the look-ups accept.
constexpr size_t kMaxHostName = 259;

// True means only that the file could be opened; an empty file gives true and an empty line, so
// callers check the content themselves.
bool ReadFirstLine(const std::string& path, std::string* line) {
    std::ifstream in(path);
    if (!in) return false;
    std::getline(in, *line);
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool ResolveIpv4(const char* host, std::vector<uint32_t>* addresses) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Without a socket type the resolver may list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        uint32_t net = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        // Repeats are dropped while the resolver's order is kept, since GetHostAddr takes the
        // first address and GetHostIp ends on the last.
        if (std::find(addresses->begin(), addresses->end(), net) == addresses->end())
            addresses->push_back(net);
    }
    ::freeaddrinfo(list);
    return !addresses->empty();
}

}  // namespace

bool FileExists(const std::string& path) {
    return plat::FileExists(path);
}

bool DirExists(const std::string& path) {
    return plat::DirExists(path);
}

uint64_t GetFileSize64(const std::string& path) {
    CWinFile file(path, kOpenExisting, true);
    return file.IsOpen() ? file.Size() : 0;
}

char* CopyString(char* dst, const char* src, size_t size) {
    if (!dst || !src) return nullptr;
    if (size == 0) return dst;
    size_t n = 0;
    // One byte stays reserved for the zero: with size 4, "abcdef" is stored as "abc" and dst + 3
    // is returned.
    while (n + 1 < size && src[n]) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
    return dst + n;
}

void ToLower(char* text) {
    // The cast to unsigned char matters: a negative char is outside the range tolower accepts. The
    // same holds for toupper and isspace below.
    for (; text && *text; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

void ToUpper(char* text) {
    for (; text && *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

void Trim(char* text) {
    if (!text) return;
    std::string s(text);
    Trim(s);
    // Trimming never lengthens the text, so the result and its zero fit where the old text stood.
    std::memcpy(text, s.c_str(), s.size() + 1);
}

void ToLower(std::string& text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void ToUpper(std::string& text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void Trim(std::string& text) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    // Bounded by end, so a text of blanks only ends as begin = end = 0 and becomes empty.
    size_t begin = 0;
    while (begin < end && blank(text[begin])) ++begin;
    text = text.substr(begin, end - begin);
}

std::string FileNamePart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionPart(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return std::string();
    // A dot in a folder name doesn't count: "/a.d/file" gives an empty text, while "x.tar.gz"
    // gives ".gz".
    if (path.find('/', dot) != std::string::npos) return std::string();
    return path.substr(dot);
}

const std::string& GetModuleDir() {
    // Never destroyed: late static destructors may still ask.
    static const std::string* const dir = new std::string(plat::ExeDir());
    return *dir;
}

bool GetHostIp(const char* host, char* buffer, size_t size) {
    if (!host || !buffer || size == 0 || std::strlen(host) > kMaxHostName) return false;
    std::vector<uint32_t> addresses;
    if (!ResolveIpv4(host, &addresses)) return false;
    // ntohl is needed because IpToText expects host byte order.
    for (uint32_t net : addresses) CopyString(buffer, IpToText(ntohl(net)).c_str(), size);
    return true;
}

uint32_t GetHostAddr(const char* host) {
    char own[kMaxHostName + 1];
    if (!host || !*host) {
        if (::gethostname(own, sizeof own) != 0) return 0xFFFFFFFFu;
        // A name that was cut to fit may come back without its zero.
        own[sizeof own - 1] = '\0';
        host = own;
    }
    if (std::strlen(host) > kMaxHostName) return 0xFFFFFFFFu;
    std::vector<uint32_t> addresses;
    if (!ResolveIpv4(host, &addresses)) return 0xFFFFFFFFu;
    // There is at least one entry, as ResolveIpv4 gives false for an empty list. The value is in
    // network order, so it needs ntohl before IpToText.
    return addresses.front();
}

std::string IpToText(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

char* NewGuidText(char* buffer) {
    if (!buffer) return nullptr;
    std::string text = plat::NewGuidHexLower();
    // The copy below takes exactly 33 bytes, so a text of another length, such as an empty one
    // after a failure, must stop here.
    if (text.size() != 32) return nullptr;
    std::memcpy(buffer, text.c_str(), 33);
    return buffer;
}

void BytesToHex(const uint8_t* bytes, char* buffer) {
    // Each call also writes a zero, which the next pair overwrites; the last one lands in
    // buffer[32].
    for (int i = 0; i < 16; ++i) std::snprintf(buffer + 2 * i, 3, "%02x", bytes[i]);
}

int HexToBytes(const char* text, uint8_t* bytes) {
    size_t length = std::strlen(text);
    if (length < 32) return static_cast<int>(length);
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    return 16;
}

int SplitToShorts(char separator, const char* text, uint16_t* values, int count) {
    if (!text || !values || count <= 0) return 0;
    // Pieces are gathered here first so that values stays untouched when there are too many. With
    // ',' and count 2, "1,,2" stores 1 and 2, while "1,2,3" gives 0.
    std::vector<uint16_t> pieces;
    const char* p = text;
    while (true) {
        const char* end = std::strchr(p, separator);
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n > 0) {
            if (static_cast<int>(pieces.size()) == count) return 0;
            // Only the low 16 bits are kept, so "65537" is stored as 1; a piece that doesn't start
            // with a number gives 0.
            pieces.push_back(static_cast<uint16_t>(std::atoi(std::string(p, n).c_str())));
        }
        if (!end) break;
        p = end + 1;
    }
    std::copy(pieces.begin(), pieces.end(), values);
    return static_cast<int>(pieces.size());
}

bool GetMacAddressAt(const std::string& netRoot, char* buffer, size_t size, uint32_t context) {
    // 18 bytes hold six pairs of digits, five colons and the zero.
    if (!buffer || size < 18) return false;
    DIR* dir = ::opendir(netRoot.c_str());
    if (!dir) return false;
    std::vector<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || !IsPhysicalNetAdapterAt(netRoot, name.c_str())) continue;
        std::string line;
        if (context != 0) {
            if (!ReadFirstLine(netRoot + "/" + name + "/ifindex", &line) ||
                std::strtoul(line.c_str(), nullptr, 10) != context)
                continue;
        }
        unsigned b[6];
        // An adapter whose address can't be read as six hex fields is passed over, not treated as
        // a failure of the whole search.
        if (!ReadFirstLine(netRoot + "/" + name + "/address", &line) ||
            std::sscanf(line.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
            continue;
        char text[18];
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0] & 0xFF, b[1] & 0xFF,
                      b[2] & 0xFF, b[3] & 0xFF, b[4] & 0xFF, b[5] & 0xFF);
        found.push_back(text);
    }
    ::closedir(dir);
    if (found.empty()) return false;
    // Folder entries come in no fixed order; sorting gives the same address on each call while the
    // adapters stay the same.
    std::sort(found.begin(), found.end());
    CopyString(buffer, found.front().c_str(), size);
    return true;
}

bool GetMacAddress(char* buffer, size_t size, uint32_t context) {
    return GetMacAddressAt("/sys/class/net", buffer, size, context);
}

bool GetParentProcessName(uint32_t processId, std::string* name) {
    if (!name) return false;
    name->clear();
    std::string stat;
    if (!ReadFirstLine("/proc/" + std::to_string(processId) + "/stat", &stat)) return false;
    // The command name in parentheses may hold blanks and ')'; fields go on after the last ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    char state = 0;
    unsigned parent = 0;
    // For "42 (a) b) S 7" the scan starts behind the second ')' and reads state 'S' and parent 7.
    // Parent 0 means there is no parent process to name.
    if (std::sscanf(stat.c_str() + close + 1, " %c %u", &state, &parent) != 2 || parent == 0)
        return false;
    std::string base = "/proc/" + std::to_string(parent);
    char target[4096];
    ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        // readlink adds no zero itself, which is why one byte of target was held back.
        target[n] = '\0';
        *name = FileNamePart(target);
        return true;
    }
    std::string comm;
    // The executable link may be unreadable, as for another user's process; the command name
    // stands in, though the kernel cuts it to 15 characters.
    if (!ReadFirstLine(base + "/comm", &comm) || comm.empty()) return false;
    *name = comm;
    return true;
}

double PerfFrequency() {
    // PerfCounter counts nanoseconds, so a difference of two counts divided by this gives seconds;
    // change both together.
    return 1e9;
}

double PerfCounter() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // A double holds whole nanoseconds exactly up to 2^53, about 104 days on this clock; beyond
    // that the count is rounded.
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

uint32_t TickCount() {
    return plat::TickCount();
}

}  // namespace zn

bool IsPhysicalNetAdapterAt(const std::string& netRoot, const char* name) {
    // Only a plain entry name may pass, so that the path built below stays directly under netRoot.
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return false;
    struct stat st;
    return ::stat((netRoot + "/" + name + "/device").c_str(), &st) == 0;
}

bool IsPhysicalNetAdapter(const char* name) {
    return IsPhysicalNetAdapterAt("/sys/class/net", name);
}
