/*
 * Runs HTTP exchanges one at a time on libcurl's multi interface and presents them as blocking
 * steps in the WinHTTP manner. OpenPostConn sets the host, port and session; then OpenRequest,
 * AddRequestHeaders, SendRequest, WriteData where the body follows in pieces, ReceiveResponse and
 * ReadData must come in that order, and calls out of order fail with an error number. The libcurl
 * callbacks move bytes between the transfer and the buffers in Request, pausing it when a buffer
 * runs dry or full, while Drive turns the transfer until the step's condition holds. Post, the two
 * multipart uploads and downloadFile2 are built from these steps, and failures leave their number
 * in m_lastError for the log lines.
 */
#include "app/portal/MyWinHttp.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/Log.h"
#include "app/portal/NetSettings.h"
#include "common/AddressForLog.h"
#include "common/CurlUrl.h"
#include "platform/text/GbkCodec.h"

namespace {

// Error numbers of the failures, as the log lines report them.
constexpr int kErrInvalidHandle = 6;
constexpr int kErrInsufficientBuffer = 122;
constexpr int kErrTimeout = 12002;
constexpr int kErrInvalidUrl = 12005;
constexpr int kErrUnrecognizedScheme = 12006;
constexpr int kErrNameNotResolved = 12007;
// Stands for a step called in the wrong state: headers after sending, reading before the reply's
// head has arrived, or writing more than was announced.
constexpr int kErrIncorrectHandleState = 12019;
constexpr int kErrCannotConnect = 12029;
constexpr int kErrConnectionError = 12030;
// The two Query methods put this straight into their log lines; it does not pass through Fail, so
// m_lastError keeps its earlier value.
constexpr int kErrHeaderNotFound = 12150;
constexpr int kErrSecureFailure = 12175;
constexpr int kErrOutOfMemory = 8;
// Set by Drive when it finds the flag behind m_abort raised.
constexpr int kErrOperationCancelled = 12017;

// Limits of the URL splitter's buffers (characters, with the closing zero).
constexpr size_t kHostBufferChars = 256;
// The closing zero counts, so the longest accepted path has 2047 characters and the longest host
// 255.
constexpr size_t kPathBufferChars = 2048;

// Upload pieces and reply pieces, as WinHTTP callers use them.
constexpr size_t kFileBufferBytes = 65536;
constexpr uint32_t kReplyReadBytes = 1024;
// Reply bytes held before the transfer is paused until the caller reads.
constexpr size_t kMaxBufferedReply = 256 * 1024;
// A Content-Length larger than this is not reserved up front.
constexpr size_t kMaxReplyReserve = 1 << 20;
// Longest single poll, so that idle limits are checked often enough.
constexpr long kPollSliceMs = 50;
// Largest reply text (the platform's replies are small JSON texts) and
// largest downloaded file.
constexpr size_t kMaxReplyTextBytes = 8u << 20;
// Checked twice in downloadFile2: against the announced length before reading, and against the
// bytes received, because a server may announce no length.
constexpr uint64_t kMaxDownloadBytes = 64u << 20;

using Clock = std::chrono::steady_clock;

// Time for count bytes at the slowest rate a transfer may have.
Clock::duration TransferAllowance(uint64_t count) {
    // Multiplying before dividing keeps small counts from rounding away: 500 bytes at 1000 bytes
    // per second give 500 ms, not 0. The configured rate must not be zero.
    return std::chrono::milliseconds(count * 1000 / NetSettings::GetMinTransferBytesPerSecond());
}

// Folds libcurl's results into the smaller set of numbers above. A result without a case of its
// own, such as a connection dropped in mid-transfer, becomes kErrConnectionError.
int ErrorOfCurl(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return kErrTimeout;
        case CURLE_COULDNT_RESOLVE_HOST:
            return kErrNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return kErrCannotConnect;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return kErrInvalidUrl;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CIPHER:
            return kErrSecureFailure;
        default:
            return kErrConnectionError;
    }
}

