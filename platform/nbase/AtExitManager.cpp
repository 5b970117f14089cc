/*
 * Keeps the live managers as a linked stack whose top one receives registrations; each drains its
 * own callbacks newest first, with no lock held while a callback runs.
 */
#include "platform/nbase/AtExitManager.h"

#include <utility>

namespace nbase {
namespace {

std::mutex g_topMutex;
AtExitManager* g_top = nullptr;  // guarded by g_topMutex

}  // namespace

AtExitManager::AtExitManager() {
    std::lock_guard<std::mutex> lock(g_topMutex);
    m_next = g_top;
    g_top = this;
}

AtExitManager::~AtExitManager() {
    // Drained before unlinking, so a clean-up that registers another while this manager is the top
    // still reaches it, and the loop picks the new one up.
    RunCallbacks();
    std::lock_guard<std::mutex> lock(g_topMutex);
    for (AtExitManager** link = &g_top; *link; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

bool AtExitManager::RegisterCallback(StdClosure callback) {
    std::lock_guard<std::mutex> lock(g_topMutex);
    if (!g_top) return false;
    // Lock order is g_topMutex, then m_mutex; holding the first keeps the top manager from being
    // unlinked during the push.
    std::lock_guard<std::mutex> own(g_top->m_mutex);
    g_top->m_callbacks.push_back(std::move(callback));
    return true;
}

void AtExitManager::ProcessCallbacksNow() {
    AtExitManager* top;
    {
        std::lock_guard<std::mutex> lock(g_topMutex);
        top = g_top;
    }
    if (top) top->RunCallbacks();
}

void AtExitManager::RunCallbacks() {
    for (;;) {
        StdClosure callback;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_callbacks.empty()) return;
            callback = std::move(m_callbacks.back());
            m_callbacks.pop_back();
        }
        if (callback) callback();  // may register further clean-ups
    }
}

}  // namespace nbase
