/*
 * Talks to an object store over HTTP: stores and fetches whole objects and drives multipart
 * uploads from their start through parts and listings to completion or abort. Each operation
 * checks its arguments, fills an HttpRequest, passes it to Perform and judges the reply by its
 * status, XML body or CRC-64. No state is kept between calls; an upload lives on through the id
 * that the caller passes along. Parsed results are written to the caller after the reply was
 * accepted, but response headers are handed out as soon as Perform returns, even on failure.
 */
#include "platform/oss/OssClient.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CurlUrl.h"
#include "platform/oss/OssCrc64.h"
#include "platform/oss/OssTransport.h"
#include "platform/oss/OssXml.h"

namespace oss {

using detail::ClientFailure;
using detail::HttpRequest;
using detail::HttpResponse;
using detail::Perform;
using detail::ReplyCrc64;

namespace {

// Bounds the caller's part numbers as well as those read from the store's replies.
constexpr int kMaxPartNumber = 10000;
// Largest page size the two listing calls accept; a larger one is refused before a request is
// sent.
constexpr int kMaxListEntries = 1000;

bool IsUnreserved(unsigned char c) {
    // The unreserved set of RFC 3986, spelled out as ASCII ranges so that the locale has no say in
    // it.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

// Escapes byte by byte, so a UTF-8 character becomes one escape per byte: "a b/é" gives
// "a%20b/%C3%A9" with keepSlash and "a%20b%2F%C3%A9" without.
std::string PercentEncode(const std::string& text, bool keepSlash) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, since a negative char would index kHex out of range.
    for (unsigned char c : text) {
        if (IsUnreserved(c) || (keepSlash && c == '/')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s) {
        // Changes ASCII letters alone; bytes of UTF-8 characters pass through as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool IsIpv4(const std::string& host) {
    int parts = 0;
    size_t i = 0;
    // The bound includes size() so that a trailing dot is caught: "1.2.3." starts one more turn at
    // the end, finds no digit and fails.
    while (i <= host.size()) {
        size_t j = i;
        int value = 0;
        while (j < host.size() && host[j] >= '0' && host[j] <= '9' && j - i < 3) {
            value = value * 10 + (host[j] - '0');
            ++j;
        }
        if (j == i || value > 255) return false;
        ++parts;
        if (j == host.size()) break;
        if (host[j] != '.') return false;
        i = j + 1;
    }
    return parts == 4;
}

// Checks the total length (253 is the DNS limit for a written name), the first character and the
// character set; the labels between the dots are not looked at one by one.
bool IsHostName(const std::string& host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
    for (unsigned char c : host) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.')) {
            return false;
        }
    }
    return true;
}

// Bucket names become part of a host name: 3 to 63 lower-case letters,
// digits and '-', not starting or ending with '-'.
bool IsBucketName(const std::string& bucket) {
    if (bucket.size() < 3 || bucket.size() > 63 || bucket.front() == '-' || bucket.back() == '-') return false;
    for (unsigned char c : bucket) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// Result of ParseEndpoint. isIp makes BuildRequestUrl put the bucket into the path, and isLoopback
// decides whether plain http is accepted.
struct Endpoint {
    bool https = true;
    std::string host;  // name, dotted IPv4, or "[v6]"
    std::string port;  // digits or empty
    bool isIp = false;
    bool isLoopback = false;
};

// Reads "[scheme://]host[:port][/path...]" with libcurl's URL parser; a bare
// host is https; path, query and fragment are dropped.
bool ParseEndpoint(const std::string& text, Endpoint* ep, std::string* error) {
    std::string rest = text;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.erase(0, 1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    if (rest.empty()) {
        *error = "endpoint is empty";
        return false;
    }
    CurlUrlPtr url(curl_url());
    if (!url) {
        *error = "out of memory";
        return false;
    }
    // A failed parse does not return at once: host stays empty, and the checks below choose the
    // message. Foreign schemes are let through the parser so that the scheme check can refuse them
    // in its own words.
    const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, rest.c_str(),
                                      CURLU_NON_SUPPORT_SCHEME | CURLU_DEFAULT_SCHEME | CURLU_PATH_AS_IS |
                                          CURLU_ALLOW_SPACE);
    std::string scheme;
    std::string host;
    std::string user;
    if (rc == CURLUE_OK) {
        CurlUrlPart(url.get(), CURLUPART_SCHEME, &scheme);
        CurlUrlPart(url.get(), CURLUPART_HOST, &host);
    }
    // An endpoint names its host right after the "://".
    const size_t hostAt = HostOffset(rest, scheme);
    // libcurl tolerates an extra slash after the scheme and would take the next word as the host;
    // with host cleared, the name check below refuses the endpoint.
    if (hostAt != std::string::npos && hostAt < rest.size() && rest[hostAt] == '/') host.clear();
    if (rc == CURLUE_OK) {
        if (scheme == "https") {
            ep->https = true;
        } else if (scheme == "http") {
            ep->https = false;
        } else {
            *error = "endpoint scheme must be https or http";
            return false;
        }
        if (CurlUrlPart(url.get(), CURLUPART_USER, &user)) {
            *error = "endpoint must not carry user information";
            return false;
        }
    }
    if (rc == CURLUE_BAD_IPV6) {
        *error = rest.find(']') == std::string::npos ? "endpoint has an unclosed IPv6 address"
                                                     : "endpoint has a malformed IPv6 address";
        return false;
    }
    ep->host = Lower(host);
    // libcurl returns an IPv6 host in its brackets, so the first character tells it from names and
    // IPv4. The loopback comparison must precede the zone, which changes the text.
    if (!ep->host.empty() && ep->host.front() == '[') {
        ep->isIp = true;
        ep->isLoopback = ep->host == "[::1]";
        AddCurlUrlZone(url.get(), &ep->host);  // a zone keeps its case
    } else if (rc != CURLUE_BAD_PORT_NUMBER) {
        // Not entered after a bad port: host is empty then, and the message would blame the host
        // instead of the port.
        if (IsIpv4(ep->host)) {
            ep->isIp = true;
            ep->isLoopback = ep->host.compare(0, 4, "127.") == 0;
        } else if (IsHostName(ep->host)) {
            const std::string suffix = ".localhost";
            // Names below localhost count too, such as "photos.localhost". The size test comes
            // first because the subtraction after it would wrap for shorter names.
            ep->isLoopback = ep->host == "localhost" ||
                             (ep->host.size() > suffix.size() &&
                              ep->host.compare(ep->host.size() - suffix.size(), suffix.size(), suffix) == 0);
        } else {
            *error = "endpoint host is not a valid name or address";
            return false;
        }
    }
    std::string port;
    if (rc == CURLUE_OK) CurlUrlPart(url.get(), CURLUPART_PORT, &port);
    // A missing port counts as 1 just to pass the range check; ep->port stays empty and the URL
    // then carries none.
    const int portNumber = port.empty() ? 1 : std::atoi(port.c_str());
    if (rc == CURLUE_BAD_PORT_NUMBER || portNumber < 1 || portNumber > 65535) {
        *error = "endpoint port is not a number from 1 to 65535";
        return false;
    }
    ep->port = port;
    if (!ep->https && !ep->isLoopback) {
        // Plain HTTP would let anyone on the way read or replace the objects
        // (update packages among them).
        *error = "plain http endpoints are refused except on loopback; use https";
        return false;
    }
    return true;
}

// Reads a decimal number that must fill the whole text. *ok is false for empty text, for trailing
// characters as in "12x" and for overflow; a minus sign is accepted, so callers check the range
// themselves.
int64_t ToInt64(const std::string& text, bool* ok) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    *ok = !text.empty() && errno == 0 && end && *end == '\0';
    return v;
}

bool IsObjectKey(const std::string& key) {
    // The length counts bytes, not characters: 400 characters of three bytes each make 1200 and
    // are refused. A std::string can hold a NUL, hence the search for one.
    return !key.empty() && key.size() <= 1023 && key.front() != '/' && key.find('\0') == std::string::npos;
}

// Passing is reported as a 200 status, so that callers can test IsOk and go on using the same
// variable for the reply.
Status CheckObject(const std::string& bucket, const std::string& key) {
    if (!IsBucketName(bucket)) return ClientFailure(kStatusInvalidArgument, "invalid bucket name");
    if (!IsObjectKey(key)) return ClientFailure(kStatusInvalidArgument, "invalid object key");
    return Status{200, "", "", ""};
}

Status CrcFailure(const char* what, uint64_t local, uint64_t store, const std::string& requestId) {
    // The fixed text takes 41 characters, two 64-bit numbers at most 20 each and the longest name
    // passed in 15, which fits.
    char text[160];
    std::snprintf(text, sizeof text, "CRC-64 of the %s is %" PRIu64 " here but %" PRIu64 " at the store", what,
                  local, store);
    Status status = ClientFailure(kStatusCrcMismatch, text);
    // ClientFailure is given a code and a text; the id of the reply is added so that the failure
    // can be traced to its request.
    status.requestId = requestId;
    return status;
}

// Turns a reply that arrived but makes no sense into a client failure, keeping the request id of
// the status it replaces.
Status BadReply(const char* what, const Status& from) {
    Status status = ClientFailure(kStatusBadReply, what);
    status.requestId = from.requestId;
    return status;
}

// Returns the given status unchanged when the body parses and its root has the expected name.
// Without the name test, an XML document of another kind would pass for a listing with no entries.
Status ParseReply(const HttpResponse& response, const Status& status, const char* rootName, XmlNode* root) {
    if (!ParseXml(response.body, root) || root->name != rootName) {
        return BadReply("reply is not the expected XML", status);
    }
    return status;
}

// Owns one descriptor and closes it at the end of the scope; copying is deleted because two owners
// would close the same number twice. Close can be called early to learn its result, and a second
// call does nothing and returns true.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool Close() {
        if (m_fd < 0) return true;
        const int rc = close(m_fd);
        // Cleared even if close failed: Linux has released the number by then, and closing it
        // again could hit a file that another thread has just opened.
        m_fd = -1;
        return rc == 0;
    }

private:
    int m_fd;
};

}  // namespace

