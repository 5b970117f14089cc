// Fuzz target: the member readers of the platform's replies over an arbitrary
// body: a JSON object is walked to every depth, each member read as text, as
// a number, as an id, as an object and as an array, the way the reply readers
// take them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/portal/NetApiJson.h"

namespace {

void Walk(const netjson::Value& object, int depth) {
    if (depth > 16) return;
    static const char* const kNames[] = {"code", "message", "infos", "data", "userId", "userType", "list", "id"};
    for (const char* name : kNames) {
        netjson::Has(object, name);
        std::string text;
        netjson::TextIfPresent(object, name, &text);
        netjson::LeadingInt(netjson::Text(object, name));
        netjson::Int(object, name, -1);
        netjson::IdText(object, name);
    }
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        netjson::Text(object, name.c_str());
        netjson::IdText(object, name.c_str());
        netjson::Int(object, name.c_str());
        if (const netjson::Value* child = netjson::Object(object, name.c_str())) Walk(*child, depth + 1);
        if (const netjson::Value* list = netjson::Array(object, name.c_str())) {
            for (const auto& item : list->GetArray())
                if (item.IsObject()) Walk(item, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    rapidjson::Document doc;
    if (netjson::ParseObject(body, &doc)) Walk(doc, 0);
    return 0;
}
