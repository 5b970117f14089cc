/*
 * Sends one form POST through libcurl and turns the raw reply into an HttpResponse. AsyncPost
 * queues a task on kCurlThreadId that calls Post, and Post sets up a handle, runs the transfer and
 * tears the handle down again. During the transfer CurlWriteCallback gathers headers and body in
 * content_; after a completed one Parse cuts them apart. Refusals, transport failures and bad
 * status codes travel inside the response as text, so callers look at IsSuccess and GetErrorMsg.
 */
#include "app/portal/NetHttp.h"

#include <cctype>

#include "app/core/Log.h"
#include "app/core/TextCoding.h"
#include "app/portal/NetSettings.h"
#include "common/AddressForLog.h"
#include "platform/nbase/ThreadManager.h"

namespace net {

const std::string CRLF = "\r\n";
const std::string CRLFCRLF = "\r\n\r\n";

const char kTimeoutErrorText[] = "a timeout was reached";
const char kConnectErrorText[] = "couldn't connect to server";
const char kTooLargeErrorText[] = "reply too large";
const char kNoAddressErrorText[] = "no http(s) address";

bool IsWebAddress(const std::string& url) {
    AddressAuthority authority;
    if (!FindAuthority(url, &authority) || authority.hostStart >= authority.hostEnd) return false;
    std::string scheme = url.substr(0, authority.schemeEnd);
    // tolower is undefined for negative values, so a char above 127 has to pass through unsigned
    // char first.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

// Works on text because callers further up hold no CURLcode. It relies on TransportErrorText
// passing libcurl's own wording through for these codes; a code given its own text there would no
// longer match here.
bool IsTlsFailureText(const std::string& text) {
    for (CURLcode code : {CURLE_SSL_CONNECT_ERROR, CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CERTPROBLEM,
                          CURLE_SSL_CIPHER, CURLE_SSL_CACERT_BADFILE, CURLE_SSL_ISSUER_ERROR,
                          CURLE_SSL_PINNEDPUBKEYNOTMATCH, CURLE_SSL_INVALIDCERTSTATUS, CURLE_SSL_CRL_BADFILE}) {
        if (text == curl_easy_strerror(code)) return true;
    }
    return false;
}

std::string TransportErrorText(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return kTimeoutErrorText;
        case CURLE_COULDNT_CONNECT:
            return kConnectErrorText;
        default:
            return curl_easy_strerror(code);
    }
}

// ---- HttpResponse ----

HttpResponse::HttpResponse() {
    content_.reserve(512);
}

// Needs the handle of a completed transfer, before its cleanup. A rejected status leaves body_ and
// headers_ empty and becomes the error text, so a 404 reply yields "404".
void HttpResponse::Parse(CURL* handle) {
    success_ = false;
    CURLcode res = curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status_code_);
    if (res != CURLE_OK) {
        error_msg_ = curl_easy_strerror(res);
    } else if (status_code_ >= 200 && status_code_ <= 300) {
        // CURLOPT_HEADER puts the headers in front of the body, so the header size is also the
        // offset at which the body starts.
        res = curl_easy_getinfo(handle, CURLINFO_HEADER_SIZE, &header_size_);
        if (res != CURLE_OK) return;
        SplitHeaders(header_size_);
        // substr throws when the offset lies beyond the end. An offset equal to the size is fine
        // and gives an empty body.
        if (static_cast<size_t>(header_size_) <= content_.size()) body_ = content_.substr(header_size_);
        success_ = true;
        return;
    } else {
        error_msg_ = std::to_string(status_code_);
    }
    LogError("slidepix - HttpResponse::Parse() error_msg_=%s", error_msg_.c_str());
}

// Steps from line end to line end, starting behind the status line. For "HTTP/1.1 200 OK", "A: b"
// and the blank line headerSize is 25, so lastLineEnd is 21, exactly where "A: b" ends.
void HttpResponse::SplitHeaders(long headerSize) {
    size_t pos = content_.find(CRLF);
    if (pos == std::string::npos) return;  // the status line alone
    const long lastLineEnd = headerSize - static_cast<long>(CRLFCRLF.size());
    size_t lineStart = pos + CRLF.size();
    for (;;) {
        const size_t lineEnd = content_.find(CRLF, lineStart);
        if (lineEnd == std::string::npos) return;
        const size_t sep = content_.find(": ", lineStart);
        // The separator found may belong to a later line, so it counts only when it lies before
        // this line's end. Lines without one are skipped. Names are stored as sent, and lookups in
        // the map are case-sensitive.
        if (sep != std::string::npos && sep < lineEnd) {
            headers_.emplace(content_.substr(lineStart, sep - lineStart),
                             content_.substr(sep + 2, lineEnd - sep - 2));
        }
        // Tested after the line is stored, so that the last header is kept. Without this stop the
        // loop would run on and take body lines containing ": " for headers.
        if (static_cast<long>(lineEnd) >= lastLineEnd) return;
        lineStart = lineEnd + CRLF.size();
    }
}

