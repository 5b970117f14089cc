#pragma once

// Member readers of the web-API reply readers. A member that is missing or
// holds another JSON type than the one read gives the default: no value is
// ever taken from a member of the wrong type, and nothing here asserts on
// odd documents.

#include <rapidjson/document.h>

#include <string>

namespace netjson {

using Value = rapidjson::Value;

// Parses body (nesting bounded, see JsonParse.h); true only for a JSON object.
bool ParseObject(const std::string& body, rapidjson::Document* doc);

bool Has(const Value& object, const char* name);

// The text of a string member; empty otherwise.
std::string Text(const Value& object, const char* name);

// The value of an integer member that fits an int; fallback otherwise.
int Int(const Value& object, const char* name, int fallback = 0);

// Stores the text of a string member into *out; false (and *out untouched)
// when the member is missing or no string.
bool TextIfPresent(const Value& object, const char* name, std::string* out);

// An integer member as decimal text, a string member as it is; empty otherwise.
std::string IdText(const Value& object, const char* name);

// The object / array member, or null when missing or of another type.
const Value* Object(const Value& object, const char* name);
const Value* Array(const Value& object, const char* name);

// Leading white space, an optional sign, decimal digits up to the first other
// character, as the C library's atoi reads them; 0 without digits and for a
// number outside the int range.
int LeadingInt(const std::string& text);

}  // namespace netjson
