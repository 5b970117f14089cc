#pragma once

// Process-wide registry of framework threads by a numeric id, so that work can
// be posted to "thread 4" without holding the thread object. Any thread.

#include "platform/nbase/Closure.h"

namespace nbase {

class ThreadManager {
public:
    // Registers the calling framework thread under id. False when the caller is
    // no framework thread or the id is taken by another live thread.
    static bool RegisterThread(int self_identifier);

    // Removes the calling thread's registration. False when it had none.
    static bool UnregisterThread();

    // Queues the closure on the thread registered under id, to run there after
    // the closures posted before it. False, with a warning line, when no
    // running thread has that id; the closure is then dropped.
    static bool PostTask(int identifier, const StdClosure& task);

    // The id of the calling thread, or -1 when it is not registered.
    static int QueryThreadId();
};

}  // namespace nbase
