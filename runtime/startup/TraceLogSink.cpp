// Start-up object of every module that links libTessel.so: installs the trace
// log as the sink of the module's copy of the platform log when the module
// loads, so the platform layers' lines reach the trace log as they stand.

#include "platform/log/PlatformLog.h"
#include "runtime/include/TraceLog.h"

namespace {

static_assert(static_cast<int>(plat::LogLevel::kStatus) == TRC_LEVEL_STATUS &&
                  static_cast<int>(plat::LogLevel::kInfo) == TRC_LEVEL_INFO &&
                  static_cast<int>(plat::LogLevel::kWarn) == TRC_LEVEL_WARN &&
                  static_cast<int>(plat::LogLevel::kError) == TRC_LEVEL_ERROR,
              "the platform log's levels are the trace log's");

void WriteToTraceLog(plat::LogLevel level, const char* line) {
    TrcWrite(nullptr, static_cast<int>(level), line);
}

struct InstallAtLoad {
    InstallAtLoad() { plat::SetPlatformLogSink(&WriteToTraceLog); }
} g_installAtLoad;

}  // namespace