// Folds ASCII letters by hand, so the comparison of header names does not depend on the process
// locale.
bool IEquals(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Text made of blanks alone gives an empty string; the early return is needed because substr would
// throw for a start of npos.
std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// OpenRequest pastes the host into a URL, so characters that would end the host part or start
// another one are refused, as are blanks and control characters. Bytes above 0x7f pass, because c
// is unsigned.
bool ValidHost(const std::string& host) {
    if (host.empty()) return false;
    for (unsigned char c : host) {
        if (c <= ' ' || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') return false;
    }
    return true;
}

// Splits scheme://[user@]host[:port][/path][?query][#fragment] with libcurl's
// URL parser: the scheme in lower case, the host as the parser reads it
// (percent-decoded, a numeric IPv4 address in dotted form, "[v6]" in its
// brackets with its zone), the port written (0 without one), the path as
// written (empty without one) and from the first "?" or "#" on. 0 or the
// error number.
int SplitUrl(const std::string& url, std::string* scheme, std::string* host, int* port, std::string* path,
             std::string* extra) {
    CurlUrlPtr parsed(curl_url());
    if (!parsed) return kErrOutOfMemory;
    // The flags keep the parser from being stricter or more helpful than wanted: unknown schemes
    // get through, "/../" in a path is not resolved, and spaces are accepted.
    const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                      CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE);
    if (rc == CURLUE_BAD_SCHEME || rc == CURLUE_UNSUPPORTED_SCHEME || rc == CURLUE_NO_SCHEME)
        return kErrUnrecognizedScheme;
    if (rc != CURLUE_OK || !CurlUrlPart(parsed.get(), CURLUPART_SCHEME, scheme)) return kErrInvalidUrl;
    // The cracker wants the host right after "://".
    const size_t hostAt = HostOffset(url, *scheme);
    if (hostAt == std::string::npos) return kErrUnrecognizedScheme;
    if (hostAt >= url.size() || url[hostAt] == '/') return kErrInvalidUrl;
    if (!CurlUrlPart(parsed.get(), CURLUPART_HOST, host)) return kErrInvalidUrl;
    AddCurlUrlZone(parsed.get(), host);
    if (!ValidHost(*host)) return kErrInvalidUrl;
    std::string portText;
    *port = 0;
    // Without a written port the value stays 0, and CrackUrlEx fills in the default of the scheme.
    // A written port 0 is refused, so 0 keeps that one meaning.
    if (CurlUrlPart(parsed.get(), CURLUPART_PORT, &portText)) {
        *port = std::atoi(portText.c_str());
        if (*port < 1 || *port > 65535) return kErrInvalidUrl;
    }
    // The parser gives "/" for a URL without a path; the cracker gives none.
    const size_t parameters = url.find_first_of("?#", hostAt);
    if (url.find('/', hostAt) < parameters) CurlUrlPart(parsed.get(), CURLUPART_PATH, path);
    std::string query;
    std::string fragment;
    extra->clear();
    // The separators are put back because the parser returns the parts without them: "/p?a=1#f"
    // leaves "?a=1#f" in extra.
    if (CurlUrlPart(parsed.get(), CURLUPART_QUERY, &query)) *extra += "?" + query;
    if (CurlUrlPart(parsed.get(), CURLUPART_FRAGMENT, &fragment)) *extra += "#" + fragment;
    // Tested last, on the parts as the parser gave them; the length of extra is not limited.
    if (host->size() >= kHostBufferChars || path->size() >= kPathBufferChars) return kErrInsufficientBuffer;
    return 0;
}

}  // namespace

// The session: a multi handle whose connection cache the requests share.
struct CMyWinHttp::Session {
    CURLM* multi = nullptr;
    // The request must be destroyed before this runs, because its destructor still takes its easy
    // handle out of this multi handle. CloseHandles keeps that order.
    ~Session() {
        if (multi) curl_multi_cleanup(multi);
    }
};

// The current request and the state its libcurl callbacks share with the
// driving loop.
struct CMyWinHttp::Request {
    CURL* easy = nullptr;
    // Borrowed from the Session, never freed here; it must outlive the request.
    CURLM* multi = nullptr;
    // libcurl keeps the pointer to this list and does not copy it, so the list has to live as long
    // as the easy handle uses it.
    curl_slist* headers = nullptr;
    Method method = Method::kGet;
    bool added = false;   // in the multi handle
    bool done = false;    // the transfer ended (result tells how)
    bool failed = false;  // given up (time-out); unusable
    CURLcode result = CURLE_OK;
    uint64_t progress = 0;  // bytes moved in either direction
    // The whole exchange ends by then, however the bytes trickle.
    Clock::time_point deadline = Clock::time_point::max();

    // Request body: bytes written but not yet taken by libcurl.
    std::string pending;
    // Offset of the first byte in pending that libcurl has not taken; bytes before it are used up.
    size_t pendingPos = 0;
    // Set when OnRead ran out of bytes before the announced end. The upload then stands still
    // until Unpause is called.
    bool readPaused = false;
    // The body length promised to the server in SendRequest. WriteData never lets the body grow
    // past it, and ReceiveResponse demands that it has been reached.
    uint64_t announced = 0;
    uint64_t taken = 0;

    // Reply: the header block being read, then the body.
    bool headersDone = false;
    // Status of the header block read last; it may be an interim one until headersDone is set.
    long status = 0;
    std::vector<std::pair<std::string, std::string>> replyHeaders;
    std::string received;
    size_t receivedPos = 0;
    bool writePaused = false;

    // The order matters: the easy handle leaves the multi handle before it is cleaned up, and the
    // header list is freed after the handle that refers to it.
    ~Request() {
        if (easy) {
            if (added) curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
        if (headers) curl_slist_free_all(headers);
    }

    size_t PendingBytes() const { return pending.size() - pendingPos; }
    size_t ReceivedBytes() const { return received.size() - receivedPos; }

    // libcurl asks here for the next piece of the request body. It gets what is pending, and taken
    // and progress move on by the same amount, so that Drive sees the transfer as alive.
    static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
        Request* r = static_cast<Request*>(user);
        const size_t available = r->PendingBytes();
        if (available == 0) {
            // Returning 0 tells libcurl that the body has ended, which is right only once the
            // announced length has been handed over. Before that an empty buffer just means that
            // the next WriteData has not come yet, so the transfer is paused.
            if (r->taken >= r->announced) return 0;
            r->readPaused = true;
            return CURL_READFUNC_PAUSE;
        }
        const size_t n = std::min(available, size * count);
        std::memcpy(buffer, r->pending.data() + r->pendingPos, n);
        r->pendingPos += n;
        r->taken += n;
        r->progress += n;
        // Emptying the buffer once it is used up keeps a long upload from collecting the pieces
        // already sent.
        if (r->pendingPos == r->pending.size()) {
            r->pending.clear();
            r->pendingPos = 0;
        }
        return n;
    }

