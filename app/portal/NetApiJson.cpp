/*
 * Reads single members out of web-API replies without trusting their shape. ParseObject admits
 * only a JSON object; the readers then go through Has and check the member's type before they take
 * its value. The pointers from Object and Array lead into the parsed document and stay valid only
 * as long as it lives unchanged.
 */
#include "app/portal/NetApiJson.h"

#include <climits>

#include "app/core/JsonParse.h"

namespace netjson {

bool ParseObject(const std::string& body, rapidjson::Document* doc) {
    return ParseJsonBounded(body, doc) && doc->IsObject();
}

bool Has(const Value& object, const char* name) {
    // The object test comes first because RapidJSON asserts when HasMember is called on any other
    // type.
    return object.IsObject() && object.HasMember(name);
}

std::string Text(const Value& object, const char* name) {
    if (!Has(object, name)) return std::string();
    const Value& member = object[name];
    if (!member.IsString()) return std::string();
    return std::string(member.GetString(), member.GetStringLength());
}

bool TextIfPresent(const Value& object, const char* name, std::string* out) {
    if (!Has(object, name)) return false;
    const Value& member = object[name];
    if (!member.IsString()) return false;
    out->assign(member.GetString(), member.GetStringLength());
    return true;
}

int Int(const Value& object, const char* name, int fallback) {
    if (!Has(object, name)) return fallback;
    const Value& member = object[name];
    // 2147483648 and 1.5 are both no int to RapidJSON and give the fallback.
    return member.IsInt() ? member.GetInt() : fallback;
}

std::string IdText(const Value& object, const char* name) {
    if (!Has(object, name)) return std::string();
    const Value& member = object[name];
    // The signed test comes first and covers negative ids; 9223372036854775808 fails it and is
    // taken by the unsigned one.
    if (member.IsInt64()) return std::to_string(member.GetInt64());
    if (member.IsUint64()) return std::to_string(member.GetUint64());
    if (member.IsString()) return std::string(member.GetString(), member.GetStringLength());
    return std::string();
}

const Value* Object(const Value& object, const char* name) {
    if (!Has(object, name)) return nullptr;
    const Value& member = object[name];
    return member.IsObject() ? &member : nullptr;
}

const Value* Array(const Value& object, const char* name) {
    if (!Has(object, name)) return nullptr;
    const Value& member = object[name];
    return member.IsArray() ? &member : nullptr;
}

int LeadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Lets 2147483648 pass, since a minus sign may still make it the valid INT_MIN; without
        // the sign the range test below turns it into 0. Stopping here also keeps value from
        // overflowing on long digit runs.
        if (value > static_cast<long long>(INT_MAX) + 1) return 0;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

}  // namespace netjson
