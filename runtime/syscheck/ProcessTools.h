#pragma once

// Ending processes, running and removing uninstall entries, and the
// debugging-tools installation. Processes are matched by the exact file name
// of their executable; only processes of the calling user are ended, never
// the first process, the calling process or its parent. Uninstall entries
// live below "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall" of the
// machine's registry store; their commands are split by their quoting and
// started with an argument vector, never through a shell.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct UninstallEntry {
    std::string keyName;
    std::string uninstallCommand;  // empty when it cannot be read
};

// Some process of any user has this executable file name.
bool IsProcessRunning(const char* exeName);
// Ends a process of the calling user; false when there is none with that id,
// it belongs to another user or it may not be ended (MayKillProcess).
bool KillProcessById(uint32_t processId);
// Ids that are never ended from here: 0, 1 (the system's first process),
// anything beyond a process id, self (this process) and parent (its parent).
bool MayKillProcess(uint32_t processId, pid_t self, pid_t parent);
// True when at least one process of the calling user matched.
bool KillAllByName(const char* exeName);
// Tells the user first when prompt is set; always true.
bool KillByNameWithPrompt(const char* exeName, bool prompt);

// Starts the command line and waits for it, at most the time limit (the
// "ProcessTimeLimitMs" setting); a child still running then is ended with its
// process group and the result is false. False when it cannot be started.
bool RunProcessAndWait(const std::string& commandLine, uint32_t* exitCode = nullptr);
// The words of a command line: blanks separate, double quotes group.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// Milliseconds RunProcessAndWait waits; the setting or ten minutes.
uint32_t ProcessTimeLimitMs();

// Runs a program (no shell) and collects its standard output, at most
// timeLimitMs; false when it cannot start, ends unsuccessfully or overruns.
bool RunProgramOutput(const std::vector<std::string>& argv, std::string* output, int timeLimitMs);

bool UninstallByKey(const char* keyName, bool run);
int EnumUninstall(const char* text, std::vector<UninstallEntry>* list);
// The program and its first argument both name existing files or folders.
bool UninstallerFilesExist(const std::string& command);
// Runs or deletes the entry that each ";"-separated name is part of. A name
// shorter than kMinLikeNameChars characters, or part of more than one entry,
// refuses the whole call before anything runs: false, with the names refused
// and the entries they match in refusal (and the trace log).
constexpr size_t kMinLikeNameChars = 3;
bool UninstallByLikeName(const char* names, std::string* refusal = nullptr);
// No installer service and no post-mortem debugger keys exist here: false,
// and nothing is changed.
bool InstallWindbg(const char* packagePath);

// Where the shown texts go when no information box can be shown.
using InfoBoxHandler = void (*)(const std::string& text, const std::string& caption);
InfoBoxHandler SetInfoBoxHandler(InfoBoxHandler handler);