    // Reply bytes pile up in received until ReadData fetches them. The limit is tested before
    // appending, so the buffer may go over it by one piece. A paused piece is not counted in
    // progress, since libcurl delivers it again later.
    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        Request* r = static_cast<Request*>(user);
        const size_t n = size * count;
        if (r->ReceivedBytes() >= kMaxBufferedReply) {
            r->writePaused = true;
            return CURL_WRITEFUNC_PAUSE;  // libcurl keeps the data for later
        }
        // Restarts the buffer once the reader has caught up, so it does not grow with the whole
        // length of the reply.
        if (r->receivedPos > 0 && r->receivedPos == r->received.size()) {
            r->received.clear();
            r->receivedPos = 0;
        }
        r->received.append(data, n);
        r->progress += n;
        return n;
    }

    // libcurl calls this with one complete header line at a time, the status line and the closing
    // blank line included.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        Request* r = static_cast<Request*>(user);
        const size_t n = size * count;
        r->progress += n;
        const std::string line(data, n);
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new block: an interim 1xx one or the final one.
            r->replyHeaders.clear();
            // In "HTTP/1.1 200 OK" the space is at offset 8 and atol reads 200, stopping at the
            // next space. A status line without a space gives 0.
            const size_t space = line.find(' ');
            r->status = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
        } else if (line == "\r\n" || line == "\n") {
            // The blank line after an interim block such as 100 does not finish the headers,
            // because the final block is still to come. A status below 100 is no interim one and
            // does finish them, so the caller is not left waiting.
            if (r->status >= 200 || r->status < 100) r->headersDone = true;
        } else {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                r->replyHeaders.emplace_back(TrimBlanks(line.substr(0, colon)), TrimBlanks(line.substr(colon + 1)));
            }
        }
        // libcurl ends the transfer with an error if the returned count differs from what it
        // passed, so ignored lines are reported as consumed too.
        return n;
    }

    // Gives the first header of that name in the final block, or null. The pointer goes into
    // replyHeaders and lasts until that vector changes or the request is closed.
    const std::string* Header(const char* name) const {
        for (const auto& header : replyHeaders) {
            if (IEquals(header.first, name)) return &header.second;
        }
        return nullptr;
    }

    void Unpause() {
        if (readPaused || writePaused) {
            // The flags are cleared before the call because curl_easy_pause may run the callbacks
            // at once, and these may pause again. Clearing afterwards would lose that new pause
            // and leave the transfer stuck.
            readPaused = false;
            writePaused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
    }
};

// The boundary as the Content-Type header names it. The lines inside the body put two more dashes
// in front of it.
CMyWinHttp::CMyWinHttp() : csBoundary("---------------------------7d8bb080c3a") {}

CMyWinHttp::~CMyWinHttp() {
    CloseHandles();
}

// ---- URL ----

bool CMyWinHttp::CrackUrlEx(const std::string& url, std::string& csHostName, int& nHostPort,
                            std::string& csUrlPathOnly, std::string& csExtraInfo, bool& bHttps) {
    std::string scheme;
    std::string host;
    std::string path;
    std::string extra;
    int port = 0;
    const int error = SplitUrl(url, &scheme, &host, &port, &path, &extra);
    if (error) {
        LogWarn("lumo - CMyWinHttp::CrackUrlEx() WinHttpCrackUrl failed. URL=%s err=%d", AddressForLog(url).c_str(),
                error);
        return false;
    }
    // A scheme other than these three keeps port 0.
    if (port == 0) {
        if (scheme == "http") {
            port = 80;
        } else if (scheme == "https") {
            port = 443;
        } else if (scheme == "ftp") {
            port = 21;
        }
    }
    // The results are written only after the split has succeeded, so a failed call leaves the
    // caller's variables as they were.
    csHostName = host;
    nHostPort = port;
    csUrlPathOnly = path;
    csExtraInfo = extra;
    // For other schemes bHttps keeps the value the caller gave it.
    if (scheme == "http") {
        bHttps = false;
    } else if (scheme == "https") {
        bHttps = true;
    }
    return true;
}

// ---- session and connection ----

bool CMyWinHttp::OpenPostConn(const std::string& host, int port, const std::string& agent) {
    csHostName = host;
    nHostPort = port;
    // Drops an earlier request and session, and with them the cached connections, before a new
    // session is made.
    CloseHandles();
    hSession = std::make_unique<Session>();
    hSession->multi = curl_multi_init();
    if (!hSession->multi) {
        hSession.reset();
        LogWarn("lumo - CMyWinHttp::OpenPostConn() WinHttpOpen failed. host=%s port=%d err=%d", host.c_str(), port,
                kErrOutOfMemory);
        return false;
    }
    m_agent = agent;
    // Port 0 is allowed; OpenRequest then writes no port and libcurl uses the default of the
    // scheme. After a failure here the session exists but hConnect is false, so OpenRequest
    // refuses to work.
    if (!ValidHost(host) || port < 0 || port > 65535) {
        LogWarn("lumo - CMyWinHttp::OpenPostConn() WinHttpConnect failed. host=%s port=%d err=%d", host.c_str(), port,
                kErrInvalidUrl);
        return false;
    }
    // No connection is made yet. This only records that host and port are usable; libcurl connects
    // when the first request is driven.
    hConnect = true;
    return true;
}

void CMyWinHttp::CloseRequest() {
    hRequest.reset();
}

void CMyWinHttp::CloseHandles() {
    // The request goes first, since it unhooks itself from the multi handle owned by the session.
    CloseRequest();
    hConnect = false;
    hSession.reset();
}

void CMyWinHttp::Fail(int error) {
    m_lastError = error;
}

// ---- one request ----

