#pragma once

// Routes libavformat's and libavcodec's messages (av_log) to the trace log
// instead of stderr: errors and worse at error level, warnings at warning
// level, information at info level; more verbose ones are dropped.
// Process-wide and idempotent; any thread. Called again whenever the clip
// editor opens a source, since another user of the libraries may have set a
// callback of its own meanwhile.
void RouteAvLogToTrace();
