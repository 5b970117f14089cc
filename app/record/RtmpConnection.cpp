/*
 * Publishes H.264 and AAC over librtmp as FLV-style audio and video messages, with TLS connections
 * carried through a relay thread. Posted operations wait in a locked queue; DoRtmpOperations takes
 * them out one by one and connects, sends or closes outside the queue lock. Video goes from
 * SendH264AccessUnit through NextNalu and SendH264Nalu to SendTag, audio from SendAacFrame to
 * SendTag. The decoder settings are sent ahead of the media they belong to; RTMPClose clears the
 * flags that remember this, so a new connection sends them again.
 */
#include "app/record/RtmpConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <librtmp/rtmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/core/Log.h"
#include "common/ISyncObject.h"
#include "common/Worker.h"

namespace {

// NAL unit types, found in the low five bits of a unit's first byte. Types 1 to 5 carry picture
// slices; the parameter sets and SEI come ahead of them.
constexpr int kNalSlice1 = 1;
constexpr int kNalIdr = 5;
constexpr int kNalSei = 6;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr uint8_t kPacketAudio = 0x08;
constexpr uint8_t kPacketVideo = 0x09;

const char kAssertFormat[] = "Assert failed: file=%s line=%d expr=%s";
const char kAssertFile[] = "module/rtmp/RtmpMgr";

bool IsSliceType(int type) { return type >= kNalSlice1 && type <= kNalIdr; }

// Bytes of a start code at p (3 or 4), 0 when there is none.
int StartCodeAt(const uint8_t* p, int n) {
    if (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
    return 0;
}

// Position of the next 00 00 01 at or after from; n when there is none.
int FindStartCode(const uint8_t* p, int n, int from) {
    for (int i = from; i + 2 < n; ++i) {
        // A start code holds only zeros and a final 1, so a larger third byte rules out the
        // positions i, i + 1 and i + 2. In 65 88 84 00 00 01 the 84 moves the search from 0
        // straight to 3, where the code is found.
        if (p[i + 2] > 1) {
            i += 2;  // none of the three can start a code ending here
            continue;
        }
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i;
    }
    return n;
}

// End of a unit that runs from begin to end, trailing zero bytes dropped
// (the first byte of a 4-byte start code, or padding).
int TrimEnd(const uint8_t* p, int begin, int end) {
    while (end > begin && p[end - 1] == 0) --end;
    return end;
}

// Calls fn(unit, length, endsAtStartCode) for every NAL unit of Annex B data
// (a leading start code is optional) until fn returns false.
template <typename Fn>
void ForEachNal(const uint8_t* p, int n, Fn fn) {
    if (!p || n <= 0) return;
    // In 00 00 00 01 67 AA 00 00 00 01 68 BB the first unit begins at 4. The next code is found at
    // 7, TrimEnd drops the zero at 6, and fn gets the two bytes 67 AA; the search goes on at 10
    // and hands over 68 BB with endsAtStartCode false.
    int pos = StartCodeAt(p, n);
    while (pos < n) {
        const int next = FindStartCode(p, n, pos);
        const int end = TrimEnd(p, pos, next);
        // Two start codes in a row enclose nothing; such an empty unit is passed over without a
        // call.
        if (end > pos && !fn(p + pos, end - pos, next < n)) return;
        if (next >= n) return;
        pos = next + 3;
    }
}

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

bool StoreIfDifferent(std::vector<uint8_t>* pStored, const uint8_t* p, int n) {
    // The sizes are compared first, so memcmp stays within both buffers.
    if (pStored->size() == static_cast<size_t>(n) && std::memcmp(pStored->data(), p, static_cast<size_t>(n)) == 0)
        return false;
    pStored->assign(p, p + n);
    return true;
}

std::mutex g_caLock;
std::string g_caFile;

std::string CaFile() {
    // A copy is returned, so SetCaFile may change the path while a connection is using the old
    // one.
    std::lock_guard<std::mutex> lock(g_caLock);
    return g_caFile;
}

bool IsIpAddress(const std::string& host) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// Carries on after partial sends until all n bytes are handed over. MSG_NOSIGNAL makes a closed
// peer show up as an error here instead of a SIGPIPE, which by default ends the process.
bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

// A TCP connection to host:port within timeoutMs; -1 when none.
int ConnectTcp(const std::string& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // The addresses are tried in the resolver's order until one connects. The limit holds for each
    // address separately: with 5000 ms and two silent addresses the loop takes about 10 seconds,
    // and the name lookup comes on top.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        int error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        // The non-blocking connect is still under way. The socket turns writable on success and on
        // failure alike, so SO_ERROR has to tell which it was.
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            socklen_t len = sizeof error;
            error = poll(&p, 1, timeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 ? error
                                                                                                         : ETIMEDOUT;
        }
        if (error != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        // Only the connect needed the non-blocking mode; the relay's sends and reads are written
        // for a blocking socket and would spin on one that keeps answering "again".
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const int on = 1;
        // Sends small messages at once instead of holding them back to be joined with later ones.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Whole seconds and the rest in microseconds: 2500 ms becomes 2 s and 500000 us.
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    return fd;
}

}  // namespace

// A TLS session to the server, its certificate checked, and a plain socket
// for librtmp: a thread of its own moves the bytes between the two. gnutls
// asks its caller to read again after a message such as a session ticket,
// which librtmp would take for a failure; here it is simply read again.
class RtmpTlsRelay {
public:
    RtmpTlsRelay() = default;
    // Waits up to 3000 ms, one second more than DrainServer allows the server, so an ordered end
    // normally finishes before the sockets are shut down by force.
    ~RtmpTlsRelay() {
        // librtmp has closed its end: the thread ends by itself once it has
        // handed on what librtmp wrote (the stream's last pictures may still
        // be in the pair) and the server has closed. A server that takes
        // nothing more is cut off: shutting the sockets down wakes the thread
        // from any wait.
        if (!m_relay.WaitFor(std::chrono::milliseconds(kCloseMs + 1000))) {
            if (m_tcp >= 0) shutdown(m_tcp, SHUT_RDWR);
            if (m_inner >= 0) shutdown(m_inner, SHUT_RDWR);
            m_relay.Join();
        }
        // Freed only after the thread has ended, as Relay uses the session and both sockets
        // without a lock. The session goes before the credentials it refers to.
        if (m_session) gnutls_deinit(m_session);
        if (m_credentials) gnutls_certificate_free_credentials(m_credentials);
        if (m_tcp >= 0) close(m_tcp);
        if (m_inner >= 0) close(m_inner);
    }
    RtmpTlsRelay(const RtmpTlsRelay&) = delete;
    RtmpTlsRelay& operator=(const RtmpTlsRelay&) = delete;

    // librtmp's end of the relay (its to close), or -1 with *why set;
    // *untrusted when the server failed the certificate check.
    int Open(const std::string& host, int port, const std::string& caFile, int timeoutMs, bool* untrusted,
             std::string* why) {
        *untrusted = false;
        // The sockets, credentials and session are stored in members as soon as they exist, so a
        // failed step can simply return and leave the release to the destructor.
        m_tcp = ConnectTcp(host, port, timeoutMs);
        if (m_tcp < 0) {
            *why = "no connection";
            return -1;
        }
        int result = gnutls_certificate_allocate_credentials(&m_credentials);
        // Each further step runs only while result is not negative, so the first error survives to
        // be reported below. The test is not for zero because the trust calls return the number of
        // certificates they loaded.
        if (result >= 0) {
            result = caFile.empty()
                         ? gnutls_certificate_set_x509_system_trust(m_credentials)
                         : gnutls_certificate_set_x509_trust_file(m_credentials, caFile.c_str(), GNUTLS_X509_FMT_PEM);
        }
        if (result >= 0) result = gnutls_init(&m_session, GNUTLS_CLIENT);
        if (result >= 0) result = gnutls_set_default_priority(m_session);
        if (result >= 0) result = gnutls_credentials_set(m_session, GNUTLS_CRD_CERTIFICATE, m_credentials);
        // The server name extension carries DNS names only, so nothing is sent for a numeric
        // address.
        if (result >= 0 && !IsIpAddress(host))
            result = gnutls_server_name_set(m_session, GNUTLS_NAME_DNS, host.data(), host.size());
        if (result >= 0) {
            // The chain and the host name, checked during the handshake.
            gnutls_session_set_verify_cert(m_session, host.c_str(), 0);
            gnutls_transport_set_int(m_session, m_tcp);
            gnutls_handshake_set_timeout(m_session, static_cast<unsigned>(timeoutMs));
            // A non-fatal result means the handshake is merely unfinished and has to be called
            // again; the timeout set above keeps this from lasting forever with a silent server.
            do {
                result = gnutls_handshake(m_session);
            } while (result < 0 && !gnutls_error_is_fatal(result));
        }
        // Kept apart from the other failures so that the caller can tell a refused certificate
        // from a broken connection.
        if (result == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
            *untrusted = true;
            // gnutls allocates the text, so it is released with gnutls_free once copied. The
            // pointer stays null when no text could be made, and the reason is then empty.
            gnutls_datum_t text{};
            gnutls_certificate_verification_status_print(gnutls_session_get_verify_cert_status(m_session),
                                                         GNUTLS_CRT_X509, &text, 0);
            *why = text.data ? reinterpret_cast<const char*>(text.data) : "";
            gnutls_free(text.data);
            return -1;
        }
        if (result < 0) {
            *why = gnutls_strerror(result);
            return -1;
        }
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            *why = "no socket pair";
            return -1;
        }
        // Set before the thread starts, because Relay reads it from its first pass on.
        m_inner = pair[1];
        if (!m_relay.Start("rtmp-tls", [this] { Relay(); })) {
            // The caller never gets this end, so it is closed here; the other one is in m_inner
            // and goes with the destructor.
            close(pair[0]);
            *why = "no relay thread";
            return -1;
        }
        return pair[0];
    }

private:
    void Relay() {
        char buf[16384];
        bool closedByLibrtmp = false;
        for (;;) {
            // Decrypted bytes may already lie inside the session, where poll cannot see them.
            // Waiting on the socket then could hang although there is data to hand on, so the poll
            // is skipped until they are used up.
            if (gnutls_record_check_pending(m_session) == 0) {
                // Waits without a limit: data or an end on either side wakes it, and so does the
                // shutdown in the destructor.
                pollfd p[2] = {{m_tcp, POLLIN, 0}, {m_inner, POLLIN, 0}};
                if (poll(p, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                // Any event counts, a hang-up or an error included; the recv that follows tells
                // which it was.
                if (p[1].revents) {
                    const ssize_t n = recv(m_inner, buf, sizeof buf, 0);
                    if (n <= 0) {
                        // Zero is librtmp's ordinary close; a negative result is an error and gets
                        // no draining at the end.
                        closedByLibrtmp = n == 0;
                        break;
                    }
                    if (!SendToServer(buf, static_cast<size_t>(n))) break;
                }
                // Only librtmp's side had something, and gnutls_record_recv on a quiet socket
                // would block the relay.
                if (!p[0].revents) continue;
            }
            const ssize_t n = gnutls_record_recv(m_session, buf, sizeof buf);
            // Not a failure: a message without application data, such as a session ticket, was
            // handled, so the loop waits again.
            if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
            if (n <= 0 || !SendAll(m_inner, buf, static_cast<size_t>(n))) break;
        }
        // Closes the sending direction only and does not wait for the server's answer, so its
        // replies can still be read below.
        gnutls_bye(m_session, GNUTLS_SHUT_WR);
        // After an ordered end the server's replies are read until it closes:
        // closing with replies unread would reset the connection and drop
        // what the server has not taken yet.
        if (closedByLibrtmp) DrainServer(buf, sizeof buf);
        // librtmp reads the end of the stream.
        shutdown(m_inner, SHUT_RDWR);
    }

    void DrainServer(char* buf, size_t size) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseMs);
        for (;;) {
            if (gnutls_record_check_pending(m_session) == 0) {
                // Worked out anew before each wait, so a run of small replies shares the one limit
                // of kCloseMs instead of restarting it.
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
                if (left.count() <= 0) return;
                pollfd p = {m_tcp, POLLIN, 0};
                const int ready = poll(&p, 1, static_cast<int>(left.count()));
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) return;
            }
            const ssize_t n = gnutls_record_recv(m_session, buf, size);
            if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
            // Zero is the server's close, which the drain was waiting for; a negative value here
            // is an error, and nothing more will come.
            if (n <= 0) return;
        }
    }

