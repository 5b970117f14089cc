/*
 * Refreshes an existing uninstall entry from one "&"-separated text. WriteUninstallEntry splits
 * the text, uses DisplayIcon to decide between the two possible keys, and writes the values
 * through SetRegValue. Failures are not reported to the caller: reads yield an empty string and
 * writes simply do nothing.
 */
#include "updater/UninstallEntry.h"

#include <vector>

#include "platform/registry/Registry.h"
#include "platform/text/GbkCodec.h"
#include "updater/UpdateLog.h"

namespace {

constexpr size_t kValueBytes = 256;  // 127 UTF-16 units and the terminating zero

// " a b " gives "a b"; text of blanks only gives an empty string. Once a first non-blank is found,
// a last one exists too.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string GetRegValue(const std::string& keyPath, const std::string& valueName) {
    plat::RegKey key;
    if (plat::RegKey::Open(plat::RegRoot::kLocalMachine, keyPath, &key) != plat::RegResult::kOk) return std::string();
    std::string value;
    if (key.GetString(valueName, &value) != plat::RegResult::kOk) return std::string();
    // The limit counts UTF-16 units, not GBK bytes: 127 units need (127 + 1) * 2 = 256 bytes and
    // pass, 128 need 258 and yield an empty string.
    if ((plat::GbkToUtf16(value).size() + 1) * 2 > kValueBytes) return std::string();
    return value;
}

void SetRegValue(const std::string& keyPath, const std::string& valueName, const std::string& text) {
    plat::RegKey key;
    if (plat::RegKey::Open(plat::RegRoot::kLocalMachine, keyPath, &key) != plat::RegResult::kOk) return;
    if (key.SetString(valueName, text) == plat::RegResult::kOk) UpdateLog("update - SetRegValue()::SetRegValue succ");
}

void WriteUninstallEntry(const std::wstring& versionInfo, const std::wstring& appDir) {
    const std::string info = plat::WideToGbk(versionInfo);
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < info.size()) {
        const size_t amp = info.find('&', start);
        const std::string field = Trim(info.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
        if (!field.empty()) fields.push_back(field);
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    // Guarantees three elements for the references below: missing fields become empty and further
    // ones are dropped. As empty fields were skipped, "A&&B" gives name "A" and version "B".
    fields.resize(3);
    const std::string& name = fields[0];
    const std::string& version = fields[1];
    const std::string& publisher = fields[2];
    const std::string displayName = name + " " + version;

    std::string keyPath = "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
    std::string icon = GetRegValue(keyPath, "DisplayIcon");
    UpdateLog("update - UploadUpdate::WriteRegeditInfo() strDisplayIcon64=%s", icon.c_str());
    // An empty icon, whether from a missing key, a missing value or an overlong one, moves keyPath
    // to the second key. All writes below go to the key chosen here.
    if (icon.empty()) {
        keyPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
        icon = GetRegValue(keyPath, "DisplayIcon");
        UpdateLog("update - UploadUpdate::WriteRegeditInfo() strDisplayIcon32=%s", icon.c_str());
    }
    if (name.empty()) return;  // no key of that name can exist: the root is no entry
    // An icon without '*' is left as it is; the other three values are written regardless.
    if (icon.find('*') != std::string::npos) SetRegValue(keyPath, "DisplayIcon", plat::WideToGbk(appDir + L"slidepix.exe"));
    SetRegValue(keyPath, "Publisher", publisher);
    SetRegValue(keyPath, "DisplayVersion", version);
    SetRegValue(keyPath, "DisplayName", displayName);
}