bool BuildRequestUrl(const Config& config, const std::string& bucket, const std::string& key,
                     const KeyValues& query, std::string* url, std::string* error) {
    Endpoint ep;
    if (!ParseEndpoint(config.endpoint, &ep, error)) return false;
    if (!bucket.empty() && !IsBucketName(bucket)) {
        *error = "invalid bucket name";
        return false;
    }
    std::string out = ep.https ? "https://" : "http://";
    std::string path = "/";
    // With isCname the configured host itself stands for the bucket, so the name must not be added
    // again.
    if (config.isCname || bucket.empty()) {
        out += ep.host;
    } else if (ep.isIp) {
        // An IP address cannot take a name in front of it, so the bucket becomes the first path
        // segment.
        out += ep.host;
        path += bucket + "/";
    } else {
        out += bucket + "." + ep.host;
    }
    if (!ep.port.empty()) out += ":" + ep.port;
    // Slashes in the key stay as they are and divide the path; in query names and values below
    // they are escaped.
    path += PercentEncode(key, true);
    out += path;
    char separator = '?';
    for (const auto& q : query) {
        out += separator;
        out += PercentEncode(q.first, false);
        // A parameter with an empty value is written as a bare name: "uploads" with no value and
        // "max-uploads" 10 give "?uploads&max-uploads=10".
        if (!q.second.empty()) out += "=" + PercentEncode(q.second, false);
        separator = '&';
    }
    *url = out;
    return true;
}

