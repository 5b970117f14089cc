#pragma once

// Stops the requests of one request sequence from another thread. A request
// whose controller carries the switch is aborted through its progress
// callback once the switch is thrown; throwing it also shuts down the
// sockets the requests hold, so that a request waiting for the store wakes
// at once instead of at the callback's next turn (about a second when no
// bytes flow). A request started after the throw opens no connection.
// Every request ended this way fails with kStatusAborted. Any thread.

#include <mutex>
#include <set>

namespace oss {

class AbortSwitch {
public:
    void Abort();
    bool Aborted() const;

    // The transport's bookkeeping of the sockets it opens for the sequence:
    // Open gives a new socket (-1 once aborted or on failure), Close closes
    // one that Open gave.
    int OpenSocket(int domain, int type, int protocol);
    void CloseSocket(int fd);

private:
    mutable std::mutex m_mutex;
    bool m_aborted = false;
    std::set<int> m_sockets;
};

}  // namespace oss