    // gnutls may take only part of the data, so the rest is offered again. After an interrupted
    // call p and n are unchanged, as gnutls expects the same data to be repeated.
    bool SendToServer(const char* p, size_t n) {
        while (n > 0) {
            const ssize_t sent = gnutls_record_send(m_session, p, n);
            if (sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED) continue;
            if (sent <= 0) return false;
            p += sent;
            n -= static_cast<size_t>(sent);
        }
        return true;
    }

    // How long the server has to close after an ordered end.
    static constexpr int kCloseMs = 2000;

    int m_tcp = -1;
    int m_inner = -1;  // the relay's end of the plain pair
    gnutls_certificate_credentials_t m_credentials = nullptr;
    gnutls_session_t m_session = nullptr;
    // Ends at the sockets' shutdown (a stop request cannot reach its poll).
    Worker m_relay;
};

namespace {

}  // namespace

// Takes effect with the next TLS connection; an empty path selects the system's trusted
// certificates.
void CRtmpConnection::SetCaFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_caLock);
    g_caFile = path;
}

std::string RtmpUrlForLog(const std::string& url) {
    size_t start = url.find("://");
    const std::string scheme = start == std::string::npos ? std::string() : url.substr(0, start + 3);
    start = start == std::string::npos ? 0 : start + 3;
    const size_t slash = url.find_first_of("/ ", start);
    std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // The last @ is taken, so a password that itself holds one is removed whole.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string out = scheme + authority;
    // There is no path here. What follows a space, where librtmp takes its options, is shown only
    // as ***.
    if (slash == std::string::npos || url[slash] != '/') {
        if (slash != std::string::npos) out += " ***";
        return out;
    }
    const size_t appBegin = slash + 1;
    const size_t appEnd = url.find_first_of("/? ", appBegin);
    out += '/';
    out += url.substr(appBegin, appEnd == std::string::npos ? std::string::npos : appEnd - appBegin);
    if (appEnd != std::string::npos && appEnd + 1 <= url.size()) out += "/***";
    return out;
}