// Sends the string as one object and compares the CRC-64 of the bytes sent with the one the store
// reports.
Status PutObjectFromBuffer(const RequestOptions& options, const std::string& bucket, const std::string& key,
                           const std::string& content, const KeyValues& headers, KeyValues* responseHeaders) {
    Status status = CheckObject(bucket, key);
    if (!status.IsOk()) return status;
    HttpRequest request;
    request.method = "PUT";
    request.bucket = bucket;
    request.key = key;
    request.headers = headers;
    // Points at the caller's string without a copy; the request is local, so the string outlives
    // it.
    request.body = &content;
    HttpResponse response;
    status = Perform(options, request, &response);
    // Handed out before the status is tested, so the caller sees the headers of an error reply
    // too.
    if (responseHeaders) *responseHeaders = response.headers;
    if (!status.IsOk()) return status;
    uint64_t storeCrc = 0;
    // A reply without a CRC skips the comparison and counts as success. On a mismatch the store
    // has already answered with success, so the object may exist there although this call fails.
    if (ReplyCrc64(response.headers, &storeCrc) && storeCrc != response.sentCrc) {
        return CrcFailure("object sent", response.sentCrc, storeCrc, status.requestId);
    }
    return status;
}

// Downloads into a ".tmp" file beside the target and renames it after the checks, so filePath
// keeps its former content until a complete reply can replace it. The rename stays within one
// directory and replaces the target in one step.
Status GetObjectToFile(const RequestOptions& options, const std::string& bucket, const std::string& key,
                       const std::string& filePath, const KeyValues& headers, const KeyValues& params,
                       KeyValues* responseHeaders) {
    Status status = CheckObject(bucket, key);
    if (!status.IsOk()) return status;
    if (filePath.empty()) return ClientFailure(kStatusInvalidArgument, "no local file name");
    const std::string tempPath = filePath + ".tmp";
    // Made anew: a file or link left under that name is never written through.
    unlink(tempPath.c_str());
    // The owner's only: pictures of the platform, update packages.
    FileDescriptor out(open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        return ClientFailure(kStatusFileFailed, "cannot create " + tempPath + ": " + std::strerror(errno));
    }
    HttpRequest request;
    request.method = "GET";
    request.bucket = bucket;
    request.key = key;
    request.headers = headers;
    request.query = params;
    request.outFd = out.get();
    HttpResponse response;
    status = Perform(options, request, &response);
    if (responseHeaders) *responseHeaders = response.headers;
    // Closed before the reply is judged, because close can report a write error that came late;
    // the result counts as a check of its own.
    const bool closed = out.Close();
    if (status.IsOk()) {
        uint64_t storeCrc = 0;
        // Unless the caller asked for a range, only a 200 with every announced
        // byte is the object; a ranged answer carries the whole object's CRC,
        // which its bytes cannot be checked against.
        const bool wholeObject = HeaderValue(headers, "Range").empty();
        // Stays empty when the reply announces no length; the length check is then skipped and the
        // CRC, if sent, has to find a short body.
        const std::string announced = HeaderValue(response.headers, "Content-Length");
        // The first check that fails sets the status. The rename is itself the last condition of
        // this chain, so it is not tried unless those before it passed.
        if (!closed) {
            status = ClientFailure(kStatusFileFailed, "cannot write " + tempPath);
        } else if (wholeObject && response.status != 200) {
            status = ClientFailure(kStatusBadReply, "status " + std::to_string(response.status) +
                                                                " is not the whole object");
            status.requestId = HeaderValue(response.headers, "x-oss-request-id");
        } else if (wholeObject && !announced.empty() &&
                   std::strtoll(announced.c_str(), nullptr, 10) != response.receivedBytes) {
            status = ClientFailure(kStatusBadReply, "received " + std::to_string(response.receivedBytes) +
                                                        " of " + announced + " bytes");
        } else if (wholeObject && ReplyCrc64(response.headers, &storeCrc) && storeCrc != response.receivedCrc) {
            status = CrcFailure("object received", response.receivedCrc, storeCrc, status.requestId);
        } else if (rename(tempPath.c_str(), filePath.c_str()) != 0) {
            status = ClientFailure(kStatusFileFailed, "cannot rename to " + filePath + ": " + std::strerror(errno));
        } else {
            // The one exit after the file was created that skips the unlink: the temporary name is
            // gone, renamed to the target.
            return status;
        }
    }
    // Failed requests and failed checks meet here, so no partial file is left behind.
    unlink(tempPath.c_str());
    return status;
}

