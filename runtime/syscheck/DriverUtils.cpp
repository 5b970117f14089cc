/*
 * Answers driver questions: whether CUPS knows a printer, and which DirectX version is present.
 * GetDirectXVersion asks the DxDiag provider first and falls back to a table of file versions,
 * then delivers the result as a packed number and as text. The DxDiag path uses the number
 * tokenizer at the end to read the major version out of a descriptive string.
 */
#include "runtime/syscheck/DriverUtils.h"

#include <cups/cups.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dxdiag/DxDiagProvider.h"
#include "runtime/syscheck/DxDiagFields.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/WinVersion.h"

namespace {

const char kUnit[] = ".\\SysChecker\\DriverUtils";
constexpr int kPrinterTimeLimitMs = 5000;

struct FileRule {
    const char* file;
    uint32_t refs[2][4];  // a.b.c.d for files of major 4 and of major 5 (0 when none)
    bool anyVersion;
    uint32_t major, minor;
    char letter;
};

// Sorted from oldest to newest version, which GetDirectXVersionFromFiles relies on because a later
// match overwrites an earlier one. A new rule has to go in at its place in that order.
const FileRule kFileRules[] = {
    {"ddraw.dll", {{4, 2, 0, 95}, {}}, false, 1, 0, ' '},
    {"ddraw.dll", {{4, 3, 0, 1096}, {}}, false, 2, 0, ' '},
    {"ddraw.dll", {{4, 4, 0, 68}, {}}, false, 3, 0, ' '},
    {"d3drg8x.dll", {{4, 4, 0, 70}, {}}, false, 3, 0, 'a'},
    {"ddraw.dll", {{4, 5, 0, 155}, {}}, false, 5, 0, ' '},
    {"ddraw.dll", {{4, 6, 0, 318}, {}}, false, 6, 0, ' '},
    {"ddraw.dll", {{4, 6, 0, 436}, {}}, false, 6, 1, ' '},
    {"dplayx.dll", {{4, 6, 3, 518}, {}}, false, 6, 1, 'a'},
    {"ddraw.dll", {{4, 7, 0, 700}, {}}, false, 7, 0, ' '},
    {"dinput.dll", {{4, 7, 0, 716}, {}}, false, 7, 0, 'a'},
    {"ddraw.dll", {{4, 8, 0, 400}, {5, 1, 2258, 400}}, false, 8, 0, ' '},
    {"d3d8.dll", {{4, 8, 1, 881}, {5, 1, 2600, 881}}, false, 8, 1, ' '},
    {"d3d8.dll", {{4, 8, 1, 901}, {5, 1, 2600, 901}}, false, 8, 1, 'a'},
    {"mpg2splt.ax", {{6, 3, 1, 885}, {}}, false, 8, 1, 'b'},
    {"dpnet.dll", {{4, 9, 0, 134}, {5, 2, 3677, 134}}, false, 8, 2, ' '},
    {"d3d9.dll", {{}, {}}, true, 9, 0, ' '},
};

bool AtLeast(uint32_t ms, uint32_t ls, const uint32_t ref[4]) {
    const uint32_t refMs = ref[0] << 16 | ref[1];
    const uint32_t refLs = ref[2] << 16 | ref[3];
    return ms > refMs || (ms == refMs && ls >= refLs);
}

}  // namespace

int CDriverUtils::GetDSDriverStatus() { return 0; }

int CDriverUtils::GetPrinterDriverStatus(const char* szPrinterName) {
    SYSCHECK_ASSERT_RET(szPrinterName, kUnit, 0);
    // The lambda captures its own copy of the name, so it does not depend on the caller's buffer.
    const std::string name = szPrinterName;
    // The print server may not answer; its question runs with a time limit.
    const bool found = syscheck::RunWithTimeLimit(
        [name] {
            cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
            if (!dest) return false;
            // The destination returned by CUPS belongs to the caller and has to be freed, even
            // though only its existence matters here.
            cupsFreeDests(1, dest);
            return true;
        },
        kPrinterTimeLimitMs);
    return found ? 2 : 0;
}

int32_t GetFileVersionNumbers(const char* fileName, uint32_t* mostSignificant, uint32_t* leastSignificant) {
    // Neither path writes the outputs, so callers have to preset them and look at the result.
    if (!fileName || !mostSignificant || !leastSignificant) return plat::kDxInvalidArg;
    // Files here carry no version resource.
    return plat::kDxFail;
}

