/*
 * Finds a numbered text in a sorted table, picks its English or Chinese form from the locale
 * variables, and converts it to GBK, with an extra pass for texts used as printf formats.
 */
#include "runtime/syscheck/StringTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/text/GbkCodec.h"

namespace {

struct ResEntry {
    int id;
    const char* english;
    const char* chinese;
};

// Entries must ascend by id, because ResStringUtf8 finds them by binary search.
const ResEntry kTable[] = {
#include "runtime/syscheck/StringTableData.inc"
};

}  // namespace

ResLanguage UiLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::strncmp(value, "zh", 2) == 0 ? ResLanguage::kChinese : ResLanguage::kEnglish;
    }
    return ResLanguage::kEnglish;
}

const char* ResStringUtf8(int id, ResLanguage language) {
    const auto it = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                                     [](const ResEntry& e, int key) { return e.id < key; });
    if (it == std::end(kTable) || it->id != id) return nullptr;
    return language == ResLanguage::kChinese ? it->chinese : it->english;
}

std::string LoadResString(int id) {
    const char* text = ResStringUtf8(id, UiLanguage());
    return text ? plat::Utf8ToGbk(text) : std::string();
}

std::string LoadResFormat(int id) {
    std::string text = LoadResString(id);
    // "%I64d" becomes "%lld": the three characters after the percent sign are replaced, and only
    // when a d or u follows them.
    for (size_t at = text.find("%I64"); at != std::string::npos; at = text.find("%I64", at + 1))
        if (at + 4 < text.size() && (text[at + 4] == 'd' || text[at + 4] == 'u')) text.replace(at + 1, 3, "ll");
    return text;
}
