#pragma once

// Object-storage client: the store's REST protocol over libcurl and OpenSSL.
// Requests are signed with the access key (signature version 1); buckets are
// addressed path-style on IP endpoints ("http://127.0.0.1:9000/bucket/key"),
// as virtual hosts on host names ("https://bucket.host/key") and by the host
// alone on a custom domain bound to the bucket. Every put, part, completion
// and whole-object get is checked against the store's CRC-64 when the store
// reports one. TLS peers are always verified. The client never logs; nothing
// it returns holds the secret.
//
// Threads: HttpIoInitialize / HttpIoDeinitialize on one thread before and
// after every other use. A RequestOptions (and its HttpController) belongs to
// one thread at a time; calls with different options share nothing but the
// initialised HTTP layer. Every operation blocks until the store answered.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/oss/OssSigner.h"

namespace oss {

class AbortSwitch;

// Sets up the process's HTTP layer. 0 on success; non-zero when libcurl
// cannot be initialised or has no TLS support. Each success is matched by
// one HttpIoDeinitialize. userAgent may be null (a default is sent); flags
// are reserved and must be 0.
int HttpIoInitialize(const char* userAgent, int flags);
void HttpIoDeinitialize();

// Codes of failures that did not come from a store's answer; the HTTP status
// takes their place in Status::code, their name its errorCode.
enum StatusCode : int {
    kStatusInvalidArgument = -1,  // "InvalidArgument": endpoint, bucket, key or part refused
    kStatusNotInitialized = -2,   // "NotInitialized": no HttpIoInitialize yet
    kStatusTransportFailed = -3,  // "TransportFailed": connection, TLS, time-out, cut reply
    kStatusFileFailed = -4,       // "FileFailed": local file not readable or writable
    kStatusCrcMismatch = -5,      // "CrcMismatch": bytes differ from what the store holds
    kStatusBadReply = -6,         // "BadReply": a 2xx reply without what it must carry
    kStatusAborted = -7,          // "Aborted": the controller's abort switch was thrown
    kStatusTooLarge = -8,         // "TooLarge": a get's reply beyond the controller's maxFileBytes
};

// Result of one request. A request succeeded when code is 200..299.
struct Status {
    int code = 0;             // HTTP status, or a negative StatusCode
    std::string errorCode;    // the store's <Code>, or the client's name of a StatusCode
    std::string errorMsg;     // the store's <Message>, or the client's explanation
    std::string requestId;    // x-oss-request-id / <RequestId>; empty without an answer

    bool IsOk() const { return code >= 200 && code < 300; }
};

struct Config {
    // "https://host[:port]", a bare "host[:port]" (HTTPS implied), or
    // "http://..." to a loopback address only (127.0.0.0/8, [::1], localhost).
    std::string endpoint;
    std::string accessKeyId;
    std::string accessKeySecret;
    bool isCname = false;  // endpoint is a custom domain bound to the bucket
    std::string caFile;    // PEM bundle that verifies the store; empty: the system's
};

// Transfer settings of a request sequence and its connection, which the
// requests of that sequence reuse. Not copyable; one thread at a time.
class HttpController {
public:
    HttpController() = default;
    ~HttpController();
    HttpController(const HttpController&) = delete;
    HttpController& operator=(const HttpController&) = delete;

    long connectTimeoutS = 10;
    // A transfer slower than lowSpeedLimitBps for lowSpeedTimeS seconds (a
    // stalled store included) fails with kStatusTransportFailed.
    long lowSpeedLimitBps = 1024;
    long lowSpeedTimeS = 15;
    // Whole-transfer bound in seconds and the most reply bytes a get writes
    // to its file; 0: none. Beyond the first the request fails with
    // kStatusTransportFailed, beyond the second, at once, with
    // kStatusTooLarge.
    long totalTimeoutS = 0;
    int64_t maxFileBytes = 0;
    // Lets another thread abort the requests (OssAbortSwitch.h); null: none.
    std::shared_ptr<AbortSwitch> abortSwitch;

