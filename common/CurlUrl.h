#pragma once

// libcurl's URL parser in RAII: the handle and reading one part of a parsed
// URL. Header only, for the code that links libcurl. Any thread; one handle
// per thread at a time.

#include <curl/curl.h>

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
