#pragma once

// Request signing of the object store's REST protocol (signature version 1):
//   Authorization: "OSS " + access key id + ":" + base64(HMAC-SHA1(secret,
//     VERB \n Content-MD5 \n Content-Type \n Date \n
//     CanonicalizedOSSHeaders CanonicalizedResource))
// Pure functions; any thread. The secret only ever enters SignV1.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oss {

// Header lines or query parameters in the order they are sent.
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// RFC 1123 date in GMT, as the Date header carries it:
// "Sun, 06 Nov 1994 08:49:37 GMT". Locale-independent.
std::string HttpDate(int64_t unixSeconds);

// Whether a query parameter is a sub-resource that takes part in the
// signature ("uploads", "uploadId", "partNumber", "acl", ...). Listing
// parameters such as "prefix" or "max-parts" do not.
bool IsSignedSubResource(const std::string& name);

// "/" + bucket + "/" + key (both as stored, not percent-encoded), then the
// signed sub-resources of the query sorted by name, "?name=value" or "?name"
// for an empty value, joined by '&'. A bucket-level request (empty key) gives
// "/bucket/"; no bucket at all gives "/".
std::string CanonicalResource(const std::string& bucket, const std::string& key,
                              const KeyValues& query);

// The text to sign. Content-MD5, Content-Type and Date are taken from the
// headers by name, case-insensitively (empty when absent); every "x-oss-"
// header joins CanonicalizedOSSHeaders as "name:value\n" with the name in
// lower case, sorted by name, repeated names joined by ','.
std::string StringToSign(const std::string& method, const KeyValues& headers,
                         const std::string& canonicalResource);

// base64(HMAC-SHA1(secret, stringToSign)).
std::string SignV1(const std::string& secret, const std::string& stringToSign);

// "OSS " + keyId + ":" + SignV1(secret, stringToSign).
std::string AuthorizationV1(const std::string& keyId, const std::string& secret,
                            const std::string& stringToSign);

}  // namespace oss
