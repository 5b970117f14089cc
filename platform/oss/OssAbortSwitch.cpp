#include "platform/oss/OssAbortSwitch.h"

#include <sys/socket.h>
#include <unistd.h>

namespace oss {

void AbortSwitch::Abort() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = true;
    // Shut down, not closed: the descriptors stay the transport's until it
    // closes them, so none can be reused under it.
    for (int fd : m_sockets) shutdown(fd, SHUT_RDWR);
}

bool AbortSwitch::Aborted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aborted;
}

int AbortSwitch::OpenSocket(int domain, int type, int protocol) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_aborted) return -1;
    const int fd = socket(domain, type | SOCK_CLOEXEC, protocol);
    if (fd >= 0) m_sockets.insert(fd);
    return fd;
}

void AbortSwitch::CloseSocket(int fd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sockets.erase(fd);
    close(fd);
}

}  // namespace oss