CRtmpConnection::CRtmpConnection(std::function<void()> wake) : m_wake(std::move(wake)) {}

// Operations still queued are freed without being carried out, and the sink gets no stop report.
CRtmpConnection::~CRtmpConnection() {
    FreeRtmp();
    m_bRtmpConnect = false;
    AutoSyncLock guard(&m_opLock);
    for (RtmpOperation* op : m_operations) delete op;
    m_operations.clear();
    m_iQueuedMedia = 0;
}

// Shares the lock that is held during the reports: once another thread's call returns, the former
// sink is not being called and will not be called again.
void CRtmpConnection::SetSink(CRtmpConnectionSink* pSink) {
    AutoSyncLock guard(&m_sinkLock);
    m_pSink = pSink;
}

void CRtmpConnection::ReportStart(bool bSuccess) {
    AutoSyncLock guard(&m_sinkLock);
    if (m_pSink) m_pSink->onRtmpSrartRet(bSuccess);
}

void CRtmpConnection::ReportStop() {
    AutoSyncLock guard(&m_sinkLock);
    if (m_pSink) m_pSink->onRtmpStopRet();
}

void CRtmpConnection::Wake() {
    if (m_wake) m_wake();
}

int CRtmpConnection::PostStartOperation(uint32_t dwTime, const char* pUrl, bool bPublish) {
    const char* url = pUrl ? pUrl : "";
    // The terminating zero is counted, so DoRtmpOperation can read the data as a C string. A null
    // address is posted as an empty one, which fails to connect and is reported as such.
    const int len = static_cast<int>(std::strlen(url)) + 1;
    return PostOperation(RtmpOperation::Make(OPTYPE_START_RTMP, dwTime, dwTime, bPublish ? 1 : 0,
                                             reinterpret_cast<const uint8_t*>(url), len));
}