// libcurl may call this many times for one reply, so the data is appended. A return value other
// than length makes libcurl fail the transfer.
size_t CurlWriteCallback(char* data, size_t size, size_t count, void* response) {
    const size_t length = size * count;
    HttpResponse* r = static_cast<HttpResponse*>(response);
    // Headers count too, since they arrive through this function. A total of exactly 8388608 bytes
    // is still accepted, one more is not.
    if (r->content_.size() + length > kMaxReplyBytes) {
        // libcurl reports the abort merely as a write error; this flag lets Post give the real
        // reason.
        r->too_large_ = true;
        return 0;  // libcurl ends the transfer
    }
    r->content_.append(data, length);
    return length;
}

// ---- form body ----

std::string JoinFormFields(const HttpFields& fields, bool base64Values, bool urlEncodeValues) {
    std::string body;
    for (const auto& field : fields) {
        std::string value = field.second;
        // Base64 has to come first: its output can contain '+', '/' and '=', which the URL
        // encoding then escapes.
        if (base64Values) {
            std::string encoded;
            HttpBase64Encode(value, &encoded);
            value.swap(encoded);
        }
        if (urlEncodeValues) value = HttpUrlEncode(value);
        body += field.first;
        body += '=';
        body += value;
        body += '&';
    }
    // Drops the last '&', so ("a","1"), ("b","2") gives "a=1&b=2". The test is needed because
    // pop_back on an empty string is undefined.
    if (!body.empty()) body.pop_back();
    return body;
}

// ---- NetHttp ----

NetHttp::NetHttp(std::string url) : url_(std::move(url)) {}

std::unique_ptr<HttpResponse> NetHttp::Post(HttpFields fields, bool base64Values, bool urlEncodeValues) {
    auto response = std::make_unique<HttpResponse>();
    // libcurl would take "ws/xfLumora/..." for a host named "ws".
    if (!IsWebAddress(url_)) {
        response->curl_code_ = CURLE_URL_MALFORMAT;
        response->error_msg_ = kNoAddressErrorText;
        LogError("slidepix - NetHttp::Post() refused: the address is empty or not http(s)");
        return response;
    }
    curl_ = curl_easy_init();
    if (!curl_) {
        response->curl_code_ = CURLE_FAILED_INIT;
        response->error_msg_ = TransportErrorText(CURLE_FAILED_INIT);
        LogError("slidepix - NetHttp::Post() http post failed res=%s", response->error_msg_.c_str());
        return response;
    }
    const NetSettings& settings = NetSettings::Instance();
    const std::string caFile = settings.GetCaFile();
    curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for its time-outs, which does not suit a transfer on a
    // worker thread.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    curl_easy_setopt(curl_, CURLOPT_HEADER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile.c_str());

    // With an empty list the POST carries an empty body (not stdin).
    std::string body;
    if (!fields.empty()) {
        body = JoinFormFields(fields, base64Values, urlEncodeValues);
        LogInfo("slidepix - NetHttp::Post() http post::url=%s fields=%s", AddressForLog(url_).c_str(),
                FieldsForLog(body).c_str());
    }
    // With the size given, a zero byte in the body does not cut it short. libcurl keeps only the
    // pointer to the body, so the string must live, unchanged, until curl_easy_perform returns.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, settings.GetRequestTimeoutMs());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, CurlWriteCallback);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, response.get());

    const CURLcode res = curl_easy_perform(curl_);
    response->curl_code_ = res;
    // CURLE_OK only means that the exchange completed; Parse still has to judge the status code.
    if (res == CURLE_OK) {
        response->Parse(curl_);
        LogInfo("slidepix - NetHttp::Post() http post response content=%s", response->content_.c_str());
    } else {
        response->error_msg_ = response->too_large_ ? kTooLargeErrorText : TransportErrorText(res);
        LogError("slidepix - NetHttp::Post() http post failed res=%s", response->error_msg_.c_str());
    }
    curl_easy_cleanup(curl_);
    curl_ = nullptr;
    return response;
}

// The captured self keeps this object alive until the task is done, so the caller may drop its own
// pointer at once. shared_from_this throws when no shared pointer owns the object.
void NetHttp::AsyncPost(ResponseCallback callback, HttpFields fields, bool base64Values, bool urlEncodeValues) {
    std::shared_ptr<NetHttp> self = shared_from_this();
    NetHttp* raw = this;
    nbase::ThreadManager::PostTask(
        kCurlThreadId, [raw, self, callback = std::move(callback), fields = std::move(fields), base64Values, urlEncodeValues]() {
            std::unique_ptr<HttpResponse> response = raw->Post(fields, base64Values, urlEncodeValues);
            callback(std::move(response));
        });
}

}  // namespace net
