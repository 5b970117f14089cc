/*
 * Reads process facts from the files and links under /proc and ends processes with SIGKILL.
 * ListProcesses walks the numeric directory names and finds a name for each, from the exe link
 * when that is readable and from comm otherwise. Nothing is cached, and a process may exit between
 * two reads, so a failed read gives an empty or false result.
 */
#include "platform/nbase/ProcessUtil.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace nbase {
namespace {

bool ParsePid(const char* name, uint32_t* pid) {
    if (!name || !*name) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(name, &end, 10);
    // The number must reach the end of the name: "self" stops at 's' and "12a" at 'a', so neither
    // is a pid.
    if (*end != '\0' || value == 0 || value > 0xFFFFFFFFul) return false;
    *pid = static_cast<uint32_t>(value);
    return true;
}

std::string ExeNameOf(uint32_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string path = ProcessExePath(pid);
    if (!path.empty()) {
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    // Other users' processes: the kernel's short name (at most 15 bytes).
    std::ifstream comm(base + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

std::string ProcessExePath(uint32_t pid) {
    char target[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) return std::string();
    std::string path(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
    }
    return path;
}

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> out;
    DIR* dir = opendir("/proc");
    if (!dir) return out;
    while (dirent* entry = readdir(dir)) {
        uint32_t pid = 0;
        if (!ParsePid(entry->d_name, &pid)) continue;
        ProcessEntry process;
        process.pid = pid;
        process.exeName = ExeNameOf(pid);
        // The name is empty when the process ended after readdir returned its entry.
        if (!process.exeName.empty()) out.push_back(process);
    }
    closedir(dir);
    return out;
}

bool KillProcess(uint32_t pid, int* error) {
    // kill reads 0 and negative ids as groups of processes: 0xFFFFFFFF would turn into -1, which
    // signals all processes the caller may signal.
    if (pid == 0 || pid > 0x7FFFFFFFu) {
        if (error) *error = ESRCH;
        return false;
    }
    const bool ok = kill(static_cast<pid_t>(pid), SIGKILL) == 0;
    if (error) *error = ok ? 0 : errno;
    return ok;
}

bool ProcessEffectiveUid(uint32_t pid, uint32_t* uid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 4, "Uid:") != 0) continue;
        std::istringstream fields(line.substr(4));
        unsigned long real = 0, effective = 0;
        // The real id comes first and the effective one second: "Uid: 1000 0 0 0" gives 0.
        if (!(fields >> real >> effective)) return false;
        *uid = static_cast<uint32_t>(effective);
        return true;
    }
    return false;
}

}  // namespace nbase