// First step of a multipart upload. The id it returns ties together the later calls that send
// parts, list them, complete the upload or abort it.
Status InitMultipartUpload(const RequestOptions& options, const std::string& bucket, const std::string& key,
                           std::string* uploadId, const KeyValues& headers) {
    Status status = CheckObject(bucket, key);
    if (!status.IsOk()) return status;
    HttpRequest request;
    request.method = "POST";
    request.bucket = bucket;
    request.key = key;
    // The bare "uploads" parameter starts an upload when sent with POST; ListMultipartUploads
    // sends it with GET to list those in progress.
    request.query = {{"uploads", ""}};
    request.headers = headers;
    HttpResponse response;
    status = Perform(options, request, &response);
    if (!status.IsOk()) return status;
    XmlNode root;
    status = ParseReply(response, status, "InitiateMultipartUploadResult", &root);
    if (!status.IsOk()) return status;
    const std::string id = root.ChildText("UploadId");
    // Without an id the upload could be neither continued nor aborted, so this is a failure and
    // *uploadId stays untouched.
    if (id.empty()) return BadReply("reply without an upload id", status);
    *uploadId = id;
    return status;
}

// Sends one byte range of a local file as a numbered part. The file is opened anew for each call,
// and the request carries its own offset.
Status UploadPartFromFile(const RequestOptions& options, const std::string& bucket, const std::string& key,
                          const std::string& uploadId, int partNumber, const UploadFile& file,
                          KeyValues* responseHeaders, uint64_t* sentCrc64) {
    Status status = CheckObject(bucket, key);
    if (!status.IsOk()) return status;
    if (uploadId.empty()) return ClientFailure(kStatusInvalidArgument, "no upload id");
    if (partNumber < 1 || partNumber > kMaxPartNumber) {
        return ClientFailure(kStatusInvalidArgument, "part number outside 1..10000");
    }
    // The range is half open: start 0 and end 100 send the 100 bytes 0 to 99, and equal values
    // give an empty part.
    if (file.start < 0 || file.end < file.start) return ClientFailure(kStatusInvalidArgument, "invalid byte range");
    FileDescriptor in(open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        return ClientFailure(kStatusFileFailed, "cannot open " + file.path + ": " + std::strerror(errno));
    }
    HttpRequest request;
    request.method = "PUT";
    request.bucket = bucket;
    request.key = key;
    request.query = {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}};
    // Borrowed from the local owner, which closes it on return and so must live until Perform is
    // done.
    request.bodyFd = in.get();
    request.bodyOffset = file.start;
    request.bodyLength = file.end - file.start;
    HttpResponse response;
    status = Perform(options, request, &response);
    if (responseHeaders) *responseHeaders = response.headers;
    if (!status.IsOk()) return status;
    uint64_t storeCrc = 0;
    if (ReplyCrc64(response.headers, &storeCrc) && storeCrc != response.sentCrc) {
        return CrcFailure("part sent", response.sentCrc, storeCrc, status.requestId);
    }
    // Set after the comparison, and also when the store sent no CRC. The caller can put the value
    // into PartInfo for the combined check in CompleteMultipartUpload.
    if (sentCrc64) *sentCrc64 = response.sentCrc;
    return status;
}

