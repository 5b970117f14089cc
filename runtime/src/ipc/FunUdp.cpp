/*
 * Answers function calls sent as UDP datagrams to a loopback port. CFunUdp claims the name and
 * runs a CUdpComm, whose receive thread queues requests and whose worker takes the front one, lets
 * OnReceive change its block in place and sends the packet back. Until a request leaves the queue,
 * its sender gets a status on each pass of the receive loop. The queue and the request states are
 * shared under m_queueLock; the socket and name are set before the threads start and cleared after
 * they end.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/src/ipc/FunBlock.h"
#include "runtime/src/ipc/FunServers.h"

namespace funipc {

// The sender address is copied and cast as raw bytes, so a size mismatch must stop the build.
static_assert(sizeof(sockaddr_in) == sizeof(UdpRequest::senderAddr), "sender address size");

namespace {

// Dotted text is converted without a lookup; anything else goes to the resolver, and the first
// address found is used.
bool ResolveIpv4(const char* host, in_addr* out) {
    if (::inet_pton(AF_INET, host, out) == 1) return true;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Asking for IPv4 alone is what makes the cast of ai_addr to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    *out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

}  // namespace

// ---- CUdpComm ----

bool CUdpComm::Start(const char* host, uint16_t port, IUdpCommCallback* callback) {
    if (m_socket >= 0 || !m_stop.Valid()) return false;
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (!host || !ResolveIpv4(host, &addr.sin_addr)) return false;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    m_socket = fd;
    // Stored before the worker starts, because the worker leaves its loop when it finds no
    // callback.
    m_callback.store(callback);
    m_stop.Reset();
    if (!m_receiveThread.Start("ipc-udp-recv", [this] { ReceiveThread(); }) ||
        !m_workerThread.Start("ipc-udp-work", [this] { WorkerThread(); })) {
        // If only the worker failed to start, the receive thread is already running; Stop ends it
        // and closes the socket.
        Stop();
        return false;
    }
    return true;
}

// The callback is cleared first so that the worker does not take up another request. A call in
// progress is waited for, and the socket is closed after both joins because both threads send on
// it.
void CUdpComm::Stop() {
    m_callback.store(nullptr);
    m_stop.Set();
    m_workerThread.RequestStop();
    // The receive thread tells the queued senders "failed" as it ends; what
    // is still queued once both threads are gone is freed here.
    m_receiveThread.Join();
    m_workerThread.Join();
    {
        AutoSyncLock lock(&m_queueLock);
        for (UdpRequest* request : m_queue) delete request;
        m_queue.clear();
    }
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    m_stop.Reset();
}

void CUdpComm::SendStatus(const UdpRequest& request, uint8_t type) {
    uint8_t status[kUdpHeaderSize];
    status[0] = type;
    // The four bytes after the type are echoed from the request: 01 AA BB CC DD is answered by 02
    // AA BB CC DD while queued. ReceiveThread drops packets under 5 bytes, so they exist.
    std::memcpy(status + 1, request.packet.data() + 1, 4);
    ::sendto(m_socket, status, sizeof status, MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(request.senderAddr), sizeof(sockaddr_in));
}

void CUdpComm::ReceiveThread() {
    for (;;) {
        // The 10 ms limit keeps the statuses going out when no datagram arrives.
        const WaitResult r = WaitFor(m_socket, POLLIN, &m_stop, 10);
        if (r == WaitResult::kStopped || r == WaitResult::kError) break;
        if (r == WaitResult::kReady) {
            sockaddr_in from;
            socklen_t fromLen = sizeof from;
            // The socket itself is blocking, and poll can report a datagram that is then
            // discarded; without MSG_DONTWAIT the thread could hang here, out of the stop event's
            // reach.
            const ssize_t n = ::recvfrom(m_socket, m_recvBuffer, sizeof m_recvBuffer, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
            // Anything else is dropped without an answer. A bare 5-byte header passes and gives
            // OnReceive a length of 0.
            if (n >= kUdpHeaderSize && m_recvBuffer[0] == kUdpRequest &&
                fromLen == sizeof from && from.sin_family == AF_INET) {
                UdpRequest* request = new (std::nothrow) UdpRequest;
                if (request) {
                    std::memcpy(request->senderAddr, &from, sizeof from);
                    request->state = kUdpQueued;
                    request->packet.assign(m_recvBuffer, m_recvBuffer + n);
                    {
                        AutoSyncLock lock(&m_queueLock);
                        m_queue.push_back(request);
                    }
                    m_workerThread.Wake();
                }
            }
        }
        AutoSyncLock lock(&m_queueLock);
        // The state doubles as the status type. Holding the lock keeps the worker from removing
        // and deleting a request during the walk.
        for (const UdpRequest* request : m_queue) SendStatus(*request, request->state);
    }
    AutoSyncLock lock(&m_queueLock);
    for (const UdpRequest* request : m_queue) SendStatus(*request, kUdpFailed);
}

void CUdpComm::WorkerThread() {
    while (!m_workerThread.StopRequested()) {
        UdpRequest* request = nullptr;
        {
            AutoSyncLock lock(&m_queueLock);
            if (!m_queue.empty()) {
                // The request stays at the front while it is worked on, so its sender keeps
                // hearing "processing".
                request = m_queue.front();
                request->state = kUdpProcessing;
            }
        }
        if (!request) {
            m_workerThread.WaitForWake();  // a request queued, or the stop
            continue;
        }
        // Only this thread removes requests, so the packet stays put while
        // the callback works on it.
        // No callback: stopping; the request stays queued and its sender
        // hears "failed" rather than an unprocessed reply.
        IUdpCommCallback* callback = m_callback.load();
        if (!callback) break;
        callback->OnReceive(request->packet.data() + kUdpHeaderSize,
                            static_cast<int>(request->packet.size()) - kUdpHeaderSize);
        {
            AutoSyncLock lock(&m_queueLock);
            // Removed before the reply goes out, so no status can follow the reply and the receive
            // thread can't reach the request once it is deleted.
            m_queue.pop_front();
        }
        request->packet[0] = kUdpReply;
        ::sendto(m_socket, request->packet.data(), request->packet.size(), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(request->senderAddr), sizeof(sockaddr_in));
        delete request;
    }
}

// ---- CFunUdp ----

CFunUdp::~CFunUdp() {
    Close();
}

int CFunUdp::Open(const char* name, FunServerCallback callback, int /*threadCount*/,
                  int /*timeoutMs*/) {
    std::lock_guard<std::mutex> state(m_stateLock);
    if (m_open.load()) return kFunOk;
    uint16_t port = 0;
    if (!ParseUdpPort(name, &port)) return kFunErrName;
    // The lock covers the whole name, not the port: "ucp:8000#a" and "ucp:8000#b" both get past
    // it, and the bind in Start refuses the second.
    if (!m_nameLock.Acquire(name)) return kFunErrNameInUse;
    {
        std::lock_guard<std::mutex> guard(m_nameGuard);
        m_name = name;
    }
    // Kept before the first request can arrive.
    m_callback.store(callback);
    if (!m_comm.Start("127.0.0.1", port, this)) {
        // The port is taken (or no socket could be made): a failure, not an
        // open server.
        m_callback.store(nullptr);
        {
            std::lock_guard<std::mutex> guard(m_nameGuard);
            m_name.clear();
        }
        m_nameLock.Release();
        return kFunErrNameInUse;
    }
    m_open.store(true);
    return kFunOk;
}

int CFunUdp::Close() {
    std::lock_guard<std::mutex> state(m_stateLock);
    if (!m_open.load()) return kFunOk;
    m_callback.store(nullptr);
    // Joins the worker, which reads m_name without the guard; the name may be cleared only after
    // this.
    m_comm.Stop();
    m_open.store(false);
    {
        std::lock_guard<std::mutex> guard(m_nameGuard);
        m_name.clear();
    }
    m_nameLock.Release();
    return kFunOk;
}

std::string CFunUdp::GetName() {
    std::lock_guard<std::mutex> guard(m_nameGuard);
    return m_name;
}

void CFunUdp::OnReceive(uint8_t* block, int length) {
    const FunServerCallback callback = m_callback.load();
    // Returning early leaves the block as it came.
    if (!callback || length <= 0) return;
    FunCallParams params;
    if (DecodeCall(block, static_cast<size_t>(length), &params)) callback(m_name.c_str(), &params);
}

}  // namespace funipc
