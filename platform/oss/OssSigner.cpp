/*
 * Builds the version 1 signature of a request in stages: CanonicalResource reduces bucket, key and
 * query to the signed path, StringToSign joins that with the method and the headers that count,
 * and AuthorizationV1 puts the encoded MAC of the result into the header value. The functions keep
 * no state between calls, so the caller must pass the same headers and query that it sends. A Date
 * or x-oss- header changed after signing no longer matches the signature.
 */
#include "platform/oss/OssSigner.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace oss {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// unchanged.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// The first header of that name wins; lowerName must already be in lower case.
std::string SignedHeader(const KeyValues& headers, const char* lowerName) {
    for (const auto& h : headers) {
        if (Lower(h.first) == lowerName) return Trim(h.second);
    }
    return std::string();
}

}  // namespace

std::string HttpDate(int64_t unixSeconds) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    // gmtime_r fills the caller's struct, so concurrent calls share no buffer.
    gmtime_r(&t, &tm);
    char text[40];
    // The name tables replace strftime, whose day and month names follow the locale. The text is
    // 29 characters long for a four-digit year.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

bool IsSignedSubResource(const std::string& name) {
    static const char* const kNames[] = {
        "acl", "append", "bucketInfo", "callback", "callback-var", "cname", "comp", "cors", "delete",
        "encryption", "endTime", "img", "lifecycle", "live", "location", "logging", "objectMeta",
        "partNumber", "policy", "position", "qos", "referer", "replication", "replicationLocation",
        "replicationProgress", "response-cache-control", "response-content-disposition",
        "response-content-encoding", "response-content-language", "response-content-type",
        "response-expires", "restore", "security-token", "startTime", "stat", "status", "style",
        "styleName", "symlink", "tagging", "uploadId", "uploads", "versionId", "versioning",
        "versions", "vod", "website", "x-oss-process"};
    // The match is exact and case-sensitive: "uploadId" is signed, "uploadid" is not.
    for (const char* n : kNames) {
        if (name == n) return true;
    }
    return false;
}

std::string CanonicalResource(const std::string& bucket, const std::string& key,
                              const KeyValues& query) {
    std::string resource = "/";
    // For bucket "b", key "a.txt" and the query uploadId=7, max-parts=5, partNumber=2 the result
    // is "/b/a.txt?partNumber=2&uploadId=7". Without a bucket the key is ignored.
    if (!bucket.empty()) resource += bucket + "/" + key;
    KeyValues signedParams;
    for (const auto& q : query) {
        if (IsSignedSubResource(q.first)) signedParams.push_back(q);
    }
    // Stable, so that repeated names keep their order in the query.
    std::stable_sort(signedParams.begin(), signedParams.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    char separator = '?';
    for (const auto& q : signedParams) {
        resource += separator;
        resource += q.first;
        if (!q.second.empty()) resource += "=" + q.second;
        separator = '&';
    }
    return resource;
}

std::string StringToSign(const std::string& method, const KeyValues& headers,
                         const std::string& canonicalResource) {
    KeyValues ossHeaders;
    for (const auto& h : headers) {
        std::string name = Lower(Trim(h.first));
        if (name.compare(0, 6, "x-oss-") != 0) continue;
        std::string value = Trim(h.second);
        // Repeated names are merged before sorting, so their values join in sending order and the
        // sort below sees each name once.
        auto same = std::find_if(ossHeaders.begin(), ossHeaders.end(),
                                 [&](const auto& o) { return o.first == name; });
        if (same != ossHeaders.end()) {
            same->second += "," + value;
        } else {
            ossHeaders.emplace_back(std::move(name), std::move(value));
        }
    }
    std::sort(ossHeaders.begin(), ossHeaders.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string text = method + "\n";
    // An absent header still leaves its empty line, which keeps the later fields in their places.
    text += SignedHeader(headers, "content-md5") + "\n";
    text += SignedHeader(headers, "content-type") + "\n";
    text += SignedHeader(headers, "date") + "\n";
    for (const auto& h : ossHeaders) text += h.first + ":" + h.second + "\n";
    text += canonicalResource;
    return text;
}

std::string SignV1(const std::string& secret, const std::string& stringToSign) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // An empty result means that the HMAC could not be computed.
    if (!HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size(), digest,
              &digestLength)) {
        return std::string();
    }
    // Base64 writes 4 characters for every 3 bytes begun, plus a terminating NUL: the 20 bytes of
    // SHA-1 give 28 characters. The count returned by EVP_EncodeBlock leaves out the NUL.
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(digestLength));
    return std::string(reinterpret_cast<const char*>(encoded), n > 0 ? static_cast<size_t>(n) : 0);
}

std::string AuthorizationV1(const std::string& keyId, const std::string& secret,
                            const std::string& stringToSign) {
    return "OSS " + keyId + ":" + SignV1(secret, stringToSign);
}

}  // namespace oss
