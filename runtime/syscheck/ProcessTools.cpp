/*
 * Finds, ends and starts processes, and removes programs registered under the Uninstall key. Name
 * lookups filter a fresh snapshot of the live /proc, and kills by name pass through
 * KillProcessById, which checks the process again before sending the signal. UninstallByLikeName
 * picks entries with EnumUninstall, checks their files and hands each to UninstallByKey, which
 * either runs the command through RunProcessAndWait or just deletes the entry. The info box
 * handler is the one piece of state shared between calls.
 */
#include "runtime/syscheck/ProcessTools.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/registry/Registry.h"
#include "runtime/syscheck/StringTable.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SystemInfo.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/TextUtil.h"

extern char** environ;

namespace {

const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kSettingsKey[] = "SOFTWARE\\Zentro\\Tessel\\SysChecker";
const uint32_t kDefaultTimeLimitMs = 10 * 60 * 1000;

// Null means that no handler is set, and ShowInfoBox then writes to the log. It is read and
// written without a lock, so set it before other threads use these functions.
InfoBoxHandler g_infoBox = nullptr;

// A snapshot: the process may have ended by the time the entry is used.
struct ProcessEntry {
    pid_t pid = 0;
    uid_t uid = 0;
    std::string exeName;
};

std::string ExeNameOf(const std::string& procDir) {
    char target[4096];
    const ssize_t n = ::readlink((procDir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        // readlink adds no closing null, so the length has to come from its result.
        std::string path(target, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        return GetFileNamePart(path);
    }
    // Another user's process: the first word of its command line.
    std::string cmdline;
    if (FILE* f = std::fopen((procDir + "/cmdline").c_str(), "rb")) {
        char buffer[4096];
        const size_t got = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        // Arguments in cmdline are separated by null bytes, so reading the buffer as a C string
        // stops after the first one. The read leaves one byte free for this null, which covers a
        // first argument that fills the buffer.
        buffer[got] = 0;
        cmdline = buffer;
    }
    return GetFileNamePart(cmdline);
}

std::vector<ProcessEntry> Processes() {
    std::vector<ProcessEntry> list;
    DIR* dir = ::opendir("/proc");
    if (!dir) return list;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps the numeric folders: "self" parses as 0, and a name with anything after the digits
        // leaves *end set.
        if (pid <= 0 || *end) continue;
        const std::string procDir = std::string("/proc/") + entry->d_name;
        struct stat st {};
        // A process can end between readdir and stat; it is then left out. The folder's owner
        // serves as the user of the process.
        if (::stat(procDir.c_str(), &st) != 0) continue;
        ProcessEntry p;
        p.pid = static_cast<pid_t>(pid);
        p.uid = st.st_uid;
        p.exeName = ExeNameOf(procDir);
        list.push_back(p);
    }
    ::closedir(dir);
    return list;
}

bool SameNameIgnoringCase(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

void ShowInfoBox(const std::string& text, const std::string& caption) {
    if (g_infoBox) {
        g_infoBox(text, caption);
        return;
    }
    TrcLogWarn("tessel - %s() %s: %s", LOG_FN, caption.c_str(), text.c_str());
}

uint32_t NowMs() {
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Wraps to 0 after 2^32 ms, about 49.7 days. Callers subtract unsigned values, so the
    // difference survives one wrap: begin 4294967290 and now 10 give 16.
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

plat::RegResult OpenUninstallKey(plat::RegKey* key) {
    return plat::RegKey::Open(plat::RegRoot::kLocalMachine, kUninstallKey, key);
}

// A name of one sub-key of the Uninstall key, nothing below or beside it.
bool IsPlainKeyName(const char* name) {
    return name && *name && !std::strchr(name, '\\') && !std::strchr(name, '/');
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Returns the handler it replaces, so a caller can put that one back later.
InfoBoxHandler SetInfoBoxHandler(InfoBoxHandler handler) {
    InfoBoxHandler previous = g_infoBox;
    g_infoBox = handler;
    return previous;
}

bool IsProcessRunning(const char* exeName) {
    if (!exeName || !*exeName) return false;
    for (const ProcessEntry& p : Processes())
        if (p.exeName == exeName) return true;
    return false;
}

bool MayKillProcess(uint32_t processId, pid_t self, pid_t parent) {
    // kill() gives special meaning to some values: 0 is the caller's own group and negative
    // numbers are groups or, for -1, every process it may signal. Values above INT32_MAX would
    // turn negative in the cast, so 4294967295 would become -1. Process 1 is init.
    if (processId <= 1 || processId > static_cast<uint32_t>(INT32_MAX)) return false;
    const pid_t pid = static_cast<pid_t>(processId);
    return pid != self && pid != parent;
}

bool KillProcessById(uint32_t processId) {
    if (!MayKillProcess(processId, ::getpid(), ::getppid())) return false;
    const pid_t pid = static_cast<pid_t>(processId);
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return false;
    // Only processes of the same effective user are ended, and this holds even when running as
    // root.
    if (st.st_uid != ::geteuid()) return false;
    return ::kill(pid, SIGKILL) == 0;
}

bool KillAllByName(const char* exeName) {
    if (!exeName || !*exeName) return false;
    bool matched = false;
    const uid_t self = ::geteuid();
    for (const ProcessEntry& p : Processes()) {
        // The own process is left out here; the parent is refused later, in KillProcessById. As
        // matched is set before the kill, true means that a process was found, not that it ended.
        if (p.uid != self || p.pid == ::getpid() || p.exeName != exeName) continue;
        matched = true;
        KillProcessById(static_cast<uint32_t>(p.pid));
    }
    return matched;
}

// The result is true on every path, so it doesn't tell whether something was running or was ended.
// With prompt set, the box only informs: ShowInfoBox returns no answer and the kill follows.
bool KillByNameWithPrompt(const char* exeName, bool prompt) {
    if (!exeName || !*exeName) return true;
    // The name is compared without regard to case, but the running check and the kill use the
    // fixed spelling, since both are case-sensitive. If that spelling isn't running, the last
    // branch tries the name exactly as given.
    if (SameNameIgnoringCase(exeName, "IEXPLORE.EXE") && IsProcessRunning("IEXPLORE.EXE")) {
        if (prompt) ShowInfoBox(LoadResString(185), LoadResString(186));
        KillAllByName("IEXPLORE.EXE");
    } else if (SameNameIgnoringCase(exeName, "Convene.exe") && IsProcessRunning("Convene.exe")) {
        if (prompt) ShowInfoBox(LoadResString(187), LoadResString(186));
        KillAllByName("Convene.exe");
    } else {
        if (!IsProcessRunning(exeName)) return true;
        if (prompt) ShowInfoBox(ResText(188, exeName), LoadResString(186));
        KillAllByName(exeName);
    }
    return true;
}

uint32_t ProcessTimeLimitMs() {
    plat::RegKey key;
    uint32_t ms = 0;
    // A missing key, a missing value and a value of 0 all lead to the default of 600000 ms, ten
    // minutes.
    if (plat::RegKey::Open(plat::RegRoot::kLocalMachine, kSettingsKey, &key) == plat::RegResult::kOk &&
        key.GetDword("ProcessTimeLimitMs", &ms) == plat::RegResult::kOk && ms > 0)
        return ms;
    return kDefaultTimeLimitMs;
}

// Splits at blanks and tabs outside double quotes and drops the quotes themselves: "/opt/My
// App/un" -q gives /opt/My App/un and -q. There are no escapes, and a quote left open runs to the
// end of the text.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    // inWord is kept apart from the word's text so that a pair of quotes with nothing between them
    // still counts as an empty word.
    bool inWord = false, quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

bool RunProcessAndWait(const std::string& commandLine, uint32_t* exitCode) {
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty()) return false;
    std::vector<char*> argv;
    // The pointers lead into words, which must stay unchanged until the spawn is done.
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child leads a new process group whose id is its own pid. That is what lets the kill of
    // -pid below reach the processes it started as well.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    // The program is searched for in PATH and started without a shell, so wildcards, variables and
    // redirections in the command line are passed on as plain text.
    const int rc = ::posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;

    const uint32_t limit = ProcessTimeLimitMs();
    const uint32_t begin = NowMs();
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // An interrupted wait is tried again; on other errors there is no status to collect, so
        // the call fails.
        if (done < 0 && errno != EINTR) return false;
        if (NowMs() - begin >= limit) {
            TrcLogWarn("tessel - %s() %s still runs after %u ms; ended", LOG_FN, argv[0], limit);
            ::kill(-pid, SIGKILL);
            // After the kill the child is still waited for, because otherwise it would remain as a
            // zombie.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        const timespec pause {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    // A program that could not be executed ends with 127 before it ran.
    if (exitCode) *exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 1;
    return true;
}

bool RunProgramOutput(const std::vector<std::string>& args, std::string* output, int timeLimitMs) {
    output->clear();
    if (args.empty()) return false;
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child. The copy that dup2 puts on
    // its standard output doesn't carry the flag and stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    for (const std::string& w : args) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    const uint32_t begin = NowMs();
    bool open = true, overrun = false;
    int status = 0;
    bool exited = false;
    // Both conditions are needed: a child can close its output and keep running, or exit while a
    // process it started still holds the pipe.
    while (open || !exited) {
        if (open) {
            char buffer[4096];
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) {
                // Past 1 MiB the data is still read but dropped, so the child doesn't block on a
                // full pipe. The last block can take the text up to 4095 bytes over the limit.
                if (output->size() < (1u << 20)) output->append(buffer, static_cast<size_t>(n));
                continue;
            }
            // End of file arrives only when all write ends are closed, which is why this process
            // closes its own copy right after the spawn. A negative result leaves the pipe open
            // for another try.
            if (n == 0) open = false;
        }
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (NowMs() - begin >= static_cast<uint32_t>(timeLimitMs)) {
            overrun = true;
            break;
        }
        if (open || !exited) {
            const timespec pause {0, 5 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    ::close(pipeFds[0]);
    if (overrun) {
        ::kill(-pid, SIGKILL);
        // Waiting again for a child that has already been collected would fail, hence the check.
        // Output read before the limit stays in *output.
        if (!exited)
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool UninstallByKey(const char* keyName, bool run) {
    if (!IsPlainKeyName(keyName)) return false;
    plat::RegKey uninstall;
    if (OpenUninstallKey(&uninstall) != plat::RegResult::kOk) return false;
    // Without run the program itself isn't touched; only its entry is deleted. With run the entry
    // is left to the uninstaller.
    if (!run) return uninstall.DeleteSubKey(keyName) == plat::RegResult::kOk;
    plat::RegKey key;
    std::string command;
    if (uninstall.OpenSubKey(keyName, &key) != plat::RegResult::kOk ||
        key.GetString("UninstallString", &command) != plat::RegResult::kOk)
        return false;
    // The same cut as in EnumUninstall, so the command run here matches the one whose files were
    // checked there.
    if (command.size() > 1024) command.resize(1024);
    command = syscheck::Trim(command);
    if (command.empty()) return false;
    // True means the uninstaller ran to its end within the time limit; its exit code isn't asked
    // for.
    return RunProcessAndWait(command);
}

int EnumUninstall(const char* text, std::vector<UninstallEntry>* list) {
    if (!text || !list) return 0;
    list->clear();
    plat::RegKey uninstall;
    if (OpenUninstallKey(&uninstall) != plat::RegResult::kOk) return 0;
    std::vector<std::string> names;
    if (uninstall.EnumSubKeys(&names) != plat::RegResult::kOk) return 0;
    for (const std::string& name : names) {
        // A case-sensitive match on part of the key name. An empty text is found in each name and
        // so selects every entry of up to 255 bytes.
        if (name.size() > 255 || name.find(text) == std::string::npos) continue;
        UninstallEntry entry;
        entry.keyName = name;
        plat::RegKey key;
        if (uninstall.OpenSubKey(name, &key) == plat::RegResult::kOk) {
            key.GetString("UninstallString", &entry.uninstallCommand);
            if (entry.uninstallCommand.size() > 1024) entry.uninstallCommand.resize(1024);
        }
        // An entry whose key or command can't be read is still listed, with an empty command.
        list->push_back(entry);
    }
    return static_cast<int>(list->size());
}

bool UninstallerFilesExist(const std::string& command) {
    const std::vector<std::string> words = SplitCommandLine(command);
    // Needs a program and a first argument that both exist as paths. A command of one word gives
    // false, and a bare program name isn't looked up in PATH. UninstallByLikeName then only
    // deletes the entry.
    return words.size() >= 2 && PathExists(words[0]) && PathExists(words[1]);
}

// Characters of a UTF-8 text: the bytes that start one.
static size_t CountCharacters(const std::string& utf8) {
    size_t count = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++count;
    return count;
}

bool UninstallByLikeName(const char* names, std::string* refusal) {
    if (refusal) refusal->clear();
    if (!names) return false;
    std::vector<std::string> pieces;
    if (*names) SplitString(names, ";", &pieces);
    // Every name is checked before anything runs: one refused name refuses
    // the whole call.
    std::vector<UninstallEntry> chosen;
    std::string refused;
    for (const std::string& name : pieces) {
        if (name.empty()) continue;
        // Names match any part of a key name, so a very short one could hit a program that wasn't
        // meant.
        if (CountCharacters(name) < kMinLikeNameChars) {
            refused += (refused.empty() ? "" : "; ") + ("\"" + name + "\" is shorter than " +
                                                        std::to_string(kMinLikeNameChars) + " characters");
            continue;
        }
        std::vector<UninstallEntry> entries;
        EnumUninstall(name.c_str(), &entries);
        // More than one match is ambiguous and refused. No match isn't a refusal: the name simply
        // adds nothing.
        if (entries.size() > 1) {
            std::string matched;
            for (const UninstallEntry& entry : entries)
                matched += (matched.empty() ? "\"" : ", \"") + entry.keyName + "\"";
            refused += (refused.empty() ? "" : "; ") + ("\"" + name + "\" matches " + matched);
            continue;
        }
        for (const UninstallEntry& entry : entries) {
            // Two names can lead to the same key; without this check its uninstaller would run
            // twice.
            const bool again = std::any_of(chosen.begin(), chosen.end(),
                                           [&entry](const UninstallEntry& c) { return c.keyName == entry.keyName; });
            if (!again) chosen.push_back(entry);
        }
    }
    if (!refused.empty()) {
        TrcLogWarn("tessel - %s() refused, nothing run: %s", LOG_FN, refused.c_str());
        if (refusal) *refusal = refused;
        return false;
    }
    // The results are not collected, so true means that no name was refused, not that every
    // program is gone.
    for (const UninstallEntry& entry : chosen)
        UninstallByKey(entry.keyName.c_str(), UninstallerFilesExist(entry.uninstallCommand));
    return true;
}

// Installs nothing: a given path is only logged, and every call returns false.
bool InstallWindbg(const char* packagePath) {
    if (!packagePath || !*packagePath) return false;
    TrcLogWarn("tessel - %s() %s: no installer service and no post-mortem debugger here", LOG_FN, packagePath);
    return false;
}
