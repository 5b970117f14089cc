#pragma once

// xcompmgr on the test display, started and ended by pid; it also ends with
// the test process.

#include <sys/types.h>

namespace testsupport {

class CompositorProcess {
public:
    CompositorProcess() = default;
    CompositorProcess(const CompositorProcess&) = delete;
    CompositorProcess& operator=(const CompositorProcess&) = delete;
    ~CompositorProcess() { Stop(); }

    // False when the process cannot be started.
    bool Start();
    // Ends the process and waits for it; nothing when none runs.
    void Stop();

private:
    pid_t m_pid = -1;
};

}  // namespace testsupport