// Takes its place behind the media posted earlier. Stops and starts do not count as media, so a
// full queue never refuses them.
int CRtmpConnection::PostStopOperation() {
    return PostOperation(RtmpOperation::Make(OPTYPE_STOP_RTMP, 0, 0, 0, nullptr, 0));
}

// Owns pOperation from here on, whatever the result: on 0 a dropped operation is already deleted,
// so the caller must not touch it again.
int CRtmpConnection::PostOperation(RtmpOperation* pOperation) {
    if (!pOperation) return 0;
    const bool media = pOperation->iType == OPTYPE_SEND_AUDIO || pOperation->iType == OPTYPE_SEND_VIDEO;
    const bool video = pOperation->iType == OPTYPE_SEND_VIDEO;
    // Scans the picture before the lock is taken, so the sending thread is not held up by it.
    const bool key = video && IsKeyAccessUnit(pOperation->pData, pOperation->iLen);
    {
        AutoSyncLock guard(&m_opLock);
        bool drop = false;
        // A full queue turns away the new item and keeps the old ones. Later pictures build on the
        // lost one, so after a dropped video item further video is refused until a key picture is
        // accepted; audio goes on as soon as there is room.
        if (media && m_iQueuedMedia >= kMaxQueuedMedia) {
            drop = true;
            if (video) m_bDropVideoUntilKey = true;
            // Logged once per spell: the flag is cleared only when a media item gets in again.
            if (!m_bDropping) {
                m_bDropping = true;
                LogWarn("lumo - %s() queue full (%d), media dropped", LOG_FN, m_iQueuedMedia);
            }
        } else if (video && m_bDropVideoUntilKey && !key) {
            drop = true;
        }
        if (drop) {
            delete pOperation;
            return 0;
        }
        if (media) {
            m_bDropping = false;
            if (key) m_bDropVideoUntilKey = false;
            ++m_iQueuedMedia;
        }
        m_operations.push_back(pOperation);
    }
    // Called after m_opLock is released, so the woken thread does not run into a lock still held
    // here.
    Wake();
    return 1;
}

// The caller owns and deletes the result. The media count drops under the same lock as the
// removal, which keeps it equal to the audio and video items actually queued.
RtmpOperation* CRtmpConnection::TakeOperation() {
    AutoSyncLock guard(&m_opLock);
    if (m_operations.empty()) return nullptr;
    RtmpOperation* op = m_operations.front();
    m_operations.pop_front();
    if (op->iType == OPTYPE_SEND_AUDIO || op->iType == OPTYPE_SEND_VIDEO) --m_iQueuedMedia;
    return op;
}

// Counts starts and stops as well, unlike the media limit in PostOperation.
int CRtmpConnection::GetQueueSize() {
    AutoSyncLock guard(&m_opLock);
    return static_cast<int>(m_operations.size());
}

void CRtmpConnection::DoRtmpOperations() {
    // The address outlives a failed or broken connection and is cleared only by a stop, so each
    // run makes one new attempt before it works through the queue. The sink is not told of this
    // attempt's result. If it fails, the queued media is taken out and discarded.
    if (!m_strRtmpUrl.empty() && !m_bRtmpConnect) RTMPConnect();
    while (RtmpOperation* op = TakeOperation()) {
        DoRtmpOperation(op);
        delete op;
    }
}

