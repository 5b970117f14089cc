/*
 * Splits narrow text into pieces or words, reads ini values and answers one version question for
 * the checker. The two getters rebuild the whole list on each call and pick one entry, so a loop
 * over many entries is cheaper with the split functions. Nothing is kept between calls.
 */
#include "runtime/syscheck/TextUtil.h"

#include "platform/ini/PrivateProfile.h"
#include "platform/sys/SysInfo.h"
#include "runtime/syscheck/WinVersion.h"

int SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>* pieces) {
    pieces->clear();
    if (text.empty()) return -1;
    if (delimiter.empty()) {
        pieces->push_back(text);
        return 1;
    }
    // With "a,,b," and ",", the loop stores "a", "" and "b"; begin then equals the text size, so
    // no empty last piece is added and the result is 3.
    size_t begin = 0;
    for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, begin)) {
        pieces->push_back(text.substr(begin, at - begin));
        begin = at + delimiter.size();
    }
    if (begin < text.size()) pieces->push_back(text.substr(begin));
    return static_cast<int>(pieces->size());
}

std::string GetToken(const std::string& text, const std::string& delimiter, int n) {
    if (n < 1) return std::string();
    std::vector<std::string> pieces;
    // The count is not needed: an empty text leaves pieces empty, and the bounds check below then
    // gives an empty string.
    SplitString(text, delimiter, &pieces);
    return static_cast<size_t>(n) <= pieces.size() ? pieces[n - 1] : std::string();
}

int SplitWords(const std::string& text, std::vector<std::string>* words) {
    words->clear();
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words->push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words->push_back(word);
    return static_cast<int>(words->size());
}

std::string GetWord(const std::string& text, int n) {
    if (n < 1) return std::string();
    std::vector<std::string> words;
    SplitWords(text, &words);
    return static_cast<size_t>(n) <= words.size() ? words[n - 1] : std::string();
}

std::string GetFileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& def) {
    // Any '/' in the name, even a relative one, makes it a path that is used unchanged.
    const std::string path = file.find('/') == std::string::npos ? GetModuleDir() + "/" + file : file;
    std::string value = plat::GetPrivateProfileString(section, key, def, path);
    if (value.size() > 10239) value.resize(10239);
    return value;
}

std::string GetModuleDir() { return plat::ExeDir(); }

int IsVistaOrLater() {
    OsVersionInfoEx info;
    info.dwOSVersionInfoSize = kOsVersionInfoSize;
    // This reads the stored version without the kernel32 correction; a failed query counts as
    // older than Vista.
    if (!QuerySystemVersion(&info)) return 0;
    return info.dwPlatformId == kVerPlatformWin32Nt && info.dwMajorVersion > 5 ? 1 : 0;
}
