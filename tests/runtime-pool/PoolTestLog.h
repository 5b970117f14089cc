#pragma once

#include <string>
#include <vector>

// Lines the allocators logged in this test process, oldest first.
std::vector<std::string> PoolLogLines();
void ClearPoolLogLines();
