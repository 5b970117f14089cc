#pragma once

// One signed HTTP exchange with the store; used by the client operations.
// Same thread rules as the client.

#include <cstdint>
#include <string>

#include "platform/oss/OssClient.h"

namespace oss {
namespace detail {

struct HttpRequest {
    std::string method;  // GET, PUT, POST, DELETE, HEAD
    std::string bucket;
    std::string key;     // empty: the bucket itself
    KeyValues query;
    KeyValues headers;   // Date and Authorization are added
    // Body: from memory, or a byte range of an open file, or none.
    const std::string* body = nullptr;
    int bodyFd = -1;
    int64_t bodyOffset = 0;
    int64_t bodyLength = 0;
    // A 2xx reply body goes to this file when >= 0, else into the response.
    int outFd = -1;
};

struct HttpResponse {
    long status = 0;
    KeyValues headers;
    std::string body;  // reply body, unless it went to outFd
    uint64_t sentCrc = 0;
    int64_t sentBytes = 0;
    uint64_t receivedCrc = 0;
    int64_t receivedBytes = 0;
};

// Sends the request. Transport and local-file problems give negative codes;
// any answer gives its status, and a non-2xx answer the store's error code,
// message and request id from its XML.
Status Perform(const RequestOptions& options, const HttpRequest& request, HttpResponse* response);

// A failure of the client's own, named after its code.
Status ClientFailure(int code, const std::string& message);

// The store's CRC-64 header ("x-oss-hash-crc64ecma", decimal); false when
// absent or not a number.
bool ReplyCrc64(const KeyValues& headers, uint64_t* crc);

}  // namespace detail
}  // namespace oss
