/*
 * Decides whether a published version is higher than the installed one. ParseVersion splits both
 * into digit strings, and the first part that CompareNumber finds different decides. Parts stay
 * text, so long numbers cannot overflow.
 */
#include "app/core/ReleaseVersion.h"

#include <algorithm>
#include <vector>

namespace {

// The dotted numbers of a version, each without leading zeros; false when
// the text is no version.
bool ParseVersion(const std::string& text, std::vector<std::string>* parts) {
    size_t pos = (!text.empty() && (text[0] == 'v' || text[0] == 'V')) ? 1 : 0;
    if (pos >= text.size()) return false;
    while (true) {
        const size_t end = text.find('.', pos);
        std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // Refuses "1..2" and "1.".
        if (part.empty()) return false;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
        }
        // "v1.02.0" yields "1", "2" and ""; for all zeros the search gives npos and the whole part
        // is erased.
        part.erase(0, part.find_first_not_of('0'));
        parts->push_back(part);  // "" stands for 0
        if (end == std::string::npos) return true;
        pos = end + 1;
    }
}

// Numeric comparison of two digit strings without leading zeros.
int CompareNumber(const std::string& a, const std::string& b) {
    // Without leading zeros the longer number is larger: "10" beats "9", which plain text order
    // would reverse.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

bool IsNewerVersion(const std::string& published, const std::string& installed) {
    std::vector<std::string> newParts;
    if (!ParseVersion(published, &newParts)) return false;
    if (installed.empty()) return true;
    std::vector<std::string> oldParts;
    if (!ParseVersion(installed, &oldParts)) return false;
    const size_t count = std::max(newParts.size(), oldParts.size());
    for (size_t i = 0; i < count; ++i) {
        // Missing parts count as 0, so "1.2" equals "1.2.0" and "1.2.1" is newer than both.
        const std::string a = i < newParts.size() ? newParts[i] : std::string();
        const std::string b = i < oldParts.size() ? oldParts[i] : std::string();
        const int order = CompareNumber(a, b);
        if (order != 0) return order > 0;
    }
    return false;
}