bool CMyWinHttp::OpenRequest(Method method, const std::string& object, bool https) {
    // There is one request at a time. Opening the next ends the last one, while its connection may
    // stay in the multi handle's cache for reuse.
    CloseRequest();
    if (!hSession || !hConnect) {
        Fail(kErrInvalidHandle);
        return false;
    }
    // Held by a unique_ptr until everything is set up, so an early return releases the handle.
    auto request = std::make_unique<Request>();
    request->easy = curl_easy_init();
    if (!request->easy) {
        Fail(kErrOutOfMemory);
        return false;
    }
    request->multi = hSession->multi;
    request->method = method;
    std::string host = csHostName;
    if (host.find(':') != std::string::npos && host[0] != '[') host = "[" + host + "]";
    std::string url = std::string(https ? "https://" : "http://") + host;
    if (nHostPort > 0) url += ":" + std::to_string(nHostPort);
    if (object.empty() || object[0] != '/') url += '/';
    url += object;

    const NetSettings& settings = NetSettings::Instance();
    const std::string caFile = settings.GetCaFile();
    CURL* easy = request->easy;
    // Keeps libcurl from using signals for its time-outs, which is unsuitable in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, settings.GetConnectTimeoutMs());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    if (!m_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, m_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
    // The callbacks get the raw pointer. It stays valid after the move into hRequest, because
    // moving the unique_ptr does not move the object.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, request.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Request::OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
    // WinHTTP sends the body at once, without waiting for "100 Continue".
    request->headers = curl_slist_append(request->headers, "Expect:");
    hRequest = std::move(request);
    return true;
}

// Takes one or more "Name: value" lines separated by CRLF, with or without a CRLF at the end. It
// has to run between OpenRequest and SendRequest, as the list is handed to libcurl there.
bool CMyWinHttp::AddRequestHeaders(const std::string& headers) {
    if (!hRequest || hRequest->added) {
        Fail(kErrIncorrectHandleState);
        return false;
    }
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find("\r\n", start);
        if (end == std::string::npos) end = headers.size();
        const std::string line = headers.substr(start, end - start);
        start = end + 2;
        if (line.empty()) continue;
        // A line needs a colon to be a header, and a single CR or LF left inside it could break
        // the header block apart. Lines before the refused one have already been added.
        if (line.find(':') == std::string::npos || line.find_first_of("\r\n") != std::string::npos) {
            Fail(kErrInvalidUrl);
            return false;
        }
        hRequest->headers = curl_slist_append(hRequest->headers, line.c_str());
    }
    return true;
}

// The heart of the class: runs the transfer on the calling thread until ready() holds. False means
// that it ended, was aborted or ran out of time. idleMs limits the time without any byte moving,
// while the request's deadline limits the whole exchange. A request marked failed stays unusable,
// and later calls return false at once.
template <typename Ready>
bool CMyWinHttp::Drive(Ready ready, long idleMs) {
    Request& r = *hRequest;
    Clock::time_point lastMove = Clock::now();
    uint64_t seen = r.progress;
    for (;;) {
        // Tested before any network work, so a condition that already holds costs nothing, even
        // for a request that has ended.
        if (ready()) return true;
        if (r.done || r.failed) return false;
        // Looked at in every round. As one poll lasts at most kPollSliceMs, a raised flag is
        // noticed within about 50 ms plus the time the callbacks take.
        if (m_abort && m_abort->load()) {
            r.failed = true;
            Fail(kErrOperationCancelled);
            LogWarn("lumo - CMyWinHttp transfer aborted. host=%s port=%d", csHostName.c_str(), nHostPort);
            return false;
        }
        int running = 0;
        if (curl_multi_perform(r.multi, &running) != CURLM_OK) {
            r.failed = true;
            Fail(kErrConnectionError);
            return false;
        }
        int queued = 0;
        // The queue has to be emptied after each perform, as the end of the transfer is reported
        // only through it.
        while (CURLMsg* message = curl_multi_info_read(r.multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == r.easy) {
                r.done = true;
                r.result = message->data.result;
            }
        }
        // Has to come before the test of r.done: a short reply can deliver its last bytes and
        // finish within the same perform, and those bytes must still reach the caller.
        if (ready()) return true;
        // A transfer that ended well also returns false, since the awaited condition can no longer
        // come true, but it sets no error. ReadData relies on this to recognise the end of the
        // reply.
        if (r.done) {
            if (r.result != CURLE_OK) {
                Fail(ErrorOfCurl(r.result));
                LogWarn("lumo - CMyWinHttp transfer failed. host=%s port=%d res=%s", csHostName.c_str(), nHostPort,
                        curl_easy_strerror(r.result));
            }
            return false;
        }
        const Clock::time_point now = Clock::now();
        // Any byte moved since the last round restarts the idle time.
        if (r.progress != seen) {
            seen = r.progress;
            lastMove = now;
        }
        // Progress does not help here: a peer sending one byte now and then passes the idle test
        // but not this one.
        if (now >= r.deadline) {
            r.failed = true;
            Fail(kErrTimeout);
            LogWarn("lumo - CMyWinHttp transfer over its deadline. host=%s port=%d", csHostName.c_str(), nHostPort);
            return false;
        }
        const long idle = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastMove).count());
        if (idle >= idleMs) {
            r.failed = true;
            Fail(kErrTimeout);
            LogWarn("lumo - CMyWinHttp transfer timed out. host=%s port=%d idleMs=%ld", csHostName.c_str(), nHostPort,
                    idleMs);
            return false;
        }
        // Sleeps until a socket is ready, but no longer than the rest of the idle time: with
        // idleMs 30000 and 29980 ms gone the wait is 20 ms, not 50. The value stays positive
        // because idle is below idleMs here.
        curl_multi_poll(r.multi, nullptr, 0, static_cast<int>(std::min(kPollSliceMs, idleMs - idle)), nullptr);
    }
}

