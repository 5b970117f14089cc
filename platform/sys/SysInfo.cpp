/*
 * Reads facts about the running Linux process: executable path, monotonic clock, identifiers and
 * the user behind a local socket. The path functions slice one string, read on first use and kept,
 * so folder and file name agree with each other. Clock values and socket credentials are read
 * afresh on each call.
 */
#include "platform/sys/SysInfo.h"

#include <limits.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace plat {

namespace {

std::string ReadExePath() {
    char buf[PATH_MAX + 1];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) {
        return std::string();
    }
    return std::string(buf, static_cast<size_t>(n));
}

uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

const std::string& ExePath() {
    // Never destroyed: late log lines at process exit still need it.
    static const std::string* path = new std::string(ReadExePath());
    return *path;
}

std::string ExeDir() {
    const std::string& path = ExePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    // "/opt/app/run" gives "/opt/app"; "/run" has its slash at 0, where cutting would leave
    // nothing, so "/" is returned.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string ExeDirSlash() {
    const std::string& path = ExePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return path.substr(0, slash + 1);
}

std::string ExeFileName() {
    const std::string& path = ExePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint32_t TickCount() { return static_cast<uint32_t>(MonotonicMs()); }

uint64_t TickCount64() { return MonotonicMs(); }

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t ThreadId() {
    // Cached per thread; a forked child re-reads it since the cache is keyed by pid.
    thread_local pid_t cachedPid = 0;
    thread_local uint32_t cachedTid = 0;
    pid_t pid = getpid();
    // No process has pid 0, so a thread's first call misses the cache and asks the kernel.
    if (cachedPid != pid) {
        cachedTid = static_cast<uint32_t>(syscall(SYS_gettid));
        cachedPid = pid;
    }
    return cachedTid;
}

bool SocketPeerIsSameUser(int fd) {
    struct ucred cred = {};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
    return cred.uid == ::geteuid();
}

}  // namespace plat
