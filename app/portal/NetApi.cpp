/*
 * Shared groundwork for the platform requests: one routine logs a request, posts its form fields
 * and passes the response to a reader, and the static helpers prepare values for it. Call posts
 * the fields exactly as given, so a time stamp or signature has to be in the list beforehand. The
 * helpers touch no member data; MakeSign alone also reads the settings, for its suffix.
 */
#include "app/portal/NetApi.h"

#include <chrono>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/portal/NetSettings.h"
#include "common/AddressForLog.h"
#include "platform/text/GbkCodec.h"

namespace {

// "?" name "=" value, then "&" name "=" value for each further field, the
// values of fields whose names speak of a secret masked as in a logged address.
std::string QueryTextForLog(const net::HttpFields& fields) {
    std::string text;
    for (const auto& field : fields) {
        text += text.empty() ? '?' : '&';
        text += field.first;
        text += '=';
        text += field.second;
    }
    return AddressForLog(text);
}

}  // namespace

void NetApi::Call(const CallLog& log, const std::string& url, net::HttpFields fields,
                  std::function<void(Reply)> reader) {
    LogInfo("lumo > NetApi::%s() start %s", log.name, log.name);
    // Must come before the post below, which moves the fields away and would leave nothing to log.
    if (log.queryName) LogInfo("lumo - NetApi::%s() szparams=%s", log.queryName, QueryTextForLog(fields).c_str());
    if (!log.note.empty()) LogInfo("lumo - NetApi::%s() %s", log.name, log.note.c_str());
    if (!net::IsWebAddress(url)) {
        // NetHttp refuses it; the reader gets that failure.
        LogWarn("lumo - NetApi::%s() refused: no http(s) address", log.name);
    } else if (log.logsUrl) {
        LogInfo("lumo < NetApi::%s() backUrl=%s", log.name, AddressForLog(url).c_str());
    }
    // The lambda's copy of this pointer keeps the object alive until the reader has run;
    // shared_from_this throws if no shared pointer owns the object.
    std::shared_ptr<NetApi> self = shared_from_this();
    auto http = std::make_shared<net::NetHttp>(url);
    // Values are form-encoded so that "&", "=", "+" and "%" in user text stay
    // inside their field; the platform decodes them back.
    http->AsyncPost([self, reader = std::move(reader)](Reply response) { reader(std::move(response)); },
                    std::move(fields), false, true);
    if (log.logsEnd) LogInfo("lumo < NetApi::%s() end %s", log.name, log.name);
}

std::string NetApi::GetTimeStamp() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::string NetApi::MakeSign(const net::HttpFields& fields) {
    std::string text;
    // Only values are hashed, with no names or separators, so a changed field order gives a
    // different digest.
    for (const auto& field : fields) text += field.second;
    text += NetSettings::Instance().GetSignSuffix();
    std::string digest = Md5HexUpper(text);
    for (char& c : digest) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return digest;
}

std::string NetApi::UnicodeToAnsi(const std::wstring& text) {
    return plat::WideToGbk(text);
}

std::wstring NetApi::AnsiToUnicode(const std::string& text) {
    return plat::GbkToWide(text);
}

std::string& NetApi::ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Steps over the inserted text: replacing "a" by "aa" in "aba" gives "aabaa" and ends,
        // where searching from pos again would loop forever.
        pos += to.size();
    }
    return text;
}

void NetApi::SplitPathId(std::string& pathId, std::string& parent, int& level) {
    const size_t first = pathId.find_first_not_of(" \t");
    if (first == std::string::npos) {
        pathId.clear();
    } else {
        pathId = pathId.substr(first, pathId.find_last_not_of(" \t") - first + 1);
    }
    size_t underscores = 0;
    for (char c : pathId) underscores += c == '_';
    // The level is the underscore count plus one: "12_34_56" gives level 3 and parent "12_34". A
    // blank id gives level 1.
    level = static_cast<int>(underscores) + 1;
    // Ids of level 1 and level 4 get an empty parent; "1_2_3_4_5", level 5, again gets "1_2_3_4".
    if (underscores == 0 || underscores == 3) {
        parent.clear();
    } else {
        parent = pathId.substr(0, pathId.rfind('_'));
    }
}
