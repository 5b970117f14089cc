#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/WCritSec.h"
#include "common/Worker.h"
#include "runtime/include/FunIPC.h"
#include "runtime/src/ipc/IpcEndpoint.h"

namespace funipc {

// A server of one name. Open, Close and IsOpen may be called from any thread;
// Close waits for calls in progress, so a callback must not close its own
// server.
class CFunIPC {
public:
    virtual ~CFunIPC() = default;
    virtual int Open(const char* name, FunServerCallback callback, int threadCount,
                     int timeoutMs) = 0;
    virtual int Close() = 0;
    virtual int IsOpen() = 0;
    virtual std::string GetName() = 0;
};

// Stream server: one listening Unix domain socket (sequenced packets, one
// message per request and reply) shared by up to 255 serving threads, each
// serving one connection at a time.
class CFunNamePipe final : public CFunIPC {
public:
    CFunNamePipe() = default;
    ~CFunNamePipe() override;

    int Open(const char* name, FunServerCallback callback, int threadCount,
             int timeoutMs) override;
    int Close() override;
    int IsOpen() override { return m_open.load() ? 1 : 0; }
    std::string GetName() override;

private:
    void ServeThread();
    void ServeConnection(int conn);
    // Removes the socket file, closes the listener and gives the name up.
    void ReleaseEndpoint();

    std::mutex m_stateLock;  // Open and Close
    std::mutex m_nameGuard;  // m_name against GetName
    std::atomic<bool> m_open{false};
    std::string m_name;
    std::string m_pipePath;
    CStopEvent m_stop;
    int m_timeoutMs = 5000;
    int m_threadCount = 0;
    // "ipc-pipe" each; they wait in poll on the socket, so the stop event
    // (a descriptor) ends their waits.
    std::vector<std::unique_ptr<Worker>> m_threads;
    CNameLock m_nameLock;
    FunServerCallback m_callback = nullptr;
    int m_listenFd = -1;
};

// Called by CUdpComm on its worker thread for each request; block is the
// packet after its 5-byte header and may be changed in place.
class IUdpCommCallback {
public:
    virtual ~IUdpCommCallback() = default;
    virtual void OnReceive(uint8_t* block, int length) = 0;
};

// One queued UDP request.
struct UdpRequest {
    uint8_t senderAddr[16];  // sockaddr_in of the sender
    uint8_t state;           // 2 queued, 3 in progress
    std::vector<uint8_t> packet;
};

// UDP packet types.
enum UdpPacketType : uint8_t {
    kUdpRequest = 1,
    kUdpQueued = 2,
    kUdpProcessing = 3,
    kUdpReply = 4,
    kUdpFailed = 5,
};
constexpr int kUdpHeaderSize = 5;
constexpr int kUdpReceiveBufferSize = 6244;

// The UDP engine of one server: a receive thread queues requests and keeps
// their senders informed; a worker thread answers them one at a time.
class CUdpComm {
public:
    CUdpComm() = default;
    ~CUdpComm() { Stop(); }
    CUdpComm(const CUdpComm&) = delete;
    CUdpComm& operator=(const CUdpComm&) = delete;

    // Binds a datagram socket to host (dotted text or a name) and port, then
    // starts both threads. False when the socket can't be bound.
    bool Start(const char* host, uint16_t port, IUdpCommCallback* callback);
    // Tells queued senders "failed", ends both threads and closes the socket.
    void Stop();

private:
    void ReceiveThread();
    void WorkerThread();
    void SendStatus(const UdpRequest& request, uint8_t type);

    int m_socket = -1;
    uint8_t m_recvBuffer[kUdpReceiveBufferSize];
    std::atomic<IUdpCommCallback*> m_callback{nullptr};
    // The receive thread waits in poll on the socket, which the stop event (a
    // descriptor) ends; the worker thread is woken for each queued request.
    Worker m_receiveThread;
    Worker m_workerThread;
    CStopEvent m_stop;
    WCritSec m_queueLock;
    std::list<UdpRequest*> m_queue;
};

// UDP server of a "ucp:" name.
class CFunUdp final : public CFunIPC, public IUdpCommCallback {
public:
    CFunUdp() = default;
    ~CFunUdp() override;

    int Open(const char* name, FunServerCallback callback, int threadCount,
             int timeoutMs) override;
    int Close() override;
    int IsOpen() override { return m_open.load() ? 1 : 0; }
    std::string GetName() override;

    void OnReceive(uint8_t* block, int length) override;

private:
    std::mutex m_stateLock;
    std::mutex m_nameGuard;
    std::atomic<bool> m_open{false};
    std::string m_name;
    CNameLock m_nameLock;
    std::atomic<FunServerCallback> m_callback{nullptr};
    CUdpComm m_comm;
};

}  // namespace funipc
