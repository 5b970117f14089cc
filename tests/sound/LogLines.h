#pragma once

// Reads back what this test process wrote to its trace log (the files beside
// the executable), so log texts and levels can be checked.

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TraceLines.h"

namespace soundtest {

inline std::vector<std::string> LoggedLines() { return testsupport::TraceLines("lumo - sound test flush"); }

// Level tag ("INF", "WAR", "ERR") and text of every line holding marker.
inline std::vector<std::pair<std::string, std::string>> FindLines(const std::string& marker) {
    return testsupport::FindTraceLines(marker, "lumo - sound test flush");
}

}  // namespace soundtest