int CRtmpConnection::DoRtmpOperation(RtmpOperation* pOperation) {
    if (!pOperation) {
        LogError(kAssertFormat, kAssertFile, __LINE__, "pOperationData");
        return 0;
    }
    switch (pOperation->iType) {
    case OPTYPE_START_RTMP: {
        // A start on a live connection ends that one first, so the sink sees a stop report before
        // the start's result.
        if (m_bRtmpConnect) RTMPClose();
        m_strRtmpUrl = pOperation->pData ? reinterpret_cast<const char*>(pOperation->pData) : "";
        m_bPublish = pOperation->iLen != 0;
        LogInfo("lumo - CRtmpConnection::DoRtmpOperation() OPTYPE_START_RTMP RtmpUrl=%s",
                RtmpUrlForLog(m_strRtmpUrl).c_str());
        const bool result = RTMPConnect();
        ReportStart(result);
        return result ? 1 : 0;
    }
    case OPTYPE_STOP_RTMP:
        RTMPClose();
        // With the address gone, DoRtmpOperations makes no further attempt to connect.
        m_strRtmpUrl.clear();
        return 1;
    case OPTYPE_SEND_AUDIO:
        if (!m_bRtmpConnect) return 0;
        return SendAacFrame(pOperation->pData, pOperation->iLen, pOperation->dwTimeStamp);
    case OPTYPE_SEND_VIDEO:
        if (!m_bRtmpConnect) return 0;
        return SendH264AccessUnit(pOperation);
    default:
        LogWarn("- CRtmpMgr::RTMPSend() PacketType=%d Len=%d timestamp=%u", pOperation->iType, pOperation->iLen,
                pOperation->dwTimeStamp);
        return 0;
    }
}

// librtmp closes first, because that close is what lets the relay thread finish. The other way
// round, the relay's destructor would wait out its whole limit for an end that has not come.
void CRtmpConnection::FreeRtmp() {
    if (m_pRtmp) {
        RTMP_Close(m_pRtmp);  // closes librtmp's end of a TLS relay
        RTMP_Free(m_pRtmp);
        m_pRtmp = nullptr;
    }
    m_pTls.reset();
}

bool CRtmpConnection::ConnectOverTls() {
    RTMP* r = m_pRtmp;
    // librtmp gives the host as a pointer and a length into the address buffer, without a
    // terminating zero.
    const std::string host(r->Link.hostname.av_val, static_cast<size_t>(r->Link.hostname.av_len));
    const std::string forLog = RtmpUrlForLog(m_strRtmpUrl);
    if (r->Link.socksport) {
        // The TLS session would have to begin after librtmp's own SOCKS
        // negotiation.
        LogError("lumo - %s() %s: TLS through a SOCKS proxy is not supported", LOG_FN, forLog.c_str());
        return false;
    }
    m_pTls = std::make_unique<RtmpTlsRelay>();
    bool untrusted = false;
    std::string why;
    // librtmp keeps its timeout in seconds: 30 becomes 30000 ms. The returned socket belongs to
    // librtmp from here and is closed by RTMP_Close.
    const int fd = m_pTls->Open(host, r->Link.port, CaFile(), r->Link.timeout * 1000, &untrusted, &why);
    if (fd < 0) {
        m_bUntrusted = untrusted;
        if (untrusted)
            LogError("lumo - %s() refused %s: its certificate cannot be verified (%s)", LOG_FN, forLog.c_str(),
                     why.c_str());
        else
            LogError("lumo - %s() %s: TLS failed: %s", LOG_FN, forLog.c_str(), why.c_str());
        m_pTls.reset();
        return false;
    }
    // What RTMP_Connect0 does once connected, on librtmp's end of the relay;
    // librtmp itself speaks plain RTMP (or RTMPT) from here.
    r->m_sb.sb_socket = fd;
    timeval limit{r->Link.timeout, 0};
    // Bounds librtmp's reads, since a server that stops answering leaves the local pair open and
    // silent.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // With this flag left on, RTMP_Connect1 would begin a TLS handshake of its own inside the
    // relay.
    r->Link.protocol &= ~RTMP_FEATURE_SSL;
    r->m_bSendCounter = TRUE;
    return RTMP_Connect1(r, nullptr) != 0;
}