// Fetches one page. When the result says truncated, the caller asks again with both next markers
// copied into params.
Status ListMultipartUploads(const RequestOptions& options, const std::string& bucket,
                            const ListUploadsParams& params, ListUploadsResult* result) {
    if (!IsBucketName(bucket)) return ClientFailure(kStatusInvalidArgument, "invalid bucket name");
    if (params.maxUploads < 1 || params.maxUploads > kMaxListEntries) {
        return ClientFailure(kStatusInvalidArgument, "max-uploads outside 1..1000");
    }
    HttpRequest request;
    request.method = "GET";
    request.bucket = bucket;
    request.query = {{"uploads", ""}, {"max-uploads", std::to_string(params.maxUploads)}};
    // Empty filters and markers are left out, so the first page is asked for without markers.
    if (!params.prefix.empty()) request.query.emplace_back("prefix", params.prefix);
    if (!params.keyMarker.empty()) request.query.emplace_back("key-marker", params.keyMarker);
    if (!params.uploadIdMarker.empty()) request.query.emplace_back("upload-id-marker", params.uploadIdMarker);
    if (!params.delimiter.empty()) request.query.emplace_back("delimiter", params.delimiter);
    HttpResponse response;
    Status status = Perform(options, request, &response);
    if (!status.IsOk()) return status;
    XmlNode root;
    status = ParseReply(response, status, "ListMultipartUploadsResult", &root);
    if (!status.IsOk()) return status;
    // Filled aside and moved out at the end, so a bad entry halfway leaves *result as it was.
    ListUploadsResult parsed;
    parsed.nextKeyMarker = root.ChildText("NextKeyMarker");
    parsed.nextUploadIdMarker = root.ChildText("NextUploadIdMarker");
    // Text other than "true", or no such element, means that this is the last page.
    parsed.truncated = root.ChildText("IsTruncated") == "true";
    for (const XmlNode& node : root.children) {
        // The entries stand among other children of the root, such as the markers read above.
        if (node.name != "Upload") continue;
        UploadInfo upload;
        upload.key = node.ChildText("Key");
        upload.uploadId = node.ChildText("UploadId");
        upload.initiated = node.ChildText("Initiated");
        if (upload.uploadId.empty()) return BadReply("upload without an upload id", status);
        parsed.uploads.push_back(std::move(upload));
    }
    *result = std::move(parsed);
    return status;
}

