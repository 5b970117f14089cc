#include "runtime/include/FunIPC.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "common/WCritSec.h"
#include "runtime/src/ipc/FunBlock.h"
#include "runtime/src/ipc/FunServers.h"
#include "runtime/src/ipc/IpcEndpoint.h"

using namespace funipc;

namespace {

// Process-wide servers by name. Entries live until the library is unloaded,
// so a pointer from Lookup stays valid without the lock.
class CServerTable {
public:
    int Lookup(const char* name, bool create, CFunIPC** server) {
        AutoSyncLock lock(&m_lock);
        if (!name || !*name) return kFunErrName;
        auto it = m_servers.find(name);
        if (it != m_servers.end()) {
            *server = it->second.get();
            return kFunOk;
        }
        if (!create) return kFunErrNoServer;
        std::unique_ptr<CFunIPC> made;
        if (IsUdpName(name))
            made.reset(new (std::nothrow) CFunUdp);
        else
            made.reset(new (std::nothrow) CFunNamePipe);
        if (!made) return kFunErrNoServer;
        *server = made.get();
        m_servers.emplace(name, std::move(made));
        return kFunOk;
    }

private:
    WCritSec m_lock;
    std::map<std::string, std::unique_ptr<CFunIPC>> m_servers;
};

CServerTable& Servers() {
    static CServerTable table;
    return table;
}

// Pause between attempts when no server answered.
constexpr int kRetryPauseMs = 10;
// How long a silent UDP server and a connected stream server that has not
// answered yet are waited for at the least.
constexpr int kReplyGraceMs = 1000;

// Milliseconds until deadline for poll: 0 when it has passed.
int MsLeft(int64_t deadline) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

// Sends the whole request as one message on the connected socket.
bool SendMessage(int fd, const uint8_t* data, int length, int64_t deadline) {
    for (;;) {
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (sent == length) return true;
        if (sent < 0 && errno == EINTR) continue;
        if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        if (WaitFor(fd, POLLOUT, nullptr, MsLeft(deadline)) != WaitResult::kReady) return false;
    }
}

// One request and reply over the stream endpoint of name. The reply's length,
// or -1 when the transfer failed.
int StreamTransfer(const char* name, const uint8_t* request, int length, uint8_t* reply,
                   int64_t replyDeadline) {
    const std::string path = StreamSocketPath(name);
    if (path.empty()) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int result = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        SendMessage(fd, request, length, replyDeadline)) {
        while (WaitFor(fd, POLLIN, nullptr, MsLeft(replyDeadline)) == WaitResult::kReady) {
            // At most the request's length: a genuine reply is the request
            // block changed in place.
            const ssize_t n = ::recv(fd, reply, static_cast<size_t>(length), MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n > 0) result = static_cast<int>(n);
            break;
        }
    }
    ::close(fd);
    return result;
}

// One request and reply with the UDP server on 127.0.0.1:port. The reply
// block's length (copied into reply, at most kFunBlockSize bytes), or -1.
int UdpTransfer(uint16_t port, const uint8_t* request, int length, uint8_t* reply) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::printf("Socket error  %d\n", errno);
        std::fflush(stdout);
        return -1;
    }
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connected, so only the server's datagrams arrive and a missing server
    // shows at once as a refused receive.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::printf("Socket error  %d\n", errno);
        std::fflush(stdout);
        ::close(fd);
        return -1;
    }

    uint8_t packet[kUdpReceiveBufferSize];
    const size_t total = kUdpHeaderSize + static_cast<size_t>(length);
    packet[0] = kUdpRequest;
    std::memset(packet + 1, 0, 4);
    std::memcpy(packet + kUdpHeaderSize, request, static_cast<size_t>(length));
    const ssize_t sent = ::send(fd, packet, total, MSG_NOSIGNAL);
    if (sent < 0) {
        std::printf("sendto Error %d\n", errno);
        std::fflush(stdout);
        ::close(fd);
        return -1;
    }
    std::printf(static_cast<size_t>(sent) == total ? "All Send Successed!\n" : "Send part of buffers \n");
    std::fflush(stdout);

    int result = -1;
    for (;;) {
        // Status packets of a busy server keep the wait going.
        if (WaitFor(fd, POLLIN, nullptr, kReplyGraceMs) != WaitResult::kReady) break;
        const ssize_t n = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            break;
        }
        if (n < kUdpHeaderSize) continue;
        if (packet[0] == kUdpReply) {
            size_t blockLen = static_cast<size_t>(n) - kUdpHeaderSize;
            if (blockLen > static_cast<size_t>(kFunBlockSize)) blockLen = kFunBlockSize;
            std::memcpy(reply, packet + kUdpHeaderSize, blockLen);
            result = static_cast<int>(blockLen);
            break;
        }
        if (packet[0] == kUdpFailed) break;
    }
    ::close(fd);
    return result;
}

}  // namespace

int IFUN_OpenServer(const char* name, FunServerCallback callback, int threadCount, int timeoutMs) {
    CFunIPC* server = nullptr;
    const int code = Servers().Lookup(name, true, &server);
    if (code != kFunOk) return code;
    return server->Open(name, callback, threadCount, timeoutMs);
}

int IFUN_CloseServer(const char* name) {
    CFunIPC* server = nullptr;
    const int code = Servers().Lookup(name, false, &server);
    if (code != kFunOk) return code;
    return server->Close();
}

int IFUN_IsOpen(const char* name) {
    CFunIPC* server = nullptr;
    if (Servers().Lookup(name, false, &server) != kFunOk) return 0;
    return server->IsOpen();
}

int IFUN_FunCall(const char* name, FunCallParams* params, uint32_t timeoutMs) {
    // Request and reply blocks; the request stays intact for a retry.
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[2 * kFunBlockSize]);
    if (!work) return kFunErrNoMemory;
    if (!params) return kFunErrTooShort;
    uint8_t* request = work.get();
    uint8_t* reply = work.get() + kFunBlockSize;
    const int length = MarshalCall(*params, request, kFunBlockSize);
    if (length < 0) return length;
    if (!name || !*name) return kFunErrName;

    const int64_t start = NowMs();
    const int64_t deadline = start + timeoutMs;
    const bool udp = IsUdpName(name);
    int replyLength;
    for (;;) {
        if (udp) {
            uint16_t port = 0;
            if (!ParseUdpPort(name, &port)) return kFunErrName;
            replyLength = UdpTransfer(port, request, length, reply);
        } else {
            const int64_t graceEnd = NowMs() + kReplyGraceMs;
            replyLength = StreamTransfer(name, request, length, reply,
                                         deadline > graceEnd ? deadline : graceEnd);
        }
        if (replyLength >= 0) break;
        if (NowMs() - start >= static_cast<int64_t>(timeoutMs)) return kFunErrTimeout;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
    }

    FunCallParams decoded;
    if (!DecodeCall(reply, static_cast<size_t>(replyLength), &decoded)) return kFunErrBadReply;
    funipc::CopyBackOutputs(decoded, params);
    return kFunOk;
}
