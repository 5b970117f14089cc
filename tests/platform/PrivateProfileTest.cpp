/*
 * Pins down how INI files are read and rewritten through the private profile calls. Each test
 * writes a file into a scratch folder of its own, calls the API and compares either the values
 * returned or the exact bytes left on disk, so spacing, comments and line ends count too. Reads
 * fall back to the caller's default; writes report success as a bool and leave the file as it was
 * when they refuse.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/ini/PrivateProfile.h"
#include "tests/support/Scratch.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// A hand-edited file: CRLF line ends, odd spacing and case, comments, quotes,
// a key without '=', keys before any section, a duplicate section and key.
const char kSample[] =
    "stray=before\r\n"
    "; leading comment\r\n"
    "[logout]\r\n"
    "LogFileSizeperProcess  = 1 \r\n"
    "  LogFileCountperProcess =3\r\n"
    "logdir =  /var/log/x  \r\n"
    "# hash comment=7\r\n"
    "noequals\r\n"
    "quoted = \" padded \"\r\n"
    "single='x'\r\n"
    "empty=\r\n"
    "dup=first\r\n"
    "dup=second\r\n"
    "  [ Conf ]  \r\n"
    "ver=localTest\r\n"
    "[logout]\r\n"
    "late=hidden\r\n";

TEST(PrivateProfile, ReadsWithClassicSemantics) {
    std::string path = testsupport::FreshDir("ini-read").string() + "/system.ini";
    WriteFile(path, kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expect;
    } cases[] = {
        {"logout", "LogFileSizeperProcess ", "1"},   // trailing blank in the asked name
        {"LOGOUT", "logfilecountperprocess", "3"},
        {"logout", "logdir", "/var/log/x"},
        {"logout", "quoted", " padded "},
        {"logout", "single", "x"},
        {"logout", "empty", ""},
        {"logout", "dup", "first"},
        {"logout", "late", "DEF"},                   // only the first section counts
        {"logout", "# hash comment", "DEF"},
        {"logout", "noequals", "DEF"},
        {"conf", "VER", "localTest"},
        {" conf ", "ver", "localTest"},
        {"conf", "logdir", "DEF"},
        {"missing", "ver", "DEF"},
        {"", "stray", "DEF"},
    };
    // DEF stands in no sample line, so getting it back proves the key was not found. An existing
    // key with nothing after the equals sign gives an empty string instead, as the row for "empty"
    // shows.
    for (const Case& c : cases) {
        EXPECT_EQ(c.expect, plat::GetPrivateProfileString(c.section, c.key, "DEF", path))
            << "[" << c.section << "] " << c.key;
    }
    EXPECT_EQ("DEF", plat::GetPrivateProfileString("conf", "ver", "DEF", path + ".missing"));
    // Names come back trimmed, in file order and with their own case. Both dup lines are listed
    // although a read returns only the first; comments, the line without an equals sign and the
    // second [logout] section add nothing.
    EXPECT_EQ((std::vector<std::string>{"LogFileSizeperProcess", "LogFileCountperProcess", "logdir",
                                        "quoted", "single", "empty", "dup", "dup"}),
              plat::GetPrivateProfileKeys("Logout", path));
    // A repeated section is listed twice, and the blanks inside "[ Conf ]" are gone.
    EXPECT_EQ((std::vector<std::string>{"logout", "Conf", "logout"}),
              plat::GetPrivateProfileSections(path));
    EXPECT_TRUE(plat::GetPrivateProfileKeys("nope", path).empty());
}

TEST(PrivateProfile, ReadsIntegers) {
    std::string path = testsupport::FreshDir("ini-int").string() + "/n.ini";
    WriteFile(path,
              "[n]\ndec=42\nneg=-7\nhex=0x1F\nlead= 12abc\ntext=abc\nempty=\nbig=4294967297\n"
              "plus=+5\n");
    struct Case {
        const char* key;
        int expect;
    } cases[] = {{"dec", 42}, {"neg", -7},   {"hex", 31},   {"lead", 12}, {"text", 0},
                 {"empty", 99}, {"big", 1}, {"plus", 5},  {"missing", 99}};
    // Parsing stops at the first character that does not fit, so "12abc" gives 12 and "abc" gives
    // 0. The default 99 is used for a missing key and for an empty value. 4294967297 is 2^32 + 1,
    // of which the low 32 bits leave 1.
    for (const Case& c : cases) {
        EXPECT_EQ(c.expect, plat::GetPrivateProfileInt("N", c.key, 99, path)) << c.key;
    }
    EXPECT_EQ(-3, plat::GetPrivateProfileInt("n", "dec", -3, path + ".missing"));
}

TEST(PrivateProfile, WritesKeepOtherLinesAndLineEnds) {
    std::string dir = testsupport::FreshDir("ini-write").string();
    std::string path = dir + "/system.ini";
    WriteFile(path, "; keep me\r\n[Logout]\r\nA = 1\r\n; inner\r\n\r\n[conf]\r\nver=1.0\r\n");

    EXPECT_TRUE(plat::WritePrivateProfileString("logout", "a", "2", path));     // replace
    EXPECT_TRUE(plat::WritePrivateProfileString("LOGOUT", "b", "x y", path));   // add after last key
    EXPECT_TRUE(plat::WritePrivateProfileString("new", "k", "v", path));        // new section
    // The replaced line loses its blanks around the equals sign, while the header keeps its own
    // case. The added key goes right after the last key, ahead of the inner comment, and the new
    // section is set off by a blank line. Added lines take over the file's CRLF.
    EXPECT_EQ("; keep me\r\n[Logout]\r\nA=2\r\nb=x y\r\n; inner\r\n\r\n[conf]\r\nver=1.0\r\n"
              "\r\n[new]\r\nk=v\r\n",
              ReadFile(path));
    EXPECT_EQ("x y", plat::GetPrivateProfileString("logout", "B", "", path));

    EXPECT_TRUE(plat::WritePrivateProfileString("logout", "A", nullptr, path));  // delete key
    EXPECT_TRUE(plat::WritePrivateProfileString("CONF", nullptr, nullptr, path)); // delete section
    // Deleting [conf] removes everything from its header up to the next one, including the blank
    // line at its end; the blank line before it belongs to [logout] and stays.
    EXPECT_EQ("; keep me\r\n[Logout]\r\nb=x y\r\n; inner\r\n\r\n[new]\r\nk=v\r\n", ReadFile(path));
    EXPECT_EQ("gone", plat::GetPrivateProfileString("conf", "ver", "gone", path));

    // Deleting what is not there changes nothing and creates nothing.
    EXPECT_TRUE(plat::WritePrivateProfileString("none", "x", nullptr, path));
    // Deleting from a file that does not exist counts as success, as the key is absent either way.
    EXPECT_TRUE(plat::WritePrivateProfileString("s", "k", nullptr, dir + "/absent.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/absent.ini"));

    // No temporary files stay behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    // The one entry is system.ini itself.
    EXPECT_EQ(1, entries);
}

TEST(PrivateProfile, WriteCreatesFileWithLf) {
    std::string dir = testsupport::FreshDir("ini-create").string();
    std::string path = dir + "/fresh.ini";
    EXPECT_TRUE(plat::WritePrivateProfileString("conf", "ver", "localTest", path));
    // These bytes are not valid UTF-8 and must pass through unchanged, so values are handled as
    // raw bytes.
    EXPECT_TRUE(plat::WritePrivateProfileString("conf", "name", "\xD0\xC7\xB7\xAB", path));  // GBK bytes
    EXPECT_EQ("[conf]\nver=localTest\nname=\xD0\xC7\xB7\xAB\n", ReadFile(path));

    // A file without a final line end gets one where a line is added.
    WriteFile(path, "[a]\nx=1");
    // The missing line end has to be added first, or the result would be "x=1y=2" on one line.
    EXPECT_TRUE(plat::WritePrivateProfileString("a", "y", "2", path));
    EXPECT_EQ("[a]\nx=1\ny=2\n", ReadFile(path));

    // Missing folder: the classic API does not create it either.
    EXPECT_FALSE(plat::WritePrivateProfileString("a", "b", "c", dir + "/no/such/dir.ini"));
}

// Several keys in one replacement: all of them land, or none when one of
// them would break the file.
TEST(PrivateProfile, WritesSeveralKeysTogether) {
    const std::string dir = testsupport::FreshDir("ini-several").string();
    const std::string path = dir + "/v.ini";
    WriteFile(path, "[a]\nx=1\n[b]\nk=0\n");
    // x is replaced where it stands and y is added after it, so the file's order wins over the
    // order of the list.
    EXPECT_TRUE(plat::WritePrivateProfileStrings("A", {{"y", "2"}, {"x", "3"}}, path));
    EXPECT_TRUE(plat::WritePrivateProfileStrings("c", {{"d", "4"}, {"s", "5"}}, path));
    EXPECT_EQ("[a]\nx=3\ny=2\n[b]\nk=0\n\n[c]\nd=4\ns=5\n", ReadFile(path));
    // The first pair is valid by itself; x staying at 3 shows that the bad second pair holds back
    // the whole call.
    EXPECT_FALSE(plat::WritePrivateProfileStrings("a", {{"x", "9"}, {"y", "bad\nvalue"}}, path));
    EXPECT_FALSE(plat::WritePrivateProfileStrings("a", {{"x", "9"}, {"=", "1"}}, path));
    EXPECT_EQ("[a]\nx=3\ny=2\n[b]\nk=0\n\n[c]\nd=4\ns=5\n", ReadFile(path));
}

TEST(PrivateProfile, RejectsWritesThatWouldBreakTheFile) {
    std::string path = testsupport::FreshDir("ini-reject").string() + "/r.ini";
    WriteFile(path, "[s]\nk=v\n");
    // Each refused write would change how the file reads back: a line break would start a new
    // line, "a=b" would split at the wrong place, a blank name would vanish, and brackets would
    // upset the section headers. A null section names no place to write to.
    EXPECT_FALSE(plat::WritePrivateProfileString(nullptr, "k", "v", path));
    EXPECT_FALSE(plat::WritePrivateProfileString("s", "k", "line1\nline2", path));
    EXPECT_FALSE(plat::WritePrivateProfileString("s", "a=b", "v", path));
    EXPECT_FALSE(plat::WritePrivateProfileString("s", "  ", "v", path));
    EXPECT_FALSE(plat::WritePrivateProfileString("s]x", "k", "v", path));
    EXPECT_FALSE(plat::WritePrivateProfileString("s", "[k", "v", path));
    EXPECT_EQ("[s]\nk=v\n", ReadFile(path));
}

// Every write rewrites the file from what it has just read, so two unguarded writers could drop
// each other's keys. Four threads with 25 distinct names each, k0_0 to k3_24, must leave 4 * 25 =
// 100 keys.
TEST(PrivateProfile, ConcurrentWritersLoseNoKey) {
    std::string path = testsupport::FreshDir("ini-threads").string() + "/t.ini";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &path] {
            for (int i = 0; i < 25; ++i) {
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                plat::WritePrivateProfileString("s", key.c_str(), "1", path);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(100u, plat::GetPrivateProfileKeys("s", path).size());
}

}  // namespace
