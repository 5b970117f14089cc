#include <cstdio>
#include <cstring>
#include <string>

#include "TraceLog.h"

int main(int argc, char* argv[]) {
    // Each start is recorded in the trace log with its arguments, one line
    // each, written before the process goes on.
    ForceWrite(nullptr, TRC_LEVEL_INFO, ("update - main argc=" + std::to_string(argc)).c_str());
    for (int i = 1; i < argc; ++i)
        ForceWrite(nullptr, TRC_LEVEL_INFO, (std::string("update - main argv=") + argv[i]).c_str());
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s UAC_REGISTER_FLAG#<parameters>\n", argv[0]);
        return 2;
    }
    return std::strncmp(argv[1], "UAC_REGISTER_FLAG", 17) == 0 ? 0 : 2;
}
