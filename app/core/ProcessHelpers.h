#pragma once

// Starting, finding and ending processes, and the process-wide text table.
// Programs are started with an argument vector, never through a shell: a
// parameter text is handed over as one argument, unchanged. Any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Starts the program detached with the parameter text as its argument (none
// when empty). Fire-and-forget: nothing is reported. Runs with the caller's
// rights; there is no consent-prompt elevation on this platform.
void RunElevated(const std::wstring& program, const std::wstring& params);

// Opens the file: an executable is started with the parameter text as its
// argument, any other file goes to the desktop's opener. True when started.
bool ShellOpen(const std::wstring& program, const std::wstring& params);

// ShellOpen of the running executable.
bool RestartWithArgs(const std::wstring& params);

// Integrity levels of the original platform, mapped on user ids: 0x3000
// (high) for a process running as root, 0x2000 (medium) otherwise.
constexpr uint32_t kIntegrityMedium = 0x2000;
constexpr uint32_t kIntegrityHigh = 0x3000;

// The process's level into *rid; 0 on success, else an errno-style code.
uint32_t GetProcessIntegrityLevel(uint32_t processId, uint32_t* rid);

struct MediumProcessInfo {
    uint32_t processId = 0;
};

// Starts the program with its command line as one argument in the working
// folder (the current one when empty). 0 on success, an errno-style code on
// failure. A caller running as root gets 1 and nothing is started: there is no
// desktop user's token to start it with lowered rights.
uint32_t CreateMediumIntegrityProcess(const std::wstring& application, const std::wstring& commandLine,
                                      const std::wstring& workingFolder, MediumProcessInfo* info);

// Always true here: every version of this platform is past the old one.
bool IsVistaOrLater();

// Whether a process with that executable file name runs (ignoring case).
bool IsProcessRunning(const std::wstring& exeName);

// Ends the process at once; true when it was signalled.
bool KillProcessById(uint32_t processId);

// Ends every process with that executable file name (ignoring case); true
// when at least one matched.
bool KillProcessByName(const std::wstring& exeName);

// Process-wide table from text to text, empty at start.
class CommandTable {
public:
    static std::wstring Get(const std::wstring& key);  // empty when missing
    static void Set(const std::wstring& key, const std::wstring& value);
    static void Erase(const std::wstring& key);
    static size_t EraseCount(const std::wstring& key);  // number removed

private:
    static CommandTable& Instance();
    std::mutex m_mutex;
    std::map<std::wstring, std::wstring> m_table;
};