// Fetches one page of the parts that the store holds for an upload, checking the number, size and
// CRC of each before *result is replaced.
Status ListUploadParts(const RequestOptions& options, const std::string& bucket, const std::string& key,
                       const std::string& uploadId, const ListPartsParams& params, ListPartsResult* result) {
    Status status = CheckObject(bucket, key);
    if (!status.IsOk()) return status;
    if (uploadId.empty()) return ClientFailure(kStatusInvalidArgument, "no upload id");
    if (params.maxParts < 1 || params.maxParts > kMaxListEntries) {
        return ClientFailure(kStatusInvalidArgument, "max-parts outside 1..1000");
    }
    HttpRequest request;
    request.method = "GET";
    request.bucket = bucket;
    request.key = key;
    request.query = {{"uploadId", uploadId}, {"max-parts", std::to_string(params.maxParts)}};
    // The store lists parts numbered above the marker, so 0 means from the start and needs no
    // parameter.
    if (params.partNumberMarker > 0) {
        request.query.emplace_back("part-number-marker", std::to_string(params.partNumberMarker));
    }
    HttpResponse response;
    status = Perform(options, request, &response);
    if (!status.IsOk()) return status;
    XmlNode root;
    status = ParseReply(response, status, "ListPartsResult", &root);
    if (!status.IsOk()) return status;
    ListPartsResult parsed;
    parsed.nextPartNumberMarker = root.ChildText("NextPartNumberMarker");
    parsed.truncated = root.ChildText("IsTruncated") == "true";
    for (const XmlNode& node : root.children) {
        if (node.name != "Part") continue;
        PartInfo part;
        bool ok = false;
        part.partNumber = static_cast<int>(ToInt64(node.ChildText("PartNumber"), &ok));
        if (!ok || part.partNumber < 1 || part.partNumber > kMaxPartNumber) {
            return BadReply("part without a valid number", status);
        }
        part.etag = node.ChildText("ETag");
        part.size = ToInt64(node.ChildText("Size"), &ok);
        // Refused here because CompleteMultipartUpload casts the size to unsigned, where -1 would
        // become a huge length.
        if (!ok || part.size < 0) return BadReply("part without a valid size", status);
        const std::string crc = node.ChildText("HashCrc64ecma");
        // A part without a CRC is accepted, but a CRC that is there and cannot be read fails the
        // whole call.
        if (!crc.empty()) {
            char* end = nullptr;
            errno = 0;
            part.crc64 = std::strtoull(crc.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps, reading "-1" as 18446744073709551615, so
            // the sign is tested apart. errno catches values beyond 64 bits.
            part.hasCrc64 = errno == 0 && end && *end == '\0' && crc[0] != '-';
            if (!part.hasCrc64) return BadReply("part with a malformed CRC-64", status);
        }
        part.lastModified = node.ChildText("LastModified");
        parsed.parts.push_back(std::move(part));
    }
    *result = std::move(parsed);
    return status;
}

// Follows the pages until one is not truncated. With parts 1 to 2500 and 1000 per page, the second
// request carries marker 1000 and the third 2000. *parts is written after the last page, so a
// failure in between leaves it unchanged.
Status ListAllUploadParts(const RequestOptions& options, const std::string& bucket, const std::string& key,
                          const std::string& uploadId, std::vector<PartInfo>* parts, int maxPartsPerPage) {
    std::vector<PartInfo> all;
    ListPartsParams params;
    params.maxParts = maxPartsPerPage;
    for (;;) {
        ListPartsResult page;
        Status status = ListUploadParts(options, bucket, key, uploadId, params, &page);
        if (!status.IsOk()) return status;
        all.insert(all.end(), page.parts.begin(), page.parts.end());
        if (!page.truncated) {
            *parts = std::move(all);
            return status;
        }
        bool ok = false;
        const int64_t next = ToInt64(page.nextPartNumberMarker, &ok);
        // A truncated page must move the marker forward, or this never ends.
        if (!ok || next <= params.partNumberMarker || next > kMaxPartNumber) {
            return BadReply("truncated part list without a usable next marker", status);
        }
        // At most 10000 after the check above, so it fits an int.
        params.partNumberMarker = static_cast<int>(next);
    }
}

// Asks the store to join the parts into the object. Nothing is sorted here: the body names the
// parts and the CRCs are joined in the order of the vector, which must therefore be the order of
// the bytes in the object, by ascending part number.
Status CompleteMultipartUpload(const RequestOptions& options, const std::string& bucket, const std::string& key,
                               const std::string& uploadId, const std::vector<PartInfo>& parts,
                               const KeyValues& headers, KeyValues* responseHeaders) {
    Status status = CheckObject(bucket, key);
    if (!status.IsOk()) return status;
    if (uploadId.empty()) return ClientFailure(kStatusInvalidArgument, "no upload id");
    std::string body = "<CompleteMultipartUpload>\n";
    bool allCrcs = true;
    Crc64Joiner combined;
    for (const PartInfo& part : parts) {
        // The ETag goes back as the store gave it; escaping matters because ETags usually contain
        // quotation marks.
        body += "<Part><PartNumber>" + std::to_string(part.partNumber) + "</PartNumber><ETag>" +
                XmlEscape(part.etag) + "</ETag></Part>\n";
        if (part.hasCrc64) {
            // Joining two CRCs needs the length of the second piece, so a wrong size spoils the
            // result as surely as a wrong CRC.
            combined.Append(part.crc64, static_cast<uint64_t>(part.size));
        } else {
            // One part without a CRC makes the joined value meaningless, so the comparison below
            // is dropped for the whole object.
            allCrcs = false;
        }
    }
    body += "</CompleteMultipartUpload>\n";
    HttpRequest request;
    request.method = "POST";
    request.bucket = bucket;
    request.key = key;
    request.query = {{"uploadId", uploadId}};
    request.headers = headers;
    // A content type given by the caller wins; XML is the default for this body.
    if (HeaderValue(request.headers, "Content-Type").empty()) {
        request.headers.emplace_back("Content-Type", "application/xml");
    }
    request.body = &body;
    HttpResponse response;
    status = Perform(options, request, &response);
    if (responseHeaders) *responseHeaders = response.headers;
    if (!status.IsOk()) return status;
    uint64_t storeCrc = 0;
    // The store has already answered with success at this point, so a mismatch reports a failure
    // although the object may have been put together.
    if (allCrcs && ReplyCrc64(response.headers, &storeCrc) && storeCrc != combined.Value()) {
        return CrcFailure("parts combined", combined.Value(), storeCrc, status.requestId);
    }
    return status;
}

// Asks for an object's size, CRC and ETag without its content. A HEAD reply has no body, so the
// values come from the headers.
Status HeadObject(const RequestOptions& options, const std::string& bucket, const std::string& key,
                  ObjectMeta* meta) {
    Status status = CheckObject(bucket, key);
    if (!status.IsOk()) return status;
    HttpRequest request;
    request.method = "HEAD";
    request.bucket = bucket;
    request.key = key;
    HttpResponse response;
    status = Perform(options, request, &response);
    if (!status.IsOk()) return status;
    ObjectMeta parsed;
    bool ok = false;
    const std::string length = HeaderValue(response.headers, "Content-Length");
    // A missing length is no failure and leaves size at its default, while one that is negative or
    // not a number is a bad reply.
    if (!length.empty()) {
        parsed.size = ToInt64(length, &ok);
        if (!ok || parsed.size < 0) return BadReply("object size is not a number", status);
    }
    // False when the store sent no CRC, so crc64 must not be used without looking at this flag.
    parsed.hasCrc64 = ReplyCrc64(response.headers, &parsed.crc64);
    parsed.etag = HeaderValue(response.headers, "ETag");
    *meta = parsed;
    return status;
}

// Ends an upload that will not be completed. Perform's status goes back as it is, so an id that
// the store does not know shows up as the store's own error.
Status AbortMultipartUpload(const RequestOptions& options, const std::string& bucket, const std::string& key,
                            const std::string& uploadId) {
    Status status = CheckObject(bucket, key);
    if (!status.IsOk()) return status;
    if (uploadId.empty()) return ClientFailure(kStatusInvalidArgument, "no upload id");
    HttpRequest request;
    request.method = "DELETE";
    request.bucket = bucket;
    request.key = key;
    request.query = {{"uploadId", uploadId}};
    HttpResponse response;
    return Perform(options, request, &response);
}

}  // namespace oss