int32_t GetDirectXVersionFromDxDiag(uint32_t* major, uint32_t* minor, char* letter) {
    std::unique_ptr<plat::DxDiagProvider> provider;
    if (plat::DxDiagProvider::Create(&provider) != plat::kDxOk ||
        provider->Initialize(16, 111, false) != plat::kDxOk)
        return plat::kDxFail;
    std::shared_ptr<plat::DxDiagContainer> root, info;
    if (provider->GetRootContainer(&root) != plat::kDxOk || root->Child("DxDiag_SystemInfo", &info) != plat::kDxOk)
        return plat::kDxFail;
    DxFieldReader in(*info);
    // The outputs are written as fields are found, so a failed call can leave some of them
    // changed. GetDirectXVersion can ignore this because the file fallback resets all three.
    bool haveMajor = in.U32("dwDirectXVersionMajor", major);
    const bool haveMinor = in.U32("dwDirectXVersionMinor", minor);
    char letterText[2] = {};
    const bool haveLetter = in.Text("szDirectXVersionLetter", letterText);
    if (haveLetter) *letter = letterText[0];
    char longText[100] = {};
    if (in.Text("szDirectXVersionLongEnglish", longText)) {
        // The first number in the text can raise the major version but not lower it: with "DirectX
        // 12" and a field of 9 the result is 12. From "9.0c" the token is "9.0", and strtoul stops
        // at the dot and gives 9. The text can also stand in for a missing major field, but not
        // for a missing minor or letter.
        const std::string token = GetNumberToken(longText, 1);
        if (!token.empty()) {
            const uint32_t fromText = static_cast<uint32_t>(std::strtoul(token.c_str(), nullptr, 10));
            if (!haveMajor || fromText > *major) *major = fromText;
            haveMajor = true;
        }
    }
    return haveMajor && haveMinor && haveLetter ? plat::kDxOk : plat::kDxFail;
}

int32_t GetDirectXVersionFromFiles(uint32_t* major, uint32_t* minor, char* letter) {
    *major = 0;
    *minor = 0;
    *letter = ' ';
    std::string folder = SystemFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    for (const FileRule& rule : kFileRules) {
        uint32_t ms = 0, ls = 0;
        // A file whose version cannot be read says nothing about DirectX, so its rule is skipped.
        // If no rule applies, the version stays 0.0 with a blank letter and the function still
        // returns 0.
        if (GetFileVersionNumbers((folder + rule.file).c_str(), &ms, &ls) != 0) continue;
        const uint32_t fileMajor = ms >> 16;
        // Files of major 5 are measured against the second reference if the rule has one, since a
        // 5.x number would pass any 4.x reference. d3d8.dll at 5.1.2600.881 thus meets the 8.1
        // rule but not the 8.1a rule, which needs 5.1.2600.901.
        const uint32_t* ref = fileMajor == 5 && rule.refs[1][0] ? rule.refs[1] : rule.refs[0];
        if (rule.anyVersion || AtLeast(ms, ls, ref)) {
            *major = rule.major;
            *minor = rule.minor;
            *letter = rule.letter;
        }
    }
    return 0;
}

int32_t GetDirectXVersion(uint32_t* packed, char* text, int size) {
    if (packed) *packed = 0;
    if (text && size > 0) text[0] = '\0';
    uint32_t major = 0, minor = 0;
    char letter = ' ';
    if (GetDirectXVersionFromDxDiag(&major, &minor, &letter) != 0) GetDirectXVersionFromFiles(&major, &minor, &letter);
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    const bool hasLetter = letter >= 'a' && letter <= 'z';
    // One byte each for minor and letter, with a as 1: 9.0c gives 0x00090003 and 8.1 without a
    // letter gives 0x00080100.
    if (packed) *packed = major * 65536 + minor * 256 + (hasLetter ? static_cast<uint32_t>(letter - 'a' + 1) : 0);
    if (text && size > 0) {
        if (hasLetter)
            std::snprintf(text, static_cast<size_t>(size), "%u.%u%c", major, minor, letter);
        else
            std::snprintf(text, static_cast<size_t>(size), "%u.%u", major, minor);
    }
    // Returns 0 even when no version was found; callers recognise that case by a packed value of
    // 0.
    return 0;
}

int SplitNumberTokens(const std::string& text, std::vector<std::string>* tokens) {
    tokens->clear();
    std::string current;
    const auto finish = [&] {
        // The trailing dot goes first, so "9." becomes "9" and "-." shrinks to "-", which the next
        // test then discards as a sign without digits.
        if (!current.empty() && current.back() == '.' && current != ".") current.pop_back();
        if (!current.empty() && current != "." && current != "+" && current != "-") tokens->push_back(current);
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            current += c;
        } else if (c == '+' || c == '-') {
            // A sign always starts a new token, and blanks after it are skipped, so "3-4" gives
            // "3" and "-4", and "- 5" gives "-5".
            finish();
            current = c;
            while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
        } else if (c == '.') {
            // Two dots in a row split the number, and the second dot opens the next token: "1..2"
            // gives "1" and ".2". Single dots do not split, so "4.09.0000.0904" stays one token.
            if (!current.empty() && current.back() == '.') {
                current.pop_back();
                finish();
                current = ".";
            } else {
                current += c;
            }
        } else {
            finish();
        }
    }
    // Stores a number that runs up to the end of the text, where no other character would finish
    // it.
    finish();
    return static_cast<int>(tokens->size());
}

std::string GetNumberToken(const std::string& text, int n) {
    // Tokens are counted from 1; a number below that or beyond the last token gives an empty
    // string.
    if (n < 1) return std::string();
    std::vector<std::string> tokens;
    SplitNumberTokens(text, &tokens);
    return static_cast<size_t>(n) <= tokens.size() ? tokens[n - 1] : std::string();
}