    void* CurlHandle();  // the reused easy handle, made on first use; null if none

private:
    void* m_curl = nullptr;
};

// What every request of a sequence needs.
struct RequestOptions {
    Config config;
    std::unique_ptr<HttpController> ctl;
};

// Case-insensitive header lookup; empty when absent.
std::string HeaderValue(const KeyValues& headers, const std::string& name);

// The URL of a request (key empty: the bucket itself). False with *error
// for an endpoint, bucket name or scheme the client refuses.
bool BuildRequestUrl(const Config& config, const std::string& bucket, const std::string& key,
                     const KeyValues& query, std::string* url, std::string* error);

// Puts content under key. headers may add e.g. Content-Type (the default is
// "application/octet-stream"); an empty content makes a 0-byte object such
// as a directory marker "a/b/".
Status PutObjectFromBuffer(const RequestOptions& options, const std::string& bucket,
                           const std::string& key, const std::string& content,
                           const KeyValues& headers = {}, KeyValues* responseHeaders = nullptr);

// Gets the object into filePath (UTF-8) through filePath + ".tmp", which is
// renamed to filePath only after a 200 answer with every announced byte and
// a match of the store's CRC-64 (a 2xx answer when headers ask for a Range),
// and removed otherwise: filePath is never left holding a partial
// object, and a failed get leaves an existing file there as it was.
Status GetObjectToFile(const RequestOptions& options, const std::string& bucket, const std::string& key,
                       const std::string& filePath, const KeyValues& headers = {},
                       const KeyValues& params = {}, KeyValues* responseHeaders = nullptr);

Status InitMultipartUpload(const RequestOptions& options, const std::string& bucket,
                           const std::string& key, std::string* uploadId, const KeyValues& headers = {});

// The bytes [start, end) of a file (path in UTF-8), streamed from the file.
struct UploadFile {
    std::string path;
    int64_t start = 0;
    int64_t end = 0;
};

// Uploads one part (1..10000). The part's ETag is in responseHeaders; the
// CRC-64 of the bytes sent goes to *sentCrc64 on success.
Status UploadPartFromFile(const RequestOptions& options, const std::string& bucket, const std::string& key,
                          const std::string& uploadId, int partNumber, const UploadFile& file,
                          KeyValues* responseHeaders = nullptr, uint64_t* sentCrc64 = nullptr);

struct ListUploadsParams {
    std::string prefix;
    std::string keyMarker;       // empty: from the start
    std::string uploadIdMarker;  // with keyMarker only
    std::string delimiter;       // empty: none
    int maxUploads = 1000;       // 1..1000
};

struct UploadInfo {
    std::string key;
    std::string uploadId;
    std::string initiated;
};

struct ListUploadsResult {
    std::vector<UploadInfo> uploads;
    std::string nextKeyMarker;
    std::string nextUploadIdMarker;  // as the store sent it (may be empty)
    bool truncated = false;
};

// One page of the bucket's unfinished multipart uploads.
Status ListMultipartUploads(const RequestOptions& options, const std::string& bucket,
                            const ListUploadsParams& params, ListUploadsResult* result);

struct ListPartsParams {
    int partNumberMarker = 0;  // parts after this number; 0: from the first
    int maxParts = 1000;       // 1..1000
};

struct PartInfo {
    int partNumber = 0;
    std::string etag;
    int64_t size = 0;
    uint64_t crc64 = 0;
    bool hasCrc64 = false;
    std::string lastModified;
};

struct ListPartsResult {
    std::vector<PartInfo> parts;
    std::string nextPartNumberMarker;  // decimal text as the store sent it (may be empty)
    bool truncated = false;
};

// One page of an upload's parts, in part-number order.
Status ListUploadParts(const RequestOptions& options, const std::string& bucket, const std::string& key,
                       const std::string& uploadId, const ListPartsParams& params, ListPartsResult* result);

// Every part of an upload, following the next part-number marker from page
// to page while the store says the list is truncated.
Status ListAllUploadParts(const RequestOptions& options, const std::string& bucket, const std::string& key,
                          const std::string& uploadId, std::vector<PartInfo>* parts,
                          int maxPartsPerPage = 1000);

// Completes an upload from the parts given (number and ETag, in this order).
// When every part carries its CRC-64 and size, the object's CRC-64 that the
// store answers must equal their combination.
Status CompleteMultipartUpload(const RequestOptions& options, const std::string& bucket,
                               const std::string& key, const std::string& uploadId,
                               const std::vector<PartInfo>& parts, const KeyValues& headers = {},
                               KeyValues* responseHeaders = nullptr);

// What the store says of a stored object, from a HEAD request.
struct ObjectMeta {
    int64_t size = -1;  // Content-Length; -1 when the reply names none
    uint64_t crc64 = 0;
    bool hasCrc64 = false;
    std::string etag;
};

Status HeadObject(const RequestOptions& options, const std::string& bucket, const std::string& key,
                  ObjectMeta* meta);

Status AbortMultipartUpload(const RequestOptions& options, const std::string& bucket, const std::string& key,
                            const std::string& uploadId);

}  // namespace oss
