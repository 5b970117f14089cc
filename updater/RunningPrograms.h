#pragma once

// The programs of the installation that run: processes of this user whose
// executable is exactly a given file of the program folder. Programs of the
// same name elsewhere, and other users' processes, are never touched. Any
// thread.

#include <cstdint>
#include <string>
#include <vector>

// Process ids of this user running exePath (UTF-8), this process left out.
std::vector<uint32_t> OwnProcessesOf(const std::string& exePath);

// Ends them; true when at least one was signalled.
bool EndOwnProcessesOf(const std::string& exePath);