// Replaces any earlier connection and leaves either a usable stream or no handle at all. It does
// not report to the sink; callers do that where it is wanted.
bool CRtmpConnection::RTMPConnect() {
    if (m_strRtmpUrl.empty()) return false;
    FreeRtmp();
    m_bRtmpConnect = false;
    // The first media sent on the new connection starts again at time 0.
    m_bEpochSet = false;
    m_bUntrusted = false;
    bool ok = false;
    m_pRtmp = RTMP_Alloc();
    if (m_pRtmp) {
        RTMP_Init(m_pRtmp);
        // RTMP_SetupURL writes into the string and keeps pointers to its parts, so it gets a
        // writable copy that must stay unchanged as long as m_pRtmp is in use.
        m_urlBuf.assign(m_strRtmpUrl.begin(), m_strRtmpUrl.end());
        m_urlBuf.push_back('\0');
        ok = RTMP_SetupURL(m_pRtmp, m_urlBuf.data()) != 0;
        if (ok) {
            // Has to come before the connection is made, since it decides whether librtmp asks to
            // publish or to play.
            if (m_bPublish) RTMP_EnableWrite(m_pRtmp);
            RTMP_SetBufferMS(m_pRtmp, kBufferMs);
            ok = (m_pRtmp->Link.protocol & RTMP_FEATURE_SSL) ? ConnectOverTls()
                                                             : RTMP_Connect(m_pRtmp, nullptr) != 0;
        }
        if (ok && !RTMP_ConnectStream(m_pRtmp, 0)) {
            RTMP_Close(m_pRtmp);
            ok = false;
        }
    }
    m_bRtmpConnect = ok;
    if (!ok) FreeRtmp();
    LogInfo("lumo - CRtmpConnection::RTMPConnect() m_strRtmpUrl=%s m_bRtmpConnect=%d bRet=%d",
            RtmpUrlForLog(m_strRtmpUrl).c_str(), m_bRtmpConnect ? 1 : 0, ok ? 1 : 0);
    return m_bRtmpConnect;
}

// Reports the stop, even without a connection, before the close, which can take seconds with a TLS
// relay. The stored parameter sets go too, so the next key picture has to bring its own. The
// address is kept, which lets SendTag reconnect straight afterwards.
void CRtmpConnection::RTMPClose() {
    ReportStop();
    m_bRtmpConnect = false;
    FreeRtmp();
    m_sps.clear();
    m_pps.clear();
    m_bSequenceSent = false;
    m_bAudioHeaderSent = false;
    m_bEpochSet = false;
}

// Turns recording time into stream time, counted from the first audio or video stamp of the
// connection.
uint32_t CRtmpConnection::TagTime(uint32_t dwTimeStamp) {
    if (!m_bEpochSet) {
        m_bEpochSet = true;
        m_dwEpoch = dwTimeStamp;
    }
    // The signed difference survives a wrap of the clock: from an epoch of 4294967290 a stamp of
    // 10 gives 16. A stamp before the epoch, say 480 against 500, gives -20 and is sent as 0.
    const int32_t since = static_cast<int32_t>(dwTimeStamp - m_dwEpoch);
    return since > 0 ? static_cast<uint32_t>(since) : 0;
}

// Sends one message whose body of bodySize bytes is written in place by fill. The result is 0 when
// nothing was sent, also when the call was spent on reconnecting, so callers must not mark a
// header as sent on 0.
int CRtmpConnection::SendTag(int iPacketType, int iHeaderType, uint32_t dwTimeStamp, size_t bodySize,
                             const std::function<void(uint8_t*)>& fill) {
    if (!m_pRtmp) {
        LogError(kAssertFormat, kAssertFile, __LINE__, "m_pRtmp");
        return 0;
    }
    if (!RTMP_IsConnected(m_pRtmp)) {
        // The socket is gone: report the break and try once more. The tag in
        // hand is not sent on the new connection, which has had neither
        // sequence header yet; the next key frame and AAC frame bring them.
        RTMPClose();
        RTMPConnect();
        return 0;
    }
    // Header room and body in one allocation.
    auto* buf = static_cast<char*>(std::malloc(RTMP_MAX_HEADER_SIZE + bodySize));
    if (!buf) return 0;
    RTMPPacket packet;
    std::memset(&packet, 0, sizeof(packet));
    // librtmp writes the message header into the bytes just before m_body, so that room has to
    // stay in front of it.
    packet.m_body = buf + RTMP_MAX_HEADER_SIZE;
    fill(reinterpret_cast<uint8_t*>(packet.m_body));
    packet.m_nBodySize = static_cast<uint32_t>(bodySize);
    packet.m_packetType = static_cast<uint8_t>(iPacketType);
    packet.m_headerType = static_cast<uint8_t>(iHeaderType);
    packet.m_nChannel = kRtmpChannel;
    packet.m_hasAbsTimestamp = 0;
    packet.m_nTimeStamp = dwTimeStamp;
    packet.m_nInfoField2 = m_pRtmp->m_stream_id;
    const int result = RTMP_SendPacket(m_pRtmp, &packet, TRUE);
    std::free(buf);
    return result;
}

// ---- video ----

bool CRtmpConnection::ExtractSpsPps(const uint8_t* pData, int iLen) {
    if (!pData || iLen <= 0) return false;
    const int sc = StartCodeAt(pData, iLen);
    // Data that begins with a slice has no parameter sets ahead of it, so the scan is spared for
    // ordinary pictures.
    if (sc >= iLen || IsSliceType(pData[sc] & 0x1F)) return false;
    bool seenSps = false, seenPps = false, changed = false;
    ForEachNal(pData, iLen, [&](const uint8_t* unit, int len, bool endsAtStartCode) {
        const int type = unit[0] & 0x1F;
        // Parameter sets stand before the first slice, so the search ends there. A set that runs
        // to the end of the data is not taken either, as no start code marks where it stops.
        if (IsSliceType(type) || !endsAtStartCode) return false;
        if (type == kNalSps) {
            seenSps = true;
            changed |= StoreIfDifferent(&m_sps, unit, len);
        } else if (type == kNalPps) {
            seenPps = true;
            changed |= StoreIfDifferent(&m_pps, unit, len);
        }
        // Stops as soon as both sets were seen, without walking through the picture data.
        return !(seenSps && seenPps);
    });
    return changed;
}

