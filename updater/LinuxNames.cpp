/*
 * Translates published names by an exact, case-sensitive scan of a small table; a name with a
 * folder in front matches nothing and comes back unchanged.
 */
#include "updater/LinuxNames.h"

namespace {

struct NamePair {
    const wchar_t* published;
    const wchar_t* installed;
};

constexpr NamePair kNames[] = {
    {L"Lumora.exe", kRecorderExe},
    {L"Lumora_update.exe", kUpdaterExe},
    {L"Lumora_update2.exe", kUpdater2Exe},
    {L"Tessel.dll", kRuntimeLib},
};

}  // namespace

std::wstring LinuxFileName(const std::wstring& publishedName) {
    for (const NamePair& pair : kNames) {
        if (publishedName == pair.published) return pair.installed;
    }
    return publishedName;
}
