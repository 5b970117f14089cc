#pragma once

// Parsing of JSON texts from outside (platform replies, the stores' files).
// Nesting is bounded: a text nested deeper than kMaxJsonDepth arrays and
// objects is refused like any malformed text, before the parser sees it, and
// the parser itself runs iteratively, so no text can exhaust the stack.

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

constexpr int kMaxJsonDepth = 64;

// True when no array or object of text lies deeper than maxDepth levels
// (brackets inside strings do not count).
bool JsonDepthWithin(const char* text, size_t length, int maxDepth = kMaxJsonDepth);

// Parses text into *doc. False, with *doc holding a parse error or the
// partial result, for malformed or too deeply nested texts.
bool ParseJsonBounded(const char* text, size_t length, rapidjson::Document* doc);
inline bool ParseJsonBounded(const std::string& text, rapidjson::Document* doc) {
    return ParseJsonBounded(text.data(), text.size(), doc);
}
