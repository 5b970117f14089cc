/*
 * Installs a log callback for libav that formats each message into one line and passes it to the
 * log function matching its level.
 */
#include "app/clip/AvTraceLog.h"

#include <cstdarg>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "app/core/Log.h"

namespace {

void AvLogToTrace(void* avcl, int level, const char* format, va_list args) {
    // Lower numbers are more severe. The library's own level can narrow this filter but not widen
    // it past AV_LOG_INFO.
    if (level > AV_LOG_INFO || level > av_log_get_level()) return;
    // A message may come in pieces; each piece becomes its own line.
    thread_local int printPrefix = 1;
    char line[1024];
    if (av_log_format_line2(avcl, level, format, args, line, sizeof(line), &printPrefix) < 0) return;
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    if (n == 0) return;
    if (level <= AV_LOG_ERROR)
        LogError("lumo - libav: %s", line);
    else if (level <= AV_LOG_WARNING)
        LogWarn("lumo - libav: %s", line);
    else
        LogInfo("lumo - libav: %s", line);
}

}  // namespace

void RouteAvLogToTrace() { av_log_set_callback(AvLogToTrace); }