// Starts the request. optional is the first part of the body, and totalLength counts the whole
// body including what WriteData adds later. Both matter for a POST only, apart from the time that
// totalLength adds to the deadline.
bool CMyWinHttp::SendRequest(const std::string& optional, uint64_t totalLength) {
    if (!hRequest || hRequest->added) {
        Fail(kErrIncorrectHandleState);
        return false;
    }
    Request& r = *hRequest;
    CURL* easy = r.easy;
    // Set only now because the list is complete; AddRequestHeaders refuses further lines once the
    // request has been added.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, r.headers);
    switch (r.method) {
        case Method::kHead:
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            break;
        case Method::kGet:
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            break;
        case Method::kPost:
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // This becomes the Content-Length, so exactly this many bytes have to follow.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(totalLength));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Request::OnRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, &r);
            r.announced = totalLength;
            r.pending = optional;
            break;
    }
    if (curl_multi_add_handle(r.multi, easy) != CURLM_OK) {
        Fail(kErrConnectionError);
        return false;
    }
    // Marks the handle as belonging to the multi handle, so the destructor knows that it has to be
    // removed, even if the sending below fails.
    r.added = true;
    // One limit for the whole exchange, stretched by the size of the upload. The reply's size is
    // unknown here; downloadFile2 adds time for it later.
    r.deadline = Clock::now() + std::chrono::milliseconds(NetSettings::Instance().GetExchangeTimeoutMs()) +
                 TransferAllowance(totalLength);
    // With an empty optional nothing is pending, so this returns true without touching the
    // network. GET, HEAD and the multipart uploads therefore meet connection errors only in the
    // following ReceiveResponse or WriteData.
    return Drive([&r] { return r.PendingBytes() == 0; }, NetSettings::Instance().GetSendTimeoutMs());
}

bool CMyWinHttp::ReceiveResponse() {
    if (!hRequest || !hRequest->added) {
        Fail(kErrIncorrectHandleState);
        return false;
    }
    Request& r = *hRequest;
    if (r.method == Method::kPost && r.taken < r.announced) {
        // Less written than announced: the server would wait for the rest.
        Fail(kErrIncorrectHandleState);
        return false;
    }
    // Waits for the final header block only. Body bytes that arrive with it are kept in received
    // for ReadData.
    return Drive([&r] { return r.headersDone; }, NetSettings::Instance().GetReceiveTimeoutMs());
}

// Blocks until libcurl has taken the whole piece, so the caller may reuse its buffer afterwards.
// written counts the bytes taken, also when the call fails halfway.
bool CMyWinHttp::WriteData(const void* data, uint32_t length, uint32_t* written) {
    if (written) *written = 0;
    // The piece has to fit into what was announced: with 100 announced and 60 taken, 40 more are
    // accepted and 50 are refused before anything is sent.
    bool ok = hRequest && hRequest->added && !hRequest->done && !hRequest->failed &&
              hRequest->taken + hRequest->PendingBytes() + length <= hRequest->announced;
    if (ok) {
        Request& r = *hRequest;
        const uint64_t before = r.taken;
        r.pending.append(static_cast<const char*>(data), length);
        // OnRead has probably paused the upload for lack of bytes. The new ones have to be in
        // pending before it is woken, or it would pause again at once.
        r.Unpause();
        ok = Drive([&r] { return r.PendingBytes() == 0; }, NetSettings::Instance().GetSendTimeoutMs());
        if (written) *written = static_cast<uint32_t>(r.taken - before);
    } else {
        Fail(kErrIncorrectHandleState);
    }
    if (!ok) {
        LogWarn("lumo - CMyWinHttp::WriteData() WinHttpWriteData failed. host=%s port=%d err=%d", csHostName.c_str(),
                nHostPort, m_lastError);
    }
    return ok;
}

// Hands out at most maximum bytes and waits only when nothing is buffered. True with a count of 0
// is the end of the reply; false is a failure or a reply that was cut off.
bool CMyWinHttp::ReadData(void* buffer, uint32_t maximum, uint32_t* read) {
    if (read) *read = 0;
    if (!hRequest || !hRequest->added || !hRequest->headersDone) {
        Fail(kErrIncorrectHandleState);
        return false;
    }
    Request& r = *hRequest;
    if (r.ReceivedBytes() == 0) {
        // The buffer is empty now, so a transfer stopped by OnWrite for a full buffer can go on.
        r.Unpause();
        const bool ready = Drive([&r] { return r.ReceivedBytes() > 0; }, NetSettings::Instance().GetReceiveTimeoutMs());
        if (!ready) {
            // The end of a complete reply reads as 0 bytes.
            return r.done && r.result == CURLE_OK;
        }
    }
    const size_t n = std::min<size_t>(r.ReceivedBytes(), maximum);
    std::memcpy(buffer, r.received.data() + r.receivedPos, n);
    r.receivedPos += n;
    if (read) *read = static_cast<uint32_t>(n);
    return true;
}

