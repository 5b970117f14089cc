/*
 * Maps server names to files in a per-user folder, claims names with file locks and provides waits
 * that can be interrupted. StreamSocketPath and CNameLock both start from IpcFolder and turn the
 * name into a file name by escaping, or by a digest when it is too long. CStopEvent wraps an
 * eventfd that WaitFor polls beside the caller's descriptor, so setting it ends the wait in every
 * thread that watches it.
 */
#include "runtime/src/ipc/IpcEndpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace funipc {

namespace {

constexpr const char* kFolderName = "ssifun_v1.x";
constexpr const char* kLockPrefix = "ssifun_v1.x#";

// Makes the folder (mode 0700) when missing and checks that it is ours and
// closed to others.
bool EnsurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // lstat does not follow links, so a symbolic link at this path is refused even if it leads to
    // a folder of ours.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Mode 0755 leaves 055 under the mask and is tightened; 0700 leaves 0 and is kept.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

bool UsableRuntimeDir(const char* dir) {
    // A relative path would change meaning with the working directory.
    if (!dir || dir[0] != '/') return false;
    struct stat st;
    return ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// "a/b" becomes "a%2Fb" and ".x" becomes "%2Ex". '%' is itself escaped, so two names can't give
// the same result, and escaping a leading dot rules out "." and "..".
std::string EscapeName(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || (c == '.' && i > 0);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

uint64_t Fnv1a(const std::string& text, uint64_t basis) {
    uint64_t h = basis;
    for (unsigned char c : text) {
        h ^= c;
        // The product wraps modulo 2^64, as the hash intends.
        h *= 1099511628211ull;
    }
    return h;
}

// Hashing with two different bases gives 32 hex digits; with "h-" and the terminator that is 35 of
// the 40 bytes. The result depends on the name alone, so separate processes arrive at the same
// file.
std::string Digest(const std::string& name) {
    char text[40];
    std::snprintf(text, sizeof text, "h-%016llx%016llx",
                  static_cast<unsigned long long>(Fnv1a(name, 14695981039346656037ull)),
                  static_cast<unsigned long long>(Fnv1a(name, 0x6c62272e07bb0142ull)));
    return text;
}

}  // namespace

bool IsUdpName(const char* name) {
    return name && ::strncasecmp(name, "ucp:", 4) == 0;
}

bool ParseUdpPort(const char* name, uint16_t* port) {
    if (!IsUdpName(name)) return false;
    const char* start = name + 4;
    const char* hash = std::strchr(start, '#');
    // At most five digits keeps the value at 99999 or less. For "ucp:8080#x" the loop goes 8, 80,
    // 808, 8080.
    if (!hash || hash == start || hash - start > 5) return false;
    long value = 0;
    for (const char* p = start; p < hash; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    if (value <= 0 || value > 32767) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

std::string IpcFolder() {
    std::string path;
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (UsableRuntimeDir(runtimeDir)) {
        path = std::string(runtimeDir) + "/" + kFolderName;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        // The user id keeps users apart in a temporary folder they share.
        path = base + "/" + kFolderName + "-" + std::to_string(::geteuid());
    }
    return EnsurePrivateFolder(path) ? path : std::string();
}

std::string StreamSocketPath(const std::string& name) {
    const std::string folder = IpcFolder();
    if (folder.empty()) return std::string();
    std::string path = folder + "/" + EscapeName(name);
    // Equal length is too long as well, since the terminator needs a byte.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) path = folder + "/" + Digest(name);
    if (path.size() >= sizeof(sockaddr_un::sun_path)) return std::string();
    return path;
}

bool CNameLock::Acquire(const std::string& name) {
    // An object that already holds a lock returns true without looking at the name; call Release
    // before taking another.
    if (m_fd >= 0) return true;
    const std::string folder = IpcFolder();
    if (folder.empty()) return false;
    std::string file = kLockPrefix + EscapeName(name);
    // The prefix has 12 characters, so escaped names of up to 188 are used as they are. Its '#' is
    // not a character EscapeName emits, so a lock file can't share a socket's file name.
    if (file.size() > 200) file = kLockPrefix + Digest(name);
    const std::string path = folder + "/" + file;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Fails at once instead of waiting for the holder. The kernel drops the lock when the holder's
    // process ends, so a leftover file does not block the name.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void CNameLock::Release() {
    if (m_fd < 0) return;
    // The file stays: removing it would let a waiting opener lock a name
    // that a third process has already re-created.
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

CStopEvent::CStopEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CStopEvent::~CStopEvent() {
    if (m_fd >= 0) ::close(m_fd);
}

void CStopEvent::Set() {
    // Skipping a set event keeps the counter from growing with repeated calls.
    if (m_fd < 0 || IsSet()) return;
    const uint64_t one = 1;
    ssize_t n = ::write(m_fd, &one, sizeof one);
    (void)n;
}

void CStopEvent::Reset() {
    if (m_fd < 0) return;
    uint64_t value;
    // One read takes the whole counter to zero; on an event that is not set, the non-blocking read
    // returns at once.
    ssize_t n = ::read(m_fd, &value, sizeof value);
    (void)n;
}

bool CStopEvent::IsSet() const {
    if (m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

int64_t NowMs() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

WaitResult WaitFor(int fd, short events, const CStopEvent* stop, int timeoutMs) {
    // Fixed once, so interrupted polls do not extend the wait: 5000 ms interrupted after 2000
    // resumes with 3000.
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        // poll ignores negative descriptors, which covers a null stop and callers that pass fd -1
        // just to pause.
        pollfd p[2] = {{fd, events, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
        int wait = -1;
        if (deadline >= 0) {
            const int64_t left = deadline - NowMs();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int n = ::poll(p, 2, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return WaitResult::kError;
        }
        // Checked first, so a stop wins over a descriptor that is ready too.
        if (p[1].revents & POLLIN) return WaitResult::kStopped;
        // An error or hang-up counts as ready; the caller's next call on fd then reports it.
        if (p[0].revents & (events | POLLERR | POLLHUP)) return WaitResult::kReady;
        if (p[0].revents & POLLNVAL) return WaitResult::kError;
        if (n == 0) return WaitResult::kTimeout;
    }
}

}  // namespace funipc
