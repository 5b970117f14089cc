#pragma once

// The checker's log lines as the tests see them: "<level> <text>".

#include <string>
#include <vector>

std::vector<std::string> SysLogLines();
void ClearSysLogLines();
// True when a line holds every one of the given pieces.
bool SysLogHas(const std::vector<std::string>& pieces);