// Gives 0, which is no HTTP status, while there is no complete header block, so the callers'
// comparisons with 200 fail by themselves.
uint32_t CMyWinHttp::QueryStatusCode() {
    if (!hRequest || !hRequest->headersDone) {
        const int error = hRequest ? kErrHeaderNotFound : kErrInvalidHandle;
        LogWarn("lumo - CMyWinHttp::QueryStatusCode() WINHTTP_QUERY_STATUS_CODE error. status=%d err=%d", 0, error);
        return 0;
    }
    return static_cast<uint32_t>(hRequest->status);
}

// Returns 0 for a missing length as well as for a real 0, so callers treat 0 as unknown and read
// to the end of the transfer.
uint32_t CMyWinHttp::QueryContentLength() {
    const std::string* value = hRequest && hRequest->headersDone ? hRequest->Header("Content-Length") : nullptr;
    if (!value) {
        LogWarn("lumo - CMyWinHttp::QueryContentLength() WINHTTP_QUERY_CONTENT_LENGTH error. err=%d",
                kErrHeaderNotFound);
        return 0;
    }
    unsigned long long length = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') break;
        length = length * 10 + static_cast<unsigned>(c - '0');
        // A length beyond 32 bits is reported as unknown rather than wrapped to a small number.
        // Testing after each digit also keeps the 64-bit sum from overflowing.
        if (length > 0xFFFFFFFFull) return 0;
    }
    return static_cast<uint32_t>(length);
}

// Reads the body of a reply whose headers have arrived. On failure the text read so far is still
// stored in reply, so the result has to be checked.
bool CMyWinHttp::ReadReply(std::string* reply) {
    const uint32_t expected = QueryContentLength();
    std::string bytes;
    bytes.reserve(std::min<size_t>(expected, kMaxReplyReserve));
    // A reply announced as larger than the limit fails without a single read.
    bool ok = expected <= kMaxReplyTextBytes;
    char piece[kReplyReadBytes];
    while (ok) {
        uint32_t n = 0;
        if (!ReadData(piece, kReplyReadBytes, &n)) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // Needed besides the test of the announced length, since a chunked reply has none.
        if (bytes.size() + n > kMaxReplyTextBytes) {
            LogWarn("lumo - CMyWinHttp reply too large. host=%s port=%d", csHostName.c_str(), nHostPort);
            ok = false;
            break;
        }
        bytes.append(piece, n);
        // Stops once the announced bytes are there instead of waiting for one more read to report
        // the end.
        if (expected != 0 && bytes.size() >= expected) break;
    }
    // The reply is a text: it ends at the first zero byte.
    reply->assign(bytes.c_str());
    return ok;
}

// ---- request operations ----

bool CMyWinHttp::Post(const std::string& object, const std::string& body, std::string& reply, bool https) {
    // Returns false so that each failing step can log and leave in one statement.
    auto warn = [&](const char* step) {
        LogWarn("lumo - %s() %s failed. host=%s port=%d obj=%s body=%s bHttps=%d err=%d", LOG_FN, step,
                csHostName.c_str(), nHostPort, AddressForLog(object).c_str(), FieldsForLog(body).c_str(), https ? 1 : 0,
                m_lastError);
        return false;
    };
    if (!OpenRequest(Method::kPost, object, https)) return warn("WinHttpOpenRequest");
    if (!AddRequestHeaders("Content-Type: application/x-www-form-urlencoded\r\n")) {
        return warn("WinHttpAddRequestHeaders");
    }
    // The whole body goes along as the optional part, so its size is also the announced length and
    // no WriteData follows.
    if (!SendRequest(body, body.size())) return warn("WinHttpSendRequest");
    if (!ReceiveResponse()) return warn("WinHttpReceiveResponse");
    const uint32_t status = QueryStatusCode();
    // For another status the body is not read and reply keeps what the caller had in it.
    if (status != 200 && status != 206) return false;
    std::string text;
    const bool ok = ReadReply(&text);
    reply = text;
    LogInfo("lumo - %s() receive %s", LOG_FN, reply.c_str());
    return ok;
}

// Builds the multipart body up to the first file byte: one part per field, then the headers of the
// file part. That part has to come last, because the file's bytes follow this text directly.
std::string CMyWinHttp::MakePreFileData(const FieldMap& fields) {
    std::string data;
    std::string logText;
    for (const auto& field : fields) {
        data += "--" + csBoundary + "\r\n" + "Content-Disposition: form-data; name=\"" + field.first + "\"" +
                "\r\n\r\n" + field.second + "\r\n";
        logText += field.first + ":" + field.second + "  ";
    }
    data += "--" + csBoundary + "\r\n" + "Content-Disposition: form-data; name=\"source\"; filename=\"unused\"" +
            "\r\n" + "Content-Type: image/pjpeg" + "\r\n" + "Content-Transfer-Encoding: binary" + "\r\n\r\n";
    // The fields are logged except in step 2, the step that carries file data in
    // PostWithFileMultipart.
    const auto step = fields.find("step");
    if (step == fields.end() || step->second != "2") {
        LogInfo("lumo - CMyWinHttp::MakePreFileData() post %s", logText.c_str());
    }
    return data;
}

std::string CMyWinHttp::MakePostFileEndData() {
    // The leading CRLF ends the file's bytes and belongs to the boundary, not to the file; the two
    // dashes at the end close the whole body.
    return "\r\n--" + csBoundary + "--\r\n";
}

std::string CMyWinHttp::MakeMultipartHeader() {
    return "Content-Type: multipart/form-data; boundary=" + csBoundary + "\r\n";
}

