#pragma once

// Runs registered clean-ups, last registered first, when the innermost live
// manager is destroyed. A program creates one at the top of its entry function.
// Any thread may register; destruction happens on the creating thread.

#include <mutex>
#include <vector>

#include "platform/nbase/Closure.h"

namespace nbase {

class AtExitManager {
public:
    AtExitManager();
    ~AtExitManager();  // runs this manager's callbacks
    AtExitManager(const AtExitManager&) = delete;
    AtExitManager& operator=(const AtExitManager&) = delete;

    // False (the callback is dropped) when no manager exists.
    static bool RegisterCallback(StdClosure callback);
    static void ProcessCallbacksNow();

private:
    void RunCallbacks();

    std::mutex m_mutex;
    std::vector<StdClosure> m_callbacks;
    AtExitManager* m_next;
};

}  // namespace nbase
