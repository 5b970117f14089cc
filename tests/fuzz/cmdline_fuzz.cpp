// Fuzz target: the command-line readers over arbitrary text, the way a start
// by the platform's page (or a forwarded text) reaches them: the command word
// split off, the query cut out and parsed, the user type and the display name
// read; the first line is also matched as a URL against the rest as the
// platform address.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/portal/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string word;
    std::string paramText;
    SplitCommandLine(text, &word, &paramText);
    KeyValueMap values;
    ParseKeyValues(CutQuery(paramText), &values);
    for (const auto& value : values) {
        ParseUserType(value.second);
        if (value.first == "realName") DecodeRealName(value.second);
    }
    std::vector<std::string> pieces;
    SplitString(text, "&", &pieces);
    StrTrim(text);
    const size_t line = text.find('\n');
    if (line != std::string::npos) IsPlatformHost(text.substr(0, line), text.substr(line + 1));
    return 0;
}