int CRtmpConnection::NextNalu(const uint8_t* pData, int iLen, const uint8_t** ppPayload, int* pPayloadLen,
                              bool* pKey) {
    *ppPayload = nullptr;
    *pPayloadLen = 0;
    *pKey = false;
    if (!pData || iLen <= 0) return 0;
    const int sc = StartCodeAt(pData, iLen);
    // Without a leading start code the whole input counts as used and no payload is given, so the
    // caller's loop ends.
    if (!sc) return iLen;
    const int begin = sc;
    int pos = sc;
    for (;;) {
        // Units of type 6 and up do not end the payload; it runs on through the first unit of a
        // lower type, and that unit decides *pKey. In 00 00 01 06 05 00 00 01 41 9A the SEI at 3
        // is passed, the slice at 8 ends it, and the payload is the 7 bytes from 3 on.
        const int type = pos < iLen ? (pData[pos] & 0x1F) : 0;
        const int next = FindStartCode(pData, iLen, pos + 1);
        if (next >= iLen || type < kNalSei) {
            *pKey = type == kNalIdr;
            *ppPayload = pData + begin;
            *pPayloadLen = TrimEnd(pData, begin, next) - begin;
            return next;  // iLen at the end; else the next start code begins what remains
        }
        pos = next + 3;
    }
}

bool CRtmpConnection::IsKeyAccessUnit(const uint8_t* pData, int iLen) {
    bool key = false;
    ForEachNal(pData, iLen, [&](const uint8_t* unit, int, bool) {
        const int type = unit[0] & 0x1F;
        // Units ahead of the first slice are skipped, and that slice alone decides: SPS, PPS, IDR
        // gives true. Null, empty or slice-free data gives false.
        if (!IsSliceType(type)) return true;
        key = type == kNalIdr;
        return false;
    });
    return key;
}

bool CRtmpConnection::AvcSequenceHeaderBody(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps,
                                            std::vector<uint8_t>* pBody) {
    // Three bytes after the SPS's first one are copied into the header, so it needs at least four.
    // Both lengths are written as 16 bits, hence the upper bound.
    if (sps.size() < 4 || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF) return false;
    std::vector<uint8_t>& b = *pBody;
    b.clear();
    // The 16 extra bytes are the 13 of head and the 3 that stand before the PPS.
    b.reserve(sps.size() + pps.size() + 16);
    // The first five bytes mark a key frame in AVC, a sequence header and a zero composition time;
    // the decoder configuration follows. Its 0xFF announces 4-byte unit lengths, which must agree
    // with the PutBe32 in WriteVideoTagBody, and 0xE1 announces one SPS.
    const uint8_t head[] = {0x17, 0x00, 0x00, 0x00, 0x00, 0x01, sps[1], sps[2], sps[3], 0xFF, 0xE1,
                            static_cast<uint8_t>(sps.size() >> 8), static_cast<uint8_t>(sps.size())};
    b.insert(b.end(), head, head + sizeof(head));
    b.insert(b.end(), sps.begin(), sps.end());
    b.push_back(0x01);
    b.push_back(static_cast<uint8_t>(pps.size() >> 8));
    b.push_back(static_cast<uint8_t>(pps.size()));
    b.insert(b.end(), pps.begin(), pps.end());
    return true;
}

size_t CRtmpConnection::VideoTagBodySize(const uint8_t* pPayload, int iLen) {
    // Five bytes of video header and four of length precede the payload, so 100 bytes need 109.
    // Zero tells SendH264Nalu that there is nothing to send.
    return pPayload && iLen > 0 ? 9 + static_cast<size_t>(iLen) : 0;
}

// pDst must have room for VideoTagBodySize bytes; SendTag allocates exactly that many.
size_t CRtmpConnection::WriteVideoTagBody(const uint8_t* pPayload, int iLen, bool bKey, uint8_t* pDst) {
    pDst[0] = bKey ? 0x17 : 0x27;
    pDst[1] = 0x01;  // NALU
    pDst[2] = 0;     // composition time
    pDst[3] = 0;
    pDst[4] = 0;
    PutBe32(pDst + 5, static_cast<uint32_t>(iLen));
    std::memcpy(pDst + 9, pPayload, static_cast<size_t>(iLen));
    return 9 + static_cast<size_t>(iLen);
}

