// The update-information files: the five sections as one name space, the
// section, entry and value limits, "no find", the refusal of names that are
// not plain relative names, and files as configparser and a hand in GBK with
// CRLF write them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/GbkCodec.h"
#include "updater/UpdateInfo.h"
#include "tests/support/Scratch.h"

namespace fs = std::filesystem;

namespace {

// Builds a path only: the shared folder is created here, the file is not. Tests that use the same
// name therefore work on the same file, and a name that no test writes, such as absent.ini or
// not-there.ini, stands for a missing file.
fs::path Scratch(const std::string& name) {
    const fs::path dir = testsupport::ScratchRoot() / "info";
    fs::create_directories(dir);
    return dir / name;
}

// Writes UTF-8 source text as GBK bytes, with CRLF line ends when asked.
fs::path WriteGbk(const std::string& name, const std::string& utf8, bool crlf = false) {
    std::string text = utf8;
    // The conversion puts '\r' before each '\n' without looking for one already there, so a text
    // that brings its own "\r\n" must be passed with crlf left false.
    if (crlf) {
        std::string out;
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        text = out;
    }
    const fs::path path = Scratch(name);
    // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
    // before the path goes back to a test that reads it at once. Binary mode keeps the line ends
    // exactly as built above.
    std::ofstream(path, std::ios::binary) << plat::Utf8ToGbk(text);
    return path;
}

std::wstring W(const fs::path& path) {
    return plat::Utf8ToWide(path.string());
}

std::wstring U(const std::string& utf8) {
    return plat::Utf8ToWide(utf8);
}

// Reads the five sections into one map, in a fixed order that does not depend on their order in
// the file, so a later section replaces an equal name of an earlier one. The first refusal ends
// the reading and gives an empty map, so entries taken before it cannot pass for an accepted file.
// *refusal is written only then; an empty text means that all sections were taken.
ItemMap ReadSections(const fs::path& path, std::string* refusal = nullptr) {
    std::string why;
    ItemMap map;
    for (const char* section : {"qt_dll", "qtav_dll", "alyun_dll", "record_dll", "files"}) {
        if (!ReadFileSection(&map, section, W(path), &why)) {
            if (refusal) *refusal = why;
            return ItemMap();
        }
    }
    return map;
}

TEST(UpdateInfoFiles, ConfigparserFileInGbkWithCrlf) {
    const fs::path path = Scratch("configparser.ini");
    const std::string command = "python3 " + std::string(LUMORA_UPDATER_TEST_DIR) + "/write_ini.py '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // A missing or empty file gives EOF here. Without this check, a script that wrote nothing
    // would show up further down as a parsing failure.
    ASSERT_NE(std::ifstream(path, std::ios::binary).rdbuf()->sgetc(), EOF);

    UpdateInfo info;
    LoadUpdateInfo(W(path), &info);
    EXPECT_TRUE(info.usable) << info.refusal;
    const ItemMap expected = {
        {L"libQt5Core.so.5", L"r2"},  // [files] comes after [qt_dll]
        {L"platforms", L"r1"},
        {L"libx264.so", L"r7"},
        {U("中文目录/说明.txt"), U("版本一")},
        {L"system.ini", L"a=b=c"},  // everything behind the first '='
    };
    // The whole map is compared, so a key of [conf] or [update_content] that strayed among the
    // items would fail the test as surely as a lost item.
    EXPECT_EQ(info.entries, expected);
    EXPECT_EQ(info.alyunAddress, "更新包/lumora/");  // UTF-8 towards the store
    EXPECT_EQ(info.content, U("修复录制卡顿&新增白板工具&优化上传"));
    EXPECT_EQ(info.versionInfo, L"Lumora&2.1.0&Zentro");
    EXPECT_EQ(info.forceUpdate, L"1");
}

TEST(UpdateInfoFiles, HandWrittenGbkCrlfFile) {
    const fs::path path = WriteGbk("hand.ini",
                                   "; published by hand\n"
                                   "[conf]\nver=3.0\nalyun_address=包/\n"
                                   "[files]\n"
                                   "; comments and blank lines are no items\n"
                                   "\n"
                                   "# neither\n"
                                   "Lumora=甲\n"
                                   "lumora=乙\n"  // letter case makes another item
                                   "bare_entry\n"  // no '=': name and value alike
                                   "  spaced  =  v  \n"
                                   "[alyun_dll]\n"
                                   "Lumora=丙\n"  // read before [files], which wins
                                   "[update_content]\ncontent=只有一行\n"
                                   "[files]\n"
                                   "later=x\n",  // a second [files] is not read
                                   true);
    UpdateInfo info;
    LoadUpdateInfo(W(path), &info);
    ASSERT_TRUE(info.usable) << info.refusal;
    const ItemMap expected = {
        {L"Lumora", U("甲")}, {L"lumora", U("乙")}, {L"bare_entry", L"bare_entry"}, {L"spaced", L"v"}};
    // Being an exact comparison, this also proves what is absent: no item from the comment lines,
    // no "later" from the second [files], and no 丙, although [alyun_dll] stands behind the first
    // [files] in the text.
    EXPECT_EQ(info.entries, expected);
    EXPECT_EQ(info.content, U("只有一行"));
    EXPECT_EQ(info.alyunAddress, "包/");
    // A missing versionInfo or force_update does not make the file unusable; the reader hands out
    // the marker text in its place.
    EXPECT_EQ(info.versionInfo, L"no find");
    EXPECT_EQ(info.forceUpdate, L"no find");
}

// Three different gaps give the same answer: a key missing from a section that exists, a missing
// section and a missing file. The last line reads a key that is there, which shows that the marker
// does not come from a file that failed to open.
TEST(UpdateInfoFiles, MissingKeysSectionsAndFilesReadNoFind) {
    const fs::path path = WriteGbk("nokeys.ini", "[update_content]\nversionInfo=a&b\n[conf]\n");
    EXPECT_EQ(ReadUpdateContentValue(W(path), "content"), L"no find");
    EXPECT_EQ(ReadProfileValue(W(path), "nosection", "ver"), L"no find");
    EXPECT_EQ(ReadProfileValue(W(Scratch("absent.ini")), "conf", "ver"), L"no find");
    EXPECT_EQ(ReadAlyunAddress(W(path)), "no find");
    EXPECT_EQ(ReadUpdateContentValue(W(path), "versionInfo"), L"a&b");
}

TEST(UpdateInfoFiles, LimitsOfEntriesSectionsAndValues) {
    struct Case {
        const char* what;
        std::string body;
        bool taken;
    };
    // With '=' this leaves 22 units of value up to the limit of 1023: 1000 + 1 + 22. The next case
    // has one 'v' more, which makes 1024.
    const std::string name1000(1000, 'n');
    const Case cases[] = {
        // 1000 + '=' + 22 = 1023 units: the longest entry.
        {"entry of 1023", "[files]\n" + name1000 + "=" + std::string(22, 'v') + "\n", true},
        {"entry of 1024", "[files]\n" + name1000 + "=" + std::string(23, 'v') + "\n", false},
        // Chinese characters count one unit each, not their GBK bytes.
        {"Chinese entry of 1023", "[files]\nx=" + [] {
             std::string s;
             // "x=" and 1021 characters make 1023 units. In GBK the same entry takes 2 + 2 * 1021
             // = 2044 bytes, so a limit counted in bytes would refuse it.
             for (int i = 0; i < 1021; ++i) s += "字";
             return s;
         }() + "\n", true},
        // Entries with their zeros and the section's final zero fill 4096 units...
        {"section of 4096", "[files]\n" + [] {
             std::string s;
             // One digit, '=' and 998 letters are 1000 units, 1001 with the closing zero. That is
             // below the entry limit, so only the section limit can decide this case. The digit
             // keeps the four names distinct.
             for (int i = 0; i < 4; ++i) s += std::to_string(i) + "=" + std::string(998, 'v') + "\n";
             s += std::string(90, 'w') + "\n";  // 4 * 1001 + 91 + the final zero = 4096
             return s;
         }(), true},
        // ...one unit more does not.
        {"section of 4097", "[files]\n" + [] {
             std::string s;
             for (int i = 0; i < 4; ++i) s += std::to_string(i) + "=" + std::string(998, 'v') + "\n";
             // 4 * 1001 + 92 + 1 = 4097: the last entry is 91 letters and its zero, followed by
             // the section's final zero.
             s += std::string(91, 'w') + "\n";
             return s;
         }(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = WriteGbk("limits.ini", c.body);
        std::string refusal;
        const ItemMap map = ReadSections(path, &refusal);
        // Each body holds at least one entry, so an empty map can only come from a refusal. The
        // next line checks that the reason is given in exactly those cases.
        EXPECT_EQ(!map.empty(), c.taken) << refusal;
        EXPECT_EQ(refusal.empty(), c.taken);
    }

    // Single values: at most 255 units, cut, not refused.
    std::string longChinese;
    // 300 characters are 600 bytes in GBK. The result expected below is 255 whole characters, so
    // the cut counts characters and does not split one.
    for (int i = 0; i < 300; ++i) longChinese += "文";
    const fs::path path =
        WriteGbk("values.ini", "[update_content]\ncontent=" + std::string(300, 'a') + "\nversionInfo=" + longChinese +
                                   "\nforce_update=" + std::string(255, 'b') + "\n");
    EXPECT_EQ(ReadUpdateContentValue(W(path), "content"), std::wstring(255, L'a'));
    EXPECT_EQ(ReadUpdateContentValue(W(path), "versionInfo"), std::wstring(255, U("文")[0]));
    // Exactly 255 units: a value at the limit comes back whole.
    EXPECT_EQ(ReadUpdateContentValue(W(path), "force_update"), std::wstring(255, L'b'));
}

TEST(UpdateInfoFiles, NamesOutsideTheProgramFolderRefuseTheWholeFile) {
    struct Case {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"libTessel.so", true},
        {"plugins/platforms", true},
        {"中文目录/说明.txt", true},
        {"a.b.c", true},
        {"..", false},
        {"../outside", false},
        {"plugins/../../etc", false},
        {"/etc/passwd", false},
        {"C:/Windows/x.dll", false},
        {"plugins\\qxcb.so", false},
        {"a//b", false},
        {"./a", false},
        {"a/", false},
        {"tab\there", false},
        {"bell\x07", false},
        {"", false},  // "=value"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPlainItemName(U(c.name)), c.plain);
        // The name under test stands beside one good item in its own section and one in another. A
        // refused name must take both with it, so the count below is 3 or 0 and never 2.
        const fs::path path = WriteGbk("names.ini", "[qt_dll]\ngood=1\n[files]\nalso_good=2\n" + c.name + "=3\n");
        UpdateInfo info;
        LoadUpdateInfo(W(path), &info);
        EXPECT_EQ(info.usable, c.plain) << info.refusal;
        EXPECT_EQ(info.entries.size(), c.plain ? 3u : 0u);
        CurrentInfo current;
        // The same text is loaded as the installed state, which follows the same rule for names.
        // Since an empty installed state is usable, the usable flag is what tells a refused file
        // from an empty one.
        LoadCurrentInfo(W(path), &current);
        EXPECT_EQ(current.usable, c.plain);
        EXPECT_EQ(current.entries.empty(), !c.plain);
    }
}

// One UpdateInfo serves all four loads, so each load must also replace what the one before left in
// it. No items means no run, whether the file is missing, empty, without entries or unreadable.
TEST(UpdateInfoFiles, MissingOrEmptyUpdateInformationRefusesTheRun) {
    UpdateInfo info;
    LoadUpdateInfo(W(Scratch("not-there.ini")), &info);
    EXPECT_FALSE(info.usable);
    EXPECT_EQ(info.content, L"no find");

    LoadUpdateInfo(W(WriteGbk("empty.ini", "")), &info);
    EXPECT_FALSE(info.usable);

    LoadUpdateInfo(W(WriteGbk("notes-only.ini", "[update_content]\ncontent=x\n[files]\n")), &info);
    EXPECT_FALSE(info.usable);
    // The texts are still filled in when the file is refused for having no items.
    EXPECT_EQ(info.content, L"x");

    // A folder at the file's place opens but cannot be read.
    const fs::path unreadable = Scratch("folder.ini");
    fs::create_directories(unreadable);
    LoadUpdateInfo(W(unreadable), &info);
    EXPECT_FALSE(info.usable);

    // The installed state may well be empty: a fresh installation has no items.
    CurrentInfo current;
    LoadCurrentInfo(W(Scratch("not-there.ini")), &current);
    EXPECT_TRUE(current.usable);
    EXPECT_TRUE(current.entries.empty());
}

TEST(UpdateInfoFiles, LumoraExePathIsReadOnce) {
    const fs::path data = Scratch("data");
    // This must come before the first call of GetLumoraExePath in the process, because the value
    // read then is kept. The 1 replaces a value already set in the environment.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    fs::create_directories(data / "Zentro" / "Lumora" / "update");
    // The folders had to be created first, since WriteGbk creates none below "info". The text has
    // its own "\r\n", so the crlf argument stays false.
    WriteGbk("data/Zentro/Lumora/update/lumx_config.ini", "[conf]\r\nLumoraExePath=https://例子.cn/安装包\r\n");
    EXPECT_EQ(GetUpdateDir(), W(data) + L"/Zentro/Lumora/update/");
    EXPECT_EQ(GetLumoraExePath(), U("https://例子.cn/安装包"));
    // The file now holds another address, yet the next call must still return the first one.
    WriteGbk("data/Zentro/Lumora/update/lumx_config.ini", "[conf]\nLumoraExePath=changed\n");
    EXPECT_EQ(GetLumoraExePath(), U("https://例子.cn/安装包"));
}

}  // namespace