// Sends count bytes from the file's current position in pieces of up to 64 KiB: 100000 bytes go as
// 65536 and 34464. The file is neither rewound nor closed.
bool CMyWinHttp::WriteFileBytes(FILE* file, uint64_t count, const char* method) {
    // At least one byte is allocated, so the buffer is not empty even for a count of 0.
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(count, 1), kFileBufferBytes)));
    uint64_t total = 0;
    int writes = 0;
    while (total < count) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count - total, buffer.size()));
        const size_t got = std::fread(buffer.data(), 1, want, file);
        if (got == 0) break;  // the file ended early
        uint32_t written = 0;
        if (!WriteData(buffer.data(), static_cast<uint32_t>(got), &written)) {
            LogWarn("lumo - CMyWinHttp::%s() WriteData failed. dwNumberOfBytesWritten=%u nWriteCount=%d "
                    "dwTotalWriteSuccessNumber=%u",
                    method, written, writes, static_cast<unsigned>(total));
            return false;
        }
        total += written;
        ++writes;
    }
    // A file shorter than count is a failure, since the announced length can no longer be met.
    return total == count;
}

// Uploads a file in one request. The reply is only logged; the result tells whether the status was
// 200 or 206 and the reply was read completely.
bool CMyWinHttp::PostWithFile(const std::string& object, const FieldMap& fields, FILE* file, int64_t fileLength,
                              bool https) {
    auto warn = [&](const char* step) {
        LogWarn("lumo - %s() %s failed. host=%s port=%d obj=%s file_len=%d err=%d", LOG_FN, step,
                csHostName.c_str(), nHostPort, AddressForLog(object).c_str(), static_cast<int>(fileLength),
                m_lastError);
        return false;
    };
    // A negative length counts as 0, and then the file part is sent empty and file is not touched.
    const uint64_t length = fileLength > 0 ? static_cast<uint64_t>(fileLength) : 0;
    if (!OpenRequest(Method::kPost, object, https)) return warn("WinHttpOpenRequest");
    const std::string pre = MakePreFileData(fields);
    const std::string end = MakePostFileEndData();
    if (!AddRequestHeaders(MakeMultipartHeader())) return warn("WinHttpAddRequestHeaders");
    // Announces the three parts together: the text before the file, the file and the closing
    // boundary. What is written below has to add up to exactly this sum, or ReceiveResponse
    // refuses to wait for a reply.
    if (!SendRequest(std::string(), pre.size() + length + end.size())) return warn("WinHttpSendRequest");

    uint32_t written = 0;
    bool ok = WriteData(pre.data(), static_cast<uint32_t>(pre.size()), &written);
    if (!ok) {
        LogWarn("lumo - CMyWinHttp::PostWithFile() Write PreFileData failed. dwNumberOfBytesWritten=%u", written);
    } else if (length != 0) {
        // A null file with a length above 0 fails here, after the request has been started.
        ok = file && WriteFileBytes(file, length, "PostWithFile");
    }
    if (ok) {
        ok = WriteData(end.data(), static_cast<uint32_t>(end.size()), &written);
        if (!ok) {
            LogWarn("lumo - CMyWinHttp::PostWithFile() Write PostFileData failed. dwNumberOfBytesWritten=%u",
                    written);
        }
    }
    if (!ok) return false;
    if (!ReceiveResponse()) return warn("WinHttpReceiveResponse");
    const uint32_t status = QueryStatusCode();
    if (status != 200 && status != 206) return false;
    std::string reply;
    ok = ReadReply(&reply);
    LogInfo("lumo - %s() receive %s", LOG_FN, reply.c_str());
    return ok;
}

// One step of an upload in blocks, told apart by the field "step". Step 2 carries blockLength
// bytes from blockOffset of the file; other steps send the same form with an empty file part.
bool CMyWinHttp::PostWithFileMultipart(const std::string& object, const FieldMap& fields, FILE* file,
                                       int64_t blockOffset, uint32_t blockLength, std::string& reply, bool https) {
    auto warn = [&](const char* step) {
        LogWarn("lumo - %s() %s failed. host=%s port=%d obj=%s file_len=%u err=%d", LOG_FN,
                step, csHostName.c_str(), nHostPort, AddressForLog(object).c_str(), blockLength, m_lastError);
        return false;
    };
    const auto stepField = fields.find("step");
    const bool dataStep = stepField != fields.end() && stepField->second == "2";
    // Only the data step carries file bytes, so only it announces them.
    const uint32_t fileBytes = dataStep ? blockLength : 0;
    std::vector<char> block;
    if (fileBytes > 0) {
        try {
            // The block is allocated before the request is opened, so running out of memory costs
            // no connection.
            block.resize(fileBytes);
        } catch (const std::bad_alloc&) {
            LogWarn("lumo - CMyWinHttp::PostWithFileMultipart() pBuffer==NULL. host=%s port=%d obj=%s file_len=%u "
                    "err=%d",
                    csHostName.c_str(), nHostPort, AddressForLog(object).c_str(), blockLength, kErrOutOfMemory);
            return false;
        }
    }
    if (!OpenRequest(Method::kPost, object, https)) return warn("WinHttpOpenRequest");
    const std::string pre = MakePreFileData(fields);
    const std::string end = MakePostFileEndData();
    if (!AddRequestHeaders(MakeMultipartHeader())) return warn("WinHttpAddRequestHeaders");
    if (!SendRequest(std::string(), pre.size() + fileBytes + end.size())) return warn("WinHttpSendRequest");

    uint32_t written = 0;
    bool ok = WriteData(pre.data(), static_cast<uint32_t>(pre.size()), &written);
    if (!ok) {
        LogWarn("lumo - %s() Write PreFileData failed. dwNumberOfBytesWritten=%u", LOG_FN,
                written);
    } else if (fileBytes > 0) {
        size_t got = 0;
        if (file && fseeko(file, static_cast<off_t>(blockOffset), SEEK_SET) == 0) {
            got = std::fread(block.data(), 1, fileBytes, file);
        }
        // The block is sent only if it was read in full, because its length has already been
        // announced. A null file or a failed seek leaves got at 0 and ends here too.
        ok = got == fileBytes && WriteData(block.data(), fileBytes, &written);
        if (!ok) {
            LogWarn("lumo - CMyWinHttp::PostWithFileMultipart() WriteData failed. dwNumberOfBytesWritten=%u "
                    "nWriteCount=%d dwTotalWriteSuccessNumber=%u",
                    written, 0, 0u);
            return false;
        }
    }
    if (ok) {
        ok = WriteData(end.data(), static_cast<uint32_t>(end.size()), &written);
        if (!ok) {
            LogWarn("lumo - %s() Write PostFileData failed. dwNumberOfBytesWritten=%u", LOG_FN,
                    written);
        }
    }
    if (!ok) return false;
    if (!ReceiveResponse()) return warn("WinHttpReceiveResponse");
    const uint32_t status = QueryStatusCode();
    if (status != 200 && status != 206) return false;
    std::string text;
    ok = ReadReply(&text);
    reply = text;
    if (!dataStep) LogInfo("lumo - CMyWinHttp::PostWithFileMultipart() receive %s", reply.c_str());
    return ok;
}

