/*
 * Carries out one signed HTTP request over libcurl, blocking until it ends, and turns the outcome
 * into a Status. Perform checks the options, signs the headers and sets up the controller's
 * reusable handle; the body and header callbacks then work on an Exchange in Perform's frame,
 * where they note failures that Perform reads back afterwards. The user count and the agent string
 * are process-wide and guarded by one mutex. HttpIoInitialize has to succeed before Perform will
 * send anything.
 */
#include "platform/oss/OssTransport.h"

#include <curl/curl.h>
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/oss/OssAbortSwitch.h"
#include "platform/oss/OssCrc64.h"
#include "platform/oss/OssXml.h"

namespace oss {

namespace {

// Guards the two globals below, and keeps libcurl's global setup and cleanup from overlapping when
// several threads start or stop at once.
std::mutex g_ioMutex;
int g_ioUsers = 0;
std::string g_userAgent;

// Replies other than objects (lists, errors) are small; more is a broken or
// hostile peer.
constexpr size_t kMaxReplyBytes = 16u << 20;

// Bodies from this size on ask the store for "100 Continue" before they are
// sent, so that a refused request does not send them in vain.
constexpr int64_t kExpectContinueBytes = 1 << 20;

constexpr long kUploadBufferBytes = 256 << 10;

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

// Each successful call needs its own HttpIoDeinitialize; a failed one is not counted. Only flags
// of 0 are accepted.
int HttpIoInitialize(const char* userAgent, int flags) {
    if (flags != 0) return -1;
    std::lock_guard<std::mutex> lock(g_ioMutex);
    if (g_ioUsers == 0) {
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return -1;
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        // A libcurl built without TLS is refused, and the global setup just made is undone because
        // no user was counted for it.
        if (!info || !(info->features & CURL_VERSION_SSL)) {
            curl_global_cleanup();
            return -1;
        }
    }
    ++g_ioUsers;
    // A later non-empty agent replaces the earlier one for all following requests, while null or
    // empty keeps it. The default applies only when none has been set.
    if (userAgent && *userAgent) g_userAgent = userAgent;
    if (g_userAgent.empty()) g_userAgent = "lumora-oss/1.0";
    return 0;
}

void HttpIoDeinitialize() {
    std::lock_guard<std::mutex> lock(g_ioMutex);
    // Surplus calls do nothing, so the count cannot fall below zero.
    if (g_ioUsers == 0) return;
    if (--g_ioUsers == 0) curl_global_cleanup();
}

HttpController::~HttpController() {
    // This runs before the members are destroyed, so the controller's abort switch still exists
    // while libcurl closes the connections it kept, which may go through CloseSocket.
    if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

// The handle is made on first use and then kept, so that later requests can reuse its connections.
// A failed creation returns null and is tried again on the next call. A libcurl easy handle serves
// one transfer at a time.
void* HttpController::CurlHandle() {
    if (!m_curl) m_curl = curl_easy_init();
    return m_curl;
}

// Returns the first match. An absent header and one with an empty value look the same to the
// caller.
std::string HeaderValue(const KeyValues& headers, const std::string& name) {
    const std::string wanted = Lower(name);
    for (const auto& h : headers) {
        if (Lower(h.first) == wanted) return h.second;
    }
    return std::string();
}

namespace detail {

namespace {

const char* CodeName(int code) {
    switch (code) {
    case kStatusInvalidArgument: return "InvalidArgument";
    case kStatusNotInitialized: return "NotInitialized";
    case kStatusTransportFailed: return "TransportFailed";
    case kStatusFileFailed: return "FileFailed";
    case kStatusCrcMismatch: return "CrcMismatch";
    case kStatusBadReply: return "BadReply";
    case kStatusAborted: return "Aborted";
    case kStatusTooLarge: return "TooLarge";
    default: return "ClientError";
    }
}

// State of one transfer, handed to the body and header callbacks as their user pointer. A callback
// can only tell libcurl to stop, so the actual reason is kept here for Perform to report.
struct Exchange {
    CURL* curl = nullptr;
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    // Body bytes handed to libcurl so far, which is also the position of the next read.
    int64_t sent = 0;
    bool fileFailed = false;
    int fileErrno = 0;
    bool replyTooLarge = false;
    bool fileTooLarge = false;
    int64_t maxFileBytes = 0;  // 0: no limit
};

// Feeds the body to libcurl piece by piece; returning 0 ends it. A body in memory takes precedence
// over the descriptor.
size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const HttpRequest& rq = *ex->request;
    const int64_t total = rq.body ? static_cast<int64_t>(rq.body->size()) : rq.bodyLength;
    const int64_t left = total - ex->sent;
    if (left <= 0) return 0;
    size_t want = size * count;
    // With 100 bytes in the body and 90 already sent, a request for 64 is cut to 10.
    if (static_cast<int64_t>(want) > left) want = static_cast<size_t>(left);
    size_t got = 0;
    if (rq.body) {
        std::memcpy(buffer, rq.body->data() + ex->sent, want);
        got = want;
    } else {
        ssize_t n;
        do {
            // The position is computed from the range start and the bytes sent, and pread leaves
            // the descriptor's own offset alone, so a rewind only has to reset sent. A short read
            // is fine, as libcurl asks again.
            n = pread(rq.bodyFd, buffer, want, rq.bodyOffset + ex->sent);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // A read error, or the file ended before its range did.
            ex->fileFailed = true;
            // An errno of 0 marks a file that ended early; Perform then uses its own message
            // instead of strerror.
            ex->fileErrno = n < 0 ? errno : 0;
            return CURL_READFUNC_ABORT;
        }
        got = static_cast<size_t>(n);
    }
    // The checksum runs over the bytes actually handed over, in order.
    ex->response->sentCrc = Crc64(ex->response->sentCrc, buffer, got);
    ex->sent += static_cast<int64_t>(got);
    ex->response->sentBytes = ex->sent;
    return got;
}

// libcurl rewinds the body when it must send it again (a reused connection
// that turned out closed); only a rewind to the start is ever asked for.
int SeekBody(void* user, curl_off_t offset, int origin) {
    auto* ex = static_cast<Exchange*>(user);
    if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
    // ReadBody derives its position from sent, so this rewinds memory and file bodies alike. The
    // checksum and count restart too, or the bytes sent again would be counted twice.
    ex->sent = 0;
    ex->response->sentCrc = 0;
    ex->response->sentBytes = 0;
    return CURL_SEEKFUNC_OK;
}

// Sends a 2xx body to outFd when there is one and everything else to memory, so an error document
// never lands in the caller's file. Returning less than n makes libcurl fail the transfer.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &status);
    if (ex->request->outFd >= 0 && status >= 200 && status < 300) {
        // Checked before writing, so the file never passes the bound, even when the reply
        // announced no length. With a bound of 1000 and 900 received, a chunk of 200 is refused
        // whole.
        if (ex->maxFileBytes > 0 && ex->response->receivedBytes + static_cast<int64_t>(n) > ex->maxFileBytes) {
            ex->fileTooLarge = true;
            return 0;
        }
        size_t done = 0;
        while (done < n) {
            // write may take only part of the chunk, so the loop carries on from done.
            const ssize_t w = write(ex->request->outFd, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ex->fileFailed = true;
                ex->fileErrno = w < 0 ? errno : 0;
                return 0;
            }
            done += static_cast<size_t>(w);
        }
    } else {
        if (ex->response->body.size() + n > kMaxReplyBytes) {
            ex->replyTooLarge = true;
            return 0;
        }
        ex->response->body.append(data, n);
    }
    // Reached only when the whole chunk was stored; a chunk that failed halfway is not counted.
    ex->response->receivedCrc = Crc64(ex->response->receivedCrc, data, n);
    ex->response->receivedBytes += static_cast<int64_t>(n);
    return n;
}

// libcurl calls this once for each complete header line, and data is not NUL-terminated.
size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new status line (after "100 Continue"): earlier headers are void.
        ex->response->headers.clear();
        return n;
    }
    const size_t colon = line.find(':');
    // The blank line that closes the header block ends here.
    if (colon == std::string::npos) return n;
    // Only the first colon separates, so a value such as "08:49:37" keeps its own.
    std::string value = line.substr(colon + 1);
    const size_t first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? std::string() : value.substr(first);
    ex->response->headers.emplace_back(line.substr(0, colon), value);
    return n;
}

// A non-zero result makes libcurl end the transfer.
int TransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const AbortSwitch*>(user)->Aborted() ? 1 : 0;
}

