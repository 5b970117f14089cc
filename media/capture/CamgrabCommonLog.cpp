#include "common/CommonLog.h"
#include "runtime/include/TraceLog.h"

namespace {

// Camgrab's copy of the shared building blocks logs into the trace log.
void ToTraceLog(int level, const char* text) {
    TrcWrite(nullptr, level, text);
}

struct RouteCommonLog {
    RouteCommonLog() { common_log::SetSink(&ToTraceLog); }
} g_routeCommonLog;

}  // namespace
