#pragma once

// Transport of the platform's web API: one form POST over libcurl per
// NetHttp object. AsyncPost queues the transfer on the HTTP worker thread
// (thread id 4), where it runs synchronously and calls the callback with the
// response; nothing here touches widgets. Servers are always verified (peer
// and host name) against the CA file of NetSettings or libcurl's bundle;
// only http and https are spoken, and redirects are not followed. Every
// transfer is bounded in time (NetSettings, 10 s in all) and in size
// (kMaxReplyBytes of reply).

#include <curl/curl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace net {

// Ordered (name, value) form fields; the order is the order on the wire.
using HttpFields = std::vector<std::pair<std::string, std::string>>;

extern const std::string CRLF;
extern const std::string CRLFCRLF;

// Failure texts for the two transport failures callers tell apart (a transfer
// that timed out, a connection that could not be made). They are chosen by
// libcurl's result code, whatever wording the libcurl in use has; every other
// failure carries libcurl's own text.
extern const char kTimeoutErrorText[];  // "a timeout was reached"
extern const char kConnectErrorText[];  // "couldn't connect to server"
// A reply whose headers and body together exceed kMaxReplyBytes is given up
// with this failure text.
extern const char kTooLargeErrorText[];  // "reply too large"
constexpr size_t kMaxReplyBytes = 8u << 20;
// A request whose address is no http(s) address with a host (an empty
// platform address, a base of another scheme) is refused with this text,
// and nothing is sent.
extern const char kNoAddressErrorText[];  // "no http(s) address"

// url starts with "http://" or "https://" (any case) and names a host.
bool IsWebAddress(const std::string& url);

// Whether a failure text is that of a TLS failure (handshake, certificate or
// host-name verification): the server could not be reached securely.
bool IsTlsFailureText(const std::string& text);

// The failure text for a libcurl result code, as above.
std::string TransportErrorText(CURLcode code);

class NetHttp;

// The result of one request; owned by the reply callback.
class HttpResponse {
public:
    HttpResponse();

    // Reads status code and header size from the finished handle; accepts the
    // reply for status 200..300 and splits headers and body.
    void Parse(CURL* handle);

    bool IsSuccess() const { return success_; }
    long GetStatusCode() const { return status_code_; }
    const std::string& GetBody() const { return body_; }
    const std::string& GetContent() const { return content_; }
    std::string GetErrorMsg() const { return error_msg_; }
    // Header lines of the reply, name to value; the first of a repeated name wins.
    const std::map<std::string, std::string>& GetHeaders() const { return headers_; }
    // libcurl's result of the transfer (CURLE_OK when it completed).
    CURLcode GetCurlCode() const { return curl_code_; }

private:
    friend class NetHttp;
    friend size_t CurlWriteCallback(char* data, size_t size, size_t count, void* response);

    void SplitHeaders(long headerSize);

    std::map<std::string, std::string> headers_;
    std::string content_;
    std::string body_;
    long status_code_ = 0;
    long header_size_ = 0;
    bool success_ = false;
    std::string error_msg_;
    CURLcode curl_code_ = CURLE_OK;
    bool too_large_ = false;
};

// Must be owned by a shared pointer (make_shared). One request at a time.
class NetHttp : public std::enable_shared_from_this<NetHttp> {
public:
    using ResponseCallback = std::function<void(std::unique_ptr<HttpResponse>)>;

    explicit NetHttp(std::string url);
    NetHttp(const NetHttp&) = delete;
    NetHttp& operator=(const NetHttp&) = delete;

    // Queues the POST on thread id 4; the callback runs there once with the
    // response. When no thread has id 4 the request is dropped and the
    // callback never runs. Any thread; the callback must not be empty.
    void AsyncPost(ResponseCallback callback, HttpFields fields, bool base64Values, bool urlEncodeValues);

    // Performs the POST on the calling thread; never null.
    std::unique_ptr<HttpResponse> Post(HttpFields fields, bool base64Values, bool urlEncodeValues);

    const std::string& url() const { return url_; }

private:
    CURL* curl_ = nullptr;
    const std::string url_;
};

// "name=value" pairs joined by "&"; each value Base64-encoded first and then
// form-URL-encoded when the flags say so. Names are never encoded.
std::string JoinFormFields(const HttpFields& fields, bool base64Values, bool urlEncodeValues);

// libcurl write function; the user pointer is the HttpResponse.
size_t CurlWriteCallback(char* data, size_t size, size_t count, void* response);

}  // namespace net
