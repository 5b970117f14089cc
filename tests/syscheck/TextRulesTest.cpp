// Text helpers and the string table of the system checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "FakeRoot.h"
#include "platform/text/GbkCodec.h"
#include "runtime/syscheck/StringTable.h"
#include "runtime/syscheck/TextUtil.h"

namespace {

// Checks text splitting, ini reading and the numbered message texts of the checker against fixed
// expectations. The splitting tests run small tables or single calls, and the ini test writes its
// input into a FakeRoot folder. The string tests first compare the two languages number by number,
// then switch the locale variables to see which language is loaded. Since those variables belong
// to the whole process, that last test saves them first and puts them back at the end.
struct SplitCase {
    const char* text;
    const char* delimiter;
    int count;
    std::vector<std::string> pieces;
};

TEST(SysText, SplitStringKeepsInnerEmptyPiecesAndDropsAnEmptyTail) {
    const SplitCase cases[] = {
        {"", ".", -1, {}},
        {"a.b", "", 1, {"a.b"}},
        {"a..b", ".", 3, {"a", "", "b"}},
        {"a.", ".", 1, {"a"}},
        {".a", ".", 2, {"", "a"}},
        {"one::two::", "::", 2, {"one", "two"}},
        {"Word.Application.12", ".", 3, {"Word", "Application", "12"}},
    };
    for (const SplitCase& c : cases) {
        // The old entry must be gone afterwards, which shows that SplitString replaces the
        // contents of the vector instead of appending to them.
        std::vector<std::string> pieces = {"stale"};
        EXPECT_EQ(SplitString(c.text, c.delimiter, &pieces), c.count) << c.text;
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
}

// An index below 1 or past the last piece gives an empty string, the same as an inner empty piece:
// token 2 of "a..b" is empty while token 3 is "b".
TEST(SysText, TokensAndWordsCountFromOne) {
    EXPECT_EQ(GetToken("a..b", ".", 2), "");
    EXPECT_EQ(GetToken("a..b", ".", 3), "b");
    EXPECT_EQ(GetToken("a.", ".", 2), "");
    EXPECT_EQ(GetToken("a.b", ".", 0), "");
    EXPECT_EQ(GetToken("a.b", ".", -1), "");
    EXPECT_EQ(GetToken("Word.Application.12", ".", 3), "12");
    // With the quote as delimiter the pieces are the x with its blank, the path, and the rest, so
    // token 2 is the quoted path.
    EXPECT_EQ(GetToken("x \"C:\\dbg\\windbg.exe\" -p", "\"", 2), "C:\\dbg\\windbg.exe");

    EXPECT_EQ(GetWord("  alpha \t beta\tgamma  ", 1), "alpha");
    EXPECT_EQ(GetWord("  alpha \t beta\tgamma  ", 2), "beta");
    EXPECT_EQ(GetWord("  alpha \t beta\tgamma  ", 3), "gamma");
    EXPECT_EQ(GetWord("  alpha \t beta\tgamma  ", 4), "");
    EXPECT_EQ(GetWord("alpha", 0), "");
    std::vector<std::string> words;
    EXPECT_EQ(SplitWords(" \t ", &words), 0);
    EXPECT_EQ(GetFileNamePart("/usr/sbin/sshd"), "sshd");
    EXPECT_EQ(GetFileNamePart("sshd"), "sshd");
}

TEST(SysText, IniValuesAreReadFromTheNamedFileWithTheirDefault) {
    FakeRoot root;
    root.Write("/cfg/updatecfg.ini", "[360ver.dll]\r\nver = 9.1.0\r\n[360lib]\nver=2024\n");
    const std::string file = root.Dir() + "/cfg/updatecfg.ini";
    EXPECT_EQ(ReadIniString(file, "360ver.dll", "ver", ""), "9.1.0");
    // Section and key are found whatever their case; the file has them in lower case.
    EXPECT_EQ(ReadIniString(file, "360LIB", "VER", ""), "2024");
    EXPECT_EQ(ReadIniString(file, "360lib", "missing", "dflt"), "dflt");
    EXPECT_EQ(ReadIniString(root.Dir() + "/cfg/absent.ini", "a", "b", "no find"), "no find");
    // A value of 20000 characters comes back cut to 10239.
    std::string big(20000, 'x');
    root.Write("/cfg/big.ini", "[s]\nk=" + big + "\n");
    EXPECT_EQ(ReadIniString(root.Dir() + "/cfg/big.ini", "s", "k", "").size(), 10239u);
}

// The placeholders of a text, in order.
std::vector<std::string> Placeholders(const std::string& text) {
    static const std::regex kSpec("%(I64d|llu|lld|[0-9]*[sducxX]|0x%08x)");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kSpec); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

TEST(SysStrings, EveryNumberButOneHundredSeventyTwoHasBothLanguagesWithTheSamePlaceholders) {
    int count = 0;
    // The range 101 to 259 has 159 numbers; less 172 that leaves the 158 expected below. 100 and
    // 260 are checked as the first numbers outside it.
    for (int id = 101; id <= 259; ++id) {
        const char* en = ResStringUtf8(id, ResLanguage::kEnglish);
        const char* zh = ResStringUtf8(id, ResLanguage::kChinese);
        if (id == 172) {
            EXPECT_EQ(en, nullptr);
            EXPECT_EQ(zh, nullptr);
            continue;
        }
        ASSERT_NE(en, nullptr) << id;
        ASSERT_NE(zh, nullptr) << id;
        EXPECT_STRNE(en, "") << id;
        EXPECT_STRNE(zh, "") << id;
        ++count;
        // 129 names the system in Chinese only; 159 gives the minimum in
        // Chinese only. The English text takes the first of the same arguments.
        if (id == 129 || id == 159) {
            const std::vector<std::string> e = Placeholders(en), z = Placeholders(zh);
            // Must come before std::equal, which reads as many elements from z as e has and would
            // run past the end of a shorter z.
            ASSERT_LT(e.size(), z.size()) << id;
            EXPECT_TRUE(std::equal(e.begin(), e.end(), z.begin())) << id;
            continue;
        }
        EXPECT_EQ(Placeholders(en), Placeholders(zh)) << id << ": " << en << " / " << zh;
    }
    EXPECT_EQ(count, 158);
    EXPECT_EQ(ResStringUtf8(100, ResLanguage::kEnglish), nullptr);
    EXPECT_EQ(ResStringUtf8(260, ResLanguage::kChinese), nullptr);
    EXPECT_STREQ(ResStringUtf8(242, ResLanguage::kEnglish), "True color (%dbits)");
    EXPECT_STREQ(ResStringUtf8(242, ResLanguage::kChinese), "真彩色(%d位)");
}

struct LocaleCase {
    const char* lcAll;
    const char* lang;
    ResLanguage expected;
};

TEST(SysStrings, AChineseLocalePicksChineseInGbkAndAnyOtherEnglish) {
    const LocaleCase cases[] = {
        {nullptr, "zh_CN.UTF-8", ResLanguage::kChinese}, {nullptr, "zh_TW", ResLanguage::kChinese},
        {nullptr, "en_US.UTF-8", ResLanguage::kEnglish}, {nullptr, "de_DE", ResLanguage::kEnglish},
        {"C", "zh_CN.UTF-8", ResLanguage::kEnglish},     {nullptr, nullptr, ResLanguage::kEnglish},
    };
    const char* savedAll = std::getenv("LC_ALL");
    const char* savedMsg = std::getenv("LC_MESSAGES");
    const char* savedLang = std::getenv("LANG");
    // Copied because a later setenv or unsetenv may invalidate what getenv returned. After this
    // the saved pointers serve only to tell an unset variable from an empty one.
    const std::string all = savedAll ? savedAll : "", msg = savedMsg ? savedMsg : "", lang = savedLang ? savedLang : "";
    unsetenv("LC_MESSAGES");
    for (const LocaleCase& c : cases) {
        // A null entry removes the variable. The case with LC_ALL set to C and a Chinese LANG
        // expects English, so LC_ALL has precedence.
        c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        EXPECT_EQ(UiLanguage(), c.expected) << (c.lang ? c.lang : "(none)");
        const std::string text = LoadResString(199);
        EXPECT_EQ(plat::GbkToUtf8(text), c.expected == ResLanguage::kChinese ? "简体中文版" : "Simplified Chinese");
    }
    setenv("LANG", "zh_CN.UTF-8", 1);
    unsetenv("LC_ALL");
    // The 64-bit conversions are formatted as such, in both languages.
    char text[512];
    // 5000000000 does not fit in 32 bits; cut to them it would print as 705032704.
    std::snprintf(text, sizeof text, LoadResFormat(169).c_str(), 5000000000LL, 1024LL);
    EXPECT_EQ(plat::GbkToUtf8(text), "内存当前只有5000000000M，低于最低要求1024M。内存不足将会使远航无法正常运行。");
    setenv("LANG", "en_US.UTF-8", 1);
    std::snprintf(text, sizeof text, LoadResFormat(153).c_str(), 5000000000LL);
    EXPECT_STREQ(text, "The total hard disk space is 5000000000G.");
    setenv("LANG", "zh_CN.UTF-8", 1);
    // Loading the number without a text gives an empty string, where ResStringUtf8 gives null.
    EXPECT_EQ(LoadResString(172), "");
    EXPECT_EQ(LoadResString(244), plat::Utf8ToGbk("256色"));
    savedAll ? setenv("LC_ALL", all.c_str(), 1) : unsetenv("LC_ALL");
    savedMsg ? setenv("LC_MESSAGES", msg.c_str(), 1) : unsetenv("LC_MESSAGES");
    savedLang ? setenv("LANG", lang.c_str(), 1) : unsetenv("LANG");
}

}  // namespace
