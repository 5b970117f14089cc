#include "runtime/include/SysServices.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <iterator>

#include "platform/sys/SysInfo.h"
#include "runtime/src/store/AutoCritSec.h"
#include "runtime/src/store/ZnUtil.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// The kernel keeps 15 characters of a process's command name.
constexpr size_t kCommLength = 15;

// A process may end while its /proc entry is read: that read fails (ESRCH),
// which is no error of ours.
bool ReadFile(const std::string& path, std::string* content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    content->clear();
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) content->append(buf, static_cast<size_t>(n));
    ::close(fd);
    return n == 0;
}

bool ProcessHasName(const std::string& pidDir, const std::string& name) {
    std::string comm;
    if (ReadFile(pidDir + "/comm", &comm)) {
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        // A name shorter than the kernel keeps matches in full. A longer one
        // (or one of exactly that length, which may be cut) must also be the
        // executable's file name below.
        if (name.size() < kCommLength && comm == name) return true;
        if (name.size() >= kCommLength && comm != name.substr(0, kCommLength)) return false;
    }
    char target[4096];
    ssize_t n = ::readlink((pidDir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        std::string file = zn::FileNamePart(target);
        // A replaced executable reads "name (deleted)".
        static const std::string kDeleted = " (deleted)";
        if (file.size() > kDeleted.size() &&
            file.compare(file.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            file.resize(file.size() - kDeleted.size());
        if (file == name) return true;
    }
    // Processes of other users hide their executable link; argv[0] stands in.
    std::string cmdline;
    if (ReadFile(pidDir + "/cmdline", &cmdline) && !cmdline.empty())
        return zn::FileNamePart(std::string(cmdline.c_str())) == name;
    return false;
}

}  // namespace

int IsServiceRuning(const char* name) {
    if (!name || !*name) return 0;
    std::string wanted = name;
    static const std::string kSuffix = ".service";
    if (wanted.size() > kSuffix.size() && wanted.compare(wanted.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
        wanted.resize(wanted.size() - kSuffix.size());
    if (wanted.find('/') != std::string::npos) return 0;

    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    int running = 0;
    while (dirent* entry = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        if (ProcessHasName(std::string("/proc/") + entry->d_name, wanted)) {
            running = 1;
            break;
        }
    }
    ::closedir(proc);
    return running;
}

int IsUacEnabled() {
    return 1;
}

int GetCSNum(int* out1, int* out2, int* out3, int* out4) {
    const uint32_t start = plat::TickCount();
    if (out4) *out4 = 0;
    int threads = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks) {
        while (dirent* entry = ::readdir(tasks))
            if (std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) ++threads;
        ::closedir(tasks);
    }
    const int elapsed = static_cast<int>(plat::TickCount() - start);
    if (tasks) {
        if (out1) *out1 = 0;
        if (out2) *out2 = CCritSec::LiveCount();
        if (out3) *out3 = threads;
    }
    if (out4) *out4 = elapsed;
    return elapsed;
}

std::string GetHardwareBootTime() {
    return std::string();
}