// Sockets are opened and closed through the switch, so it sees each descriptor libcurl uses for
// these connections. A negative descriptor fails the connection attempt.
curl_socket_t OpenSocket(void* user, curlsocktype, struct curl_sockaddr* address) {
    const int fd = static_cast<AbortSwitch*>(user)->OpenSocket(address->family, address->socktype, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

int CloseSocket(void* user, curl_socket_t fd) {
    static_cast<AbortSwitch*>(user)->CloseSocket(fd);
    return 0;
}

// Frees the header list on whichever path Perform returns.
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Status ClientFailure(int code, const std::string& message) {
    Status status;
    status.code = code;
    status.errorCode = CodeName(code);
    status.errorMsg = message;
    return status;
}

// On false *crc is left as it was.
bool ReplyCrc64(const KeyValues& headers, uint64_t* crc) {
    const std::string text = HeaderValue(headers, "x-oss-hash-crc64ecma");
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoull reports overflow only through errno, which it does not clear itself.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // The whole text must be the number, so "12x" is refused. The minus sign needs its own test
    // because strtoull accepts "-1" and wraps it to 18446744073709551615.
    if (errno != 0 || !end || *end != '\0' || text[0] == '-') return false;
    *crc = v;
    return true;
}

// The response is emptied first, so an early failure leaves nothing of a previous exchange in it.
// The body, bodyFd and outFd of the request must stay valid until the return; the descriptors are
// not closed here.
Status Perform(const RequestOptions& options, const HttpRequest& request, HttpResponse* response) {
    *response = HttpResponse();
    std::string userAgent;
    {
        // The agent is copied so that the lock is not held during the transfer.
        std::lock_guard<std::mutex> lock(g_ioMutex);
        if (g_ioUsers == 0) return ClientFailure(kStatusNotInitialized, "HTTP layer not initialised");
        userAgent = g_userAgent;
    }
    const Config& config = options.config;
    if (config.accessKeyId.empty() || config.accessKeySecret.empty()) {
        return ClientFailure(kStatusInvalidArgument, "access key id or secret is empty");
    }
    if (!options.ctl) return ClientFailure(kStatusInvalidArgument, "request options without HTTP controller");
    std::string url;
    std::string urlError;
    if (!BuildRequestUrl(config, request.bucket, request.key, request.query, &url, &urlError)) {
        return ClientFailure(kStatusInvalidArgument, urlError);
    }
    CURL* curl = static_cast<CURL*>(options.ctl->CurlHandle());
    if (!curl) return ClientFailure(kStatusTransportFailed, "no HTTP handle");
    // Reset keeps the handle's open connections for the next request.
    curl_easy_reset(curl);

    const bool hasBody = request.body != nullptr || request.bodyFd >= 0;
    KeyValues headers = request.headers;
    // Date has to be present before signing, because StringToSign reads it from these headers. A
    // Date given by the caller is kept.
    if (HeaderValue(headers, "Date").empty()) headers.emplace_back("Date", HttpDate(std::time(nullptr)));
    if ((request.method == "PUT" || request.method == "POST") && HeaderValue(headers, "Content-Type").empty()) {
        // Signed as sent; without it libcurl would add a form type to POSTs.
        headers.emplace_back("Content-Type", "application/octet-stream");
    }
    const std::string resource = CanonicalResource(request.bucket, request.key, request.query);
    // Signs the headers as they stand, so any header that counts for the signature must be added
    // above this point.
    headers.emplace_back("Authorization",
                         AuthorizationV1(config.accessKeyId, config.accessKeySecret,
                                         StringToSign(request.method, headers, resource)));

    std::vector<std::string> lines;
    // libcurl takes "Name:" with nothing after it as an order to drop the header; "Name;" sends it
    // with an empty value.
    for (const auto& h : headers) lines.push_back(h.second.empty() ? h.first + ";" : h.first + ": " + h.second);
    const int64_t bodyBytes = request.body ? static_cast<int64_t>(request.body->size()) : request.bodyLength;
    if (hasBody && bodyBytes < kExpectContinueBytes) {
        // A small body goes at once, without waiting a round trip for
        // "100 Continue" (libcurl would ask for it on every PUT).
        lines.emplace_back("Expect:");
    }
    std::unique_ptr<curl_slist, SlistFree> headerList;
    for (const std::string& line : lines) {
        // A failed append returns null and leaves the old list with headerList, which frees it. On
        // success the head is usually the same pointer, so it is released before the reset, which
        // would otherwise free the list just extended.
        curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
        if (!next) return ClientFailure(kStatusTransportFailed, "out of memory");
        headerList.release();
        headerList.reset(next);
    }

    Exchange ex;
    ex.curl = curl;
    ex.request = &request;
    ex.response = response;
    char errorText[CURL_ERROR_SIZE] = {0};
    const HttpController& ctl = *options.ctl;

    // libcurl copies string options such as this one, but keeps only pointers to the header list,
    // the error buffer and the callback data.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed; its 3xx status goes back to the caller.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, config.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, ctl.connectTimeoutS);
    // A transfer slower than this many bytes per second for lowSpeedTimeS seconds is given up, so
    // a stalled connection ends without limiting how long a steady one may take.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, ctl.lowSpeedLimitBps);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, ctl.lowSpeedTimeS);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, ctl.totalTimeoutS);
    ex.maxFileBytes = ctl.maxFileBytes;
    // An announced length beyond the bound ends the get before its body.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(request.outFd >= 0 ? ctl.maxFileBytes : 0));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
    if (AbortSwitch* abortSwitch = ctl.abortSwitch.get()) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, abortSwitch);
        // Progress calls are off by default; without this TransferInfo would never run.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, abortSwitch);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, abortSwitch);
    }

    const curl_off_t bodyLength =
        request.body ? static_cast<curl_off_t>(request.body->size()) : static_cast<curl_off_t>(request.bodyLength);
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // Tells libcurl not to wait for a body, which a HEAD reply lacks even when it states a
        // length.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        // The explicit 0 makes a PUT without a body announce an empty one, instead of leaving its
        // length unknown.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, hasBody ? bodyLength : static_cast<curl_off_t>(0));
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // No POSTFIELDS is set, so libcurl fetches the body through ReadBody, as for a PUT.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, hasBody ? bodyLength : static_cast<curl_off_t>(0));
    } else {
        // Replaces only the method word, as for DELETE.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.method == "PUT" || request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &ex);
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &SeekBody);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, &ex);
        // A part goes in few large reads and sends rather than many of 64 KiB.
        if (request.bodyFd >= 0) curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    }

    const CURLcode rc = curl_easy_perform(curl);
    // The status stays 0 when no answer arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response->status);
    // The handle must not keep pointers into this frame.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

    // The failures noted by the callbacks are tested first, since libcurl reports them only as a
    // general abort or write error.
    if (ex.fileFailed) {
        return ClientFailure(kStatusFileFailed, ex.fileErrno ? std::strerror(ex.fileErrno)
                                                             : "local file shorter than the range to send");
    }
    if (ex.fileTooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        return ClientFailure(kStatusTooLarge, "reply beyond " + std::to_string(ex.maxFileBytes) + " bytes");
    }
    if (ex.replyTooLarge) return ClientFailure(kStatusTransportFailed, "reply too large");
    // Whatever the shut-down socket made of the request, it was stopped.
    if (ctl.abortSwitch && ctl.abortSwitch->Aborted()) return ClientFailure(kStatusAborted, "request stopped");
    // This also covers a reply that broke off after its status line, so a 200 alone does not mean
    // success.
    if (rc != CURLE_OK) {
        std::string message = curl_easy_strerror(rc);
        if (errorText[0]) message += std::string(": ") + errorText;
        return ClientFailure(kStatusTransportFailed, message);
    }

    Status status;
    status.code = static_cast<int>(response->status);
    status.requestId = HeaderValue(response->headers, "x-oss-request-id");
    // The error details need an XML body with an Error root. A HEAD reply or a page from a proxy
    // leaves only the status and the request id from the header, which the id in the XML otherwise
    // replaces.
    if (!status.IsOk()) {
        XmlNode root;
        if (!response->body.empty() && ParseXml(response->body, &root) && root.name == "Error") {
            status.errorCode = root.ChildText("Code");
            status.errorMsg = root.ChildText("Message");
            const std::string id = root.ChildText("RequestId");
            if (!id.empty()) status.requestId = id;
        }
    }
    return status;
}

}  // namespace detail
}  // namespace oss
