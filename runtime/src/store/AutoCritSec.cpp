/*
 * Counts live CCritSec objects; relaxed atomics are enough because the number guards no other
 * data.
 */
#include "runtime/src/store/AutoCritSec.h"

namespace {
std::atomic<int> g_liveCritSecs{0};
}

CCritSec::CCritSec() {
    g_liveCritSecs.fetch_add(1, std::memory_order_relaxed);
}

CCritSec::~CCritSec() {
    g_liveCritSecs.fetch_sub(1, std::memory_order_relaxed);
}

int CCritSec::LiveCount() {
    return g_liveCritSecs.load(std::memory_order_relaxed);
}
