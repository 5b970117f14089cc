/*
 * Forks a child that turns into xcompmgr and keeps its pid, so that Stop can signal and reap it;
 * Start ends an earlier child before it forks.
 */
#include "tests/support/CompositorProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

bool CompositorProcess::Start() {
    Stop();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return m_pid > 0;
}

void CompositorProcess::Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

}  // namespace testsupport
