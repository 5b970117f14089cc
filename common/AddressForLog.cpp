/*
 * Cuts credentials out of addresses and form fields before they are logged, by text scanning alone
 * and with no shared state. An address is first split at its scheme and host so that the user
 * information can be dropped. The rest is then copied up to the first '?' or '#', and from there
 * parameter by parameter, with the name of each "name=value" deciding whether its value is masked.
 * Names are folded to a plain form before matching, so case, punctuation and percent-encoding do
 * not hide them.
 */
#include "common/AddressForLog.h"

#include <algorithm>

#include <cctype>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lower-case letters and digits of the percent-decoded name, nothing else:
// "Access_Token" and "access-token" both give "accesstoken".
std::string Folded(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // A '%' without two hex digits after it is no escape: it is dropped below as punctuation.
        // "%70wd" gives 7 * 16 + 0 = 112, 'p', hence "pwd".
        if (c == '%' && i + 2 < name.size() && HexValue(name[i + 1]) >= 0 && HexValue(name[i + 2]) >= 0) {
            c = static_cast<char>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2]));
            i += 2;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) out += static_cast<char>(std::tolower(u));
    }
    return out;
}

// A '?' after the first belongs to the value it stands in.
bool IsSeparator(char c) { return c == '&' || c == ';' || c == '#'; }

// Where the scheme name ("rtsp", "svn+ssh") of an address that starts with one
// ends, at its "://"; npos for an address without one.
size_t SchemeEnd(const std::string& address) {
    const size_t end = address.find("://");
    if (end == std::string::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(address[0])))
        return std::string::npos;
    for (size_t i = 1; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::string::npos;
    }
    return end;
}

}  // namespace

bool IsSecretParameterName(const std::string& name) {
    const std::string folded = Folded(name);
    static const char* const kParts[] = {"pass", "pwd", "secret", "token", "key", "auth", "signature",
                                         "credential", "session", "cookie"};
    for (const char* part : kParts)
        if (folded.find(part) != std::string::npos) return true;
    // Too short to seek inside a name: "sign" would also match "design".
    static const char* const kWhole[] = {"pw", "sig", "sign", "sid", "ticket"};
    for (const char* whole : kWhole)
        if (folded == whole) return true;
    return false;
}

bool FindAuthority(const std::string& address, AddressAuthority* authority) {
    const size_t scheme = SchemeEnd(address);
    if (scheme == std::string::npos) return false;
    authority->schemeEnd = scheme;
    authority->infoStart = scheme + 3;
    // min turns npos into the address's length when nothing follows the host.
    authority->hostEnd = std::min(address.find_first_of("/?#", authority->infoStart), address.size());
    const size_t at = address.rfind('@', authority->hostEnd - 1);
    authority->hostStart = at != std::string::npos && at >= authority->infoStart ? at + 1 : authority->infoStart;
    return true;
}

std::string AddressForLog(const std::string& address) {
    std::string out;
    size_t rest = 0;
    AddressAuthority authority;
    if (FindAuthority(address, &authority)) {
        out = address.substr(0, authority.infoStart);
        rest = authority.hostStart;
    }
    const size_t parameters = address.find_first_of("?#", rest);
    if (parameters == std::string::npos) return out + address.substr(rest);
    out += address.substr(rest, parameters - rest);
    size_t i = parameters;
    while (i < address.size()) {
        out += address[i++];  // a separator
        size_t end = i;
        while (end < address.size() && !IsSeparator(address[end])) ++end;
        const std::string parameter = address.substr(i, end - i);
        // Splitting at the first '=' masks a value that itself contains '=' whole.
        const size_t equals = parameter.find('=');
        if (equals != std::string::npos && IsSecretParameterName(parameter.substr(0, equals))) {
            out += parameter.substr(0, equals + 1) + "***";
        } else {
            out += parameter;
        }
        i = end;
    }
    return out;
}

// The added '?' makes the first field a parameter and rules out a scheme; it is always copied
// first, so substr(1) holds even for empty fields.
std::string FieldsForLog(const std::string& fields) { return AddressForLog("?" + fields).substr(1); }
