#pragma once

// Process facts read from /proc and process termination. Any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace nbase {

struct ProcessEntry {
    uint32_t pid = 0;
    std::string exeName;  // file name of the executable (UTF-8), or the kernel's short name
};

// Full path of the process's executable (UTF-8), without the " (deleted)"
// mark of a replaced file; empty when it cannot be read (another user's).
std::string ProcessExePath(uint32_t pid);

// Every process visible in /proc.
std::vector<ProcessEntry> ListProcesses();

// Ends the process at once (SIGKILL). False, with an errno value in *error,
// when there is no such process or it may not be signalled.
bool KillProcess(uint32_t pid, int* error = nullptr);

// Effective user id of the process; false when the process is unknown.
bool ProcessEffectiveUid(uint32_t pid, uint32_t* uid);

}  // namespace nbase