// Fetches a file in two requests: a HEAD for its length and a GET for its content. The content is
// collected in memory and the local file is opened only when it is complete, so a failed transfer
// leaves an older file untouched.
bool CMyWinHttp::downloadFile2(const std::string& object, const std::wstring& localFile, bool https) {
    auto warnOpen = [&]() {
        LogWarn("lumo - CMyWinHttp::downloadFile2() WinHttpOpenRequest failed. host=%s port=%d obj=%s err=%d",
                csHostName.c_str(), nHostPort, AddressForLog(object).c_str(), m_lastError);
        return false;
    };
    if (!OpenRequest(Method::kHead, object, https)) return warnOpen();
    uint32_t expected = 0;
    // A failed HEAD is not fatal: expected stays 0, meaning unknown, and the GET then reads until
    // the transfer ends.
    if (SendRequest(std::string(), 0) && ReceiveResponse()) expected = QueryContentLength();
    CloseRequest();

    if (!OpenRequest(Method::kGet, object, https)) return warnOpen();
    if (!SendRequest(std::string(), 0) || !ReceiveResponse()) {
        LogWarn("lumo - %s() request failed. host=%s port=%d obj=%s err=%d", LOG_FN,
                csHostName.c_str(), nHostPort, AddressForLog(object).c_str(), m_lastError);
        return false;
    }
    // An error page is never stored as the file.
    const uint32_t status = QueryStatusCode();
    if (status != 200) {
        LogWarn("lumo - %s() status=%u host=%s obj=%s", LOG_FN, status, csHostName.c_str(),
                AddressForLog(object).c_str());
        return false;
    }
    if (expected > kMaxDownloadBytes) {
        LogWarn("lumo - %s() too large. host=%s obj=%s expected=%u", LOG_FN, csHostName.c_str(),
                AddressForLog(object).c_str(), expected);
        return false;
    }
    // SendRequest set the deadline for an empty upload, so the time for the expected bytes is
    // added now that the size is known. With an unknown size nothing is added.
    hRequest->deadline += TransferAllowance(expected);
    std::string bytes;
    bytes.reserve(std::min<size_t>(expected, kMaxReplyReserve));
    char piece[kReplyReadBytes];
    for (;;) {
        uint32_t n = 0;
        if (!ReadData(piece, kReplyReadBytes, &n)) {
            LogWarn("lumo - %s() read failed. host=%s obj=%s received=%u", LOG_FN, csHostName.c_str(),
                    AddressForLog(object).c_str(), static_cast<unsigned>(bytes.size()));
            return false;
        }
        if (n == 0) break;
        if (bytes.size() + n > kMaxDownloadBytes) {
            LogWarn("lumo - %s() too large. host=%s obj=%s", LOG_FN, csHostName.c_str(),
                    AddressForLog(object).c_str());
            return false;
        }
        bytes.append(piece, n);
        if (expected != 0 && bytes.size() >= expected) break;
    }
    // Catches a GET that ended properly but brought fewer bytes than the HEAD had announced.
    if (expected != 0 && bytes.size() < expected) {
        LogWarn("lumo - %s() cut off. host=%s obj=%s received=%u expected=%u", LOG_FN,
                csHostName.c_str(), AddressForLog(object).c_str(), static_cast<unsigned>(bytes.size()), expected);
        return false;
    }
    // The picture is its owner's only, an older file's mode included.
    const std::string path = plat::WideToUtf8(localFile);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open applies only to a file it creates, so an existing one is changed
    // here, before the first byte is written.
    bool written = fchmod(fd, 0600) == 0;
    // write may take fewer bytes than offered, so the loop goes on from done until the rest is
    // out. An empty download skips it and leaves an empty file.
    for (size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A signal interrupted the call before anything was written; the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure as well, or the loop could go round without moving on.
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    // The file is closed whether or not the writing worked, and an error from close counts too,
    // since some file systems report a failed write only then.
    const bool closed = close(fd) == 0;
    return written && closed;
}
