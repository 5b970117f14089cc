/*
 * Serves function calls over a sequenced-packet Unix socket. Open claims the name, listens, then
 * starts threads that share the one listener; whichever accepts a connection reads one block,
 * passes it to the callback and sends the same block back. Close sets the stop event, joins the
 * threads and then gives up the endpoint. The threads read the listener, callback and name without
 * a lock, so these are set before the threads start and cleared or replaced only after the join.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "runtime/src/ipc/FunBlock.h"
#include "runtime/src/ipc/FunServers.h"

namespace funipc {

namespace {

constexpr int kMaxServerThreads = 255;
constexpr int kDefaultTimeoutMs = 5000;
constexpr int kListenBacklog = 64;

// A listening socket for sequenced packets at path, or -1.
int ListenAt(const std::string& path) {
    // Non-blocking, because several threads may wake for one connection and the losers must get
    // back to a wait that the stop event can end.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // StreamSocketPath returns only paths shorter than sun_path, so the copy with its terminator
    // fits without a check here.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

CFunNamePipe::~CFunNamePipe() {
    Close();
}

int CFunNamePipe::Open(const char* name, FunServerCallback callback, int threadCount,
                       int timeoutMs) {
    std::lock_guard<std::mutex> state(m_stateLock);
    if (m_open.load()) return kFunOk;
    if (!name || !*name) return kFunErrName;
    if (!m_stop.Valid()) return kFunErrNoServer;
    if (!m_nameLock.Acquire(name)) return kFunErrNameInUse;

    const std::string path = StreamSocketPath(name);
    if (path.empty()) {
        m_nameLock.Release();
        return kFunErrNameInUse;
    }
    // Holding the name, any socket file there is left from a server that died.
    ::unlink(path.c_str());
    const int fd = ListenAt(path);
    if (fd < 0) {
        m_nameLock.Release();
        return kFunErrNameInUse;
    }

    {
        std::lock_guard<std::mutex> guard(m_nameGuard);
        m_name = name;
    }
    m_pipePath = path;
    m_listenFd = fd;
    // A count of 0 becomes 1 and 300 becomes 255.
    m_threadCount = threadCount < 1 ? 1 : (threadCount > kMaxServerThreads ? kMaxServerThreads : threadCount);
    m_timeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    m_callback = callback;
    m_stop.Reset();
    for (int i = 0; i < m_threadCount; ++i) {
        auto thread = std::make_unique<Worker>();
        if (!thread->Start("ipc-pipe", [this] { ServeThread(); })) break;
        m_threads.push_back(std::move(thread));
    }
    // Serve with the threads that could be started.
    if (m_threads.empty()) {
        ReleaseEndpoint();
        return kFunErrNoServer;
    }
    m_open.store(true);
    return kFunOk;
}

int CFunNamePipe::Close() {
    std::lock_guard<std::mutex> state(m_stateLock);
    if (!m_open.load()) return kFunOk;
    // Waiting does not consume the event, so one Set wakes all the threads. Reset has to follow
    // the joins, or a thread could miss the stop.
    m_stop.Set();
    for (auto& t : m_threads) t->Join();
    m_threads.clear();
    m_stop.Reset();
    m_open.store(false);
    ReleaseEndpoint();
    return kFunOk;
}

// The socket file goes before the name: once the name is free, a new owner may bind the same path,
// and a late unlink would remove its socket.
void CFunNamePipe::ReleaseEndpoint() {
    ::unlink(m_pipePath.c_str());
    ::close(m_listenFd);
    m_listenFd = -1;
    m_pipePath.clear();
    {
        std::lock_guard<std::mutex> guard(m_nameGuard);
        m_name.clear();
    }
    m_nameLock.Release();
}

std::string CFunNamePipe::GetName() {
    std::lock_guard<std::mutex> guard(m_nameGuard);
    return m_name;
}

void CFunNamePipe::ServeThread() {
    for (;;) {
        const WaitResult r = WaitFor(m_listenFd, POLLIN, &m_stop, -1);
        if (r == WaitResult::kStopped || r == WaitResult::kError) break;
        // Every serving thread wakes for a connection; the others find none.
        const int conn = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn < 0) {
            // The errors listed here go straight back to the wait. For others, poll ignores
            // descriptor -1, so the wait below is a 10 ms pause that the stop cuts short.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
                // Out of descriptors or the like: don't spin on the ready socket.
                if (WaitFor(-1, 0, &m_stop, 10) == WaitResult::kStopped) break;
            }
            continue;
        }
        ServeConnection(conn);
        ::close(conn);
    }
}

void CFunNamePipe::ServeConnection(int conn) {
    uint8_t block[kFunBlockSize];
    // A client sends its request right after connecting.
    if (WaitFor(conn, POLLIN, &m_stop, m_timeoutMs) != WaitResult::kReady) return;
    ssize_t n;
    do {
        n = ::recv(conn, block, sizeof block, 0);
    } while (n < 0 && errno == EINTR);
    // Zero bytes, as when the client has closed, ends the connection without a reply.
    if (n <= 0 || !m_callback) return;

    FunCallParams params;
    // A block that does not decode skips the callback but is still sent back.
    if (DecodeCall(block, static_cast<size_t>(n), &params)) m_callback(m_name.c_str(), &params);

    // The reply is the block as received, changed in place by the callback.
    for (;;) {
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE.
        const ssize_t sent = ::send(conn, block, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (sent >= 0) return;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return;
        if (WaitFor(conn, POLLOUT, &m_stop, m_timeoutMs) != WaitResult::kReady) return;
    }
}

}  // namespace funipc
