/*
 * Maps numeric ids to the message loops of framework threads, under one mutex. Calls about the
 * caller itself find it through FrameworkThread::Current, while PostTask looks a target up by id.
 * The entries are weak references, so a thread that ended without unregistering leaves an entry
 * that stops resolving once its loop is freed.
 */
#include "platform/nbase/ThreadManager.h"

#include <map>
#include <memory>
#include <mutex>

#include "common/LogFunction.h"
#include "platform/log/PlatformLog.h"
#include "platform/nbase/FrameworkThread.h"

namespace nbase {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<int, std::weak_ptr<MessageLoop>> loops;
};

// Never destroyed: threads may unregister during static destruction.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

bool ThreadManager::RegisterThread(int self_identifier) {
    FrameworkThread* self = FrameworkThread::Current();
    std::shared_ptr<MessageLoop> loop = self ? self->loop() : nullptr;
    if (!loop) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.loops.find(self_identifier);
    if (it != r.loops.end()) {
        std::shared_ptr<MessageLoop> other = it->second.lock();
        // An id whose loop is gone can be taken over, and registering the same loop again under
        // its id succeeds.
        if (other && other != loop) return false;
    }
    r.loops[self_identifier] = loop;
    return true;
}

bool ThreadManager::UnregisterThread() {
    FrameworkThread* self = FrameworkThread::Current();
    std::shared_ptr<MessageLoop> loop = self ? self->loop() : nullptr;
    if (!loop) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.loops.begin(); it != r.loops.end(); ++it) {
        // The map is ordered by id: a thread registered under 2 and 4 loses 2 first, and
        // QueryThreadId then reports 4.
        if (it->second.lock() == loop) {
            r.loops.erase(it);
            return true;
        }
    }
    return false;
}

bool ThreadManager::PostTask(int identifier, const StdClosure& task) {
    std::shared_ptr<MessageLoop> loop;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.loops.find(identifier);
        if (it != r.loops.end()) loop = it->second.lock();
    }
    // Posted after the registry lock is released; the shared pointer keeps the loop alive, and
    // Post refuses if it has quit meanwhile.
    if (loop && loop->Post(task)) return true;
    plat::PlatformLog(plat::LogLevel::kWarn, "nbase - %s() no thread id=%d, task dropped", LOG_FN, identifier);
    return false;
}

int ThreadManager::QueryThreadId() {
    FrameworkThread* self = FrameworkThread::Current();
    std::shared_ptr<MessageLoop> loop = self ? self->loop() : nullptr;
    if (!loop) return -1;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& entry : r.loops) {
        if (entry.second.lock() == loop) return entry.first;
    }
    return -1;
}

}  // namespace nbase