int CRtmpConnection::SendH264AccessUnit(const RtmpOperation* pOperation) {
    // Done first, so that a key picture goes out with the parameter sets of its own access unit.
    ExtractSpsPps(pOperation->pData, pOperation->iLen);
    const uint8_t* p = pOperation->pData;
    int n = pOperation->iLen;
    int sent = 0;
    while (n > 0) {
        const uint8_t* payload;
        int payloadLen;
        bool key;
        const int used = NextNalu(p, n, &payload, &payloadLen, &key);
        if (used <= 0) break;
        // Until a sequence header has gone out, only a key payload may open the stream, since a
        // decoder could not use the others. The connection is checked for each payload because
        // SendTag may lose it halfway through the unit.
        if (payloadLen > 0 && (m_bSequenceSent || key) && m_bRtmpConnect)
            sent += SendH264Nalu(payload, payloadLen, key, pOperation->dwTimeStamp) ? 1 : 0;
        p += used;
        n -= used;
    }
    return sent;
}

int CRtmpConnection::SendH264Nalu(const uint8_t* pPayload, int iLen, bool bKey, uint32_t dwTimeStamp) {
    const size_t bodySize = VideoTagBodySize(pPayload, iLen);
    if (!bodySize) return 0;
    // Repeated before every key payload while both sets are known, not just the first, so changed
    // parameter sets reach the player with the picture that needs them.
    if (bKey && !m_sps.empty() && !m_pps.empty()) {
        // A frame must not go out ahead of its parameter sets.
        if (!SendAvcSequenceHeader()) return 0;
        m_bSequenceSent = true;
    }
    return SendTag(kPacketVideo, RTMP_PACKET_SIZE_LARGE, TagTime(dwTimeStamp), bodySize,
                   [&](uint8_t* dst) { WriteVideoTagBody(pPayload, iLen, bKey, dst); });
}

int CRtmpConnection::SendAvcSequenceHeader() {
    std::vector<uint8_t> body;
    if (!AvcSequenceHeaderBody(m_sps, m_pps, &body)) return 0;
    // Time 0 is given directly and not through TagTime, so the header does not fix the epoch; the
    // first real media does.
    return SendTag(kPacketVideo, RTMP_PACKET_SIZE_MEDIUM, 0, body.size(),
                   [&](uint8_t* dst) { std::memcpy(dst, body.data(), body.size()); });
}

// ---- audio ----

bool CRtmpConnection::AacConfigFromAdts(const uint8_t* pAdts, int iLen, uint8_t pConfig[2]) {
    if (!pAdts || iLen < 7) return false;
    // ADTS stores the object type less one in two bits.
    const int objectType = (pAdts[2] >> 6) + 1;
    const int index = (pAdts[2] >> 2) & 0x0F;
    // Bit 1 of byte 2 is the private bit, not part of the channel configuration.
    const int channels = ((pAdts[2] & 0x01) << 2) | (pAdts[3] >> 6);
    // Packs five bits of object type, four of rate index and four of channels into two bytes. Type
    // 2, index 4 and 2 channels give 16 + 2 = 0x12 and 0 + 16 = 0x10; with index 3 the low index
    // bit moves over, giving 0x11 and 0x90.
    pConfig[0] = static_cast<uint8_t>(objectType * 8 + (index >> 1));
    pConfig[1] = static_cast<uint8_t>(((index << 7) & 0xFF) + channels * 8);
    return true;
}

int CRtmpConnection::SendAacFrame(const uint8_t* pFrame, int iLen, uint32_t dwTimeStamp) {
    if (!m_bAudioHeaderSent) {
        uint8_t config[2];
        if (!AacConfigFromAdts(pFrame, iLen, config)) return 0;
        // Also 0 when SendTag had to reconnect. The flag then stays clear, and the next frame
        // tries the header again.
        if (!SendAacSequenceHeader(config)) return 0;
        m_bAudioHeaderSent = true;
    }
    // The frame is expected to carry a 7-byte ADTS header, which is left out here because the
    // sequence header already describes the sound. A frame with nothing behind it is turned away
    // by SendAacRaw.
    return SendAacRaw(pFrame + 7, iLen - 7, dwTimeStamp);
}

int CRtmpConnection::SendAacSequenceHeader(const uint8_t pConfig[2]) {
    return SendTag(kPacketAudio, RTMP_PACKET_SIZE_LARGE, 0, 4, [&](uint8_t* dst) {
        // FLV uses this fixed first byte for AAC; the player takes the real rate and channels from
        // the two configuration bytes.
        dst[0] = 0xAF;
        dst[1] = 0x00;
        dst[2] = pConfig[0];
        dst[3] = pConfig[1];
    });
}

int CRtmpConnection::SendAacRaw(const uint8_t* pRaw, int iLen, uint32_t dwTimeStamp) {
    if (iLen <= 0) return 0;
    return SendTag(kPacketAudio, RTMP_PACKET_SIZE_MEDIUM, TagTime(dwTimeStamp), static_cast<size_t>(iLen) + 2,
                   [&](uint8_t* dst) {
                       dst[0] = 0xAF;
                       // One marks raw AAC data, where the sequence header has zero; these two
                       // bytes are the 2 added to the size.
                       dst[1] = 0x01;
                       std::memcpy(dst + 2, pRaw, static_cast<size_t>(iLen));
                   });
}
