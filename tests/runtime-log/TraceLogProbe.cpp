// A process that writes trace-log lines as its command line says, then ends,
// so each test gets a fresh writer with the system.ini beside the probe.
//   write <module|-> <level> <count> <length>   lines "L<level>-<n>" padded with 'x'
//   writef <length>                              one TrcWritef line of that many 'y'
//   force <module|-> <text>                      ForceWrite at level 4
//   nolog                                        SetNoLogFile
//   threads <threads> <lines>                    lines "T<t> N<n>" from each thread
//   waitday                                      waits (at most 5 s) for the next local day
//   platlog <level> <length>                     one platform-log line "P<level>" padded with 'p'
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/PlatformLog.h"
#include "runtime/include/TraceLog.h"

namespace {

const char* ModuleArg(const char* arg) {
    return std::strcmp(arg, "-") == 0 ? nullptr : arg;
}

int LocalDay() {
    time_t now = std::time(nullptr);
    tm local;
    localtime_r(&now, &local);
    return local.tm_mday;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string cmd = argv[i];
        if (cmd == "write" && i + 4 < argc) {
            const char* module = ModuleArg(argv[i + 1]);
            int level = static_cast<int>(std::strtol(argv[i + 2], nullptr, 0));
            int count = std::atoi(argv[i + 3]);
            size_t length = static_cast<size_t>(std::atoi(argv[i + 4]));
            for (int n = 0; n < count; ++n) {
                std::string text = "L" + std::to_string(level) + "-" + std::to_string(n);
                if (text.size() < length) text.append(length - text.size(), 'x');
                if (!TrcWrite(module, level, text.c_str())) return 2;
            }
            i += 4;
        } else if (cmd == "writef" && i + 1 < argc) {
            std::string text(static_cast<size_t>(std::atoi(argv[i + 1])), 'y');
            TrcWritef(nullptr, TRC_LEVEL_INFO, "%s", text.c_str());
            i += 1;
        } else if (cmd == "text" && i + 2 < argc) {
            TrcWrite(ModuleArg(argv[i + 1]), TRC_LEVEL_INFO, argv[i + 2]);
            i += 2;
        } else if (cmd == "force" && i + 2 < argc) {
            ForceWrite(ModuleArg(argv[i + 1]), TRC_LEVEL_INFO, argv[i + 2]);
            i += 2;
        } else if (cmd == "nolog") {
            SetNoLogFile();
        } else if (cmd == "threads" && i + 2 < argc) {
            int threads = std::atoi(argv[i + 1]);
            int lines = std::atoi(argv[i + 2]);
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t) {
                workers.emplace_back([t, lines] {
                    char text[64];
                    for (int n = 0; n < lines; ++n) {
                        std::snprintf(text, sizeof text, "T%d N%d", t, n);
                        TrcWrite(nullptr, TRC_LEVEL_INFO, text);
                    }
                });
            }
            for (auto& w : workers) w.join();
            i += 2;
        } else if (cmd == "waitday") {
            int day = LocalDay();
            for (int n = 0; n < 500 && LocalDay() == day; ++n)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (cmd == "platlog" && i + 2 < argc) {
            const int level = std::atoi(argv[i + 1]);
            std::string text = "P" + std::to_string(level);
            const size_t length = static_cast<size_t>(std::atoi(argv[i + 2]));
            if (text.size() < length) text.append(length - text.size(), 'p');
            plat::PlatformLog(static_cast<plat::LogLevel>(level), "%s", text.c_str());
            i += 2;
        } else {
            std::fprintf(stderr, "bad command %s\n", argv[i]);
            return 1;
        }
    }
    return 0;  // the lines still queued are written while the library unloads
}
