#pragma once

// libcurl's URL parser in RAII: the handle and reading one part of a parsed
// URL. Header only, for the code that links libcurl. Any thread; one handle
// per thread at a time.

#include <curl/curl.h>

#include <strings.h>

#include <memory>
#include <string>

struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlFree>;

// Stores the part of a parsed URL into *out; false when the URL has none.
inline bool CurlUrlPart(CURLU* url, CURLUPart part, std::string* out) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return false;
    out->assign(text);
    curl_free(text);
    return true;
}

// Puts the IPv6 zone that libcurl hands out apart back into a bracketed host
// ("[fe80::1]" -> "[fe80::1%25eth0]"); other hosts stay as they are.
inline void AddCurlUrlZone(CURLU* url, std::string* host) {
    std::string zone;
    if (CurlUrlPart(url, CURLUPART_ZONEID, &zone) && !host->empty() && host->back() == ']') {
        host->insert(host->size() - 1, "%25" + zone);
    }
}

// Where the host starts in address, just past "scheme://" (the scheme in any
// case); npos when the address does not start so. libcurl also takes
// "http:/h" and "http:///h": check that the host comes right here.
inline size_t HostOffset(const std::string& address, const std::string& scheme) {
    const size_t at = scheme.size() + 3;
    if (scheme.empty() || address.size() < at || strncasecmp(address.c_str(), scheme.c_str(), scheme.size()) != 0 ||
        address.compare(scheme.size(), 3, "://") != 0) {
        return std::string::npos;
    }
    return at;
}
