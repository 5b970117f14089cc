// The command-line protocol: splitting, the query grammar, the session holder
// filled from a launch text (with the display name's decoding), and the rule
// for where the back-address notice may go.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/core/StringHelpers.h"
#include "app/core/UserInfo.h"
#include "app/portal/CommandLine.h"

namespace {

// Tests the path from the text a link starts the program with to the session it leaves behind. The
// pure steps are checked first with text in and a result out: splitting, key and value parsing,
// cutting out the query and comparing hosts. SetCmdInfo is then run on whole launch texts and its
// effect read back from the CUserInfo singleton. That object outlives a single test, so the
// session fixture seeds it again before each one. Wide strings are converted to UTF-8 before
// comparison with the Chinese literals here.
std::string Utf8(const std::wstring& wide) {
    return AnsiToUtf8(WideToAnsi(wide));
}

// The name becomes part of the generated test's name, so it has to be unique in its table and made
// of letters, digits or underscores.
struct SplitCase {
    const char* name;
    std::string text;
    std::string delimiter;
    // Equals the number of pieces in these cases except for empty text, which gives -1 and no
    // pieces.
    int result;
    std::vector<std::string> pieces;
};

class SplitStringTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTable, Splits) {
    const SplitCase& c = GetParam();
    std::vector<std::string> pieces;
    EXPECT_EQ(SplitString(c.text, c.delimiter, &pieces), c.result);
    EXPECT_EQ(pieces, c.pieces);
}

// An empty piece counts at the front or in the middle but not at the end: "&a" gives "" and "a",
// "a&b&" stops at two pieces, and a lone "&" gives one empty piece. An empty delimiter returns the
// text whole. A long delimiter must match in full, so the single '#' in "b#c" does not split.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, SplitStringTable,
    ::testing::Values(SplitCase{"EmptyText", "", "&", -1, {}},
                      SplitCase{"EmptyDelimiter", "a&b", "", 1, {"a&b"}},
                      SplitCase{"TwoPieces", "a=1&b=2", "&", 2, {"a=1", "b=2"}},
                      SplitCase{"DoubleDelimiter", "a&&b", "&", 3, {"a", "", "b"}},
                      SplitCase{"TrailingDelimiterAddsNothing", "a&b&", "&", 2, {"a", "b"}},
                      SplitCase{"LeadingDelimiter", "&a", "&", 2, {"", "a"}},
                      SplitCase{"OnlyDelimiter", "&", "&", 1, {""}},
                      SplitCase{"LongDelimiter", "a##b#c", "##", 2, {"a", "b#c"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    std::string text;
    KeyValueMap values;
};

class ParseKeyValuesTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseKeyValuesTable, Parses) {
    KeyValueMap values;
    ParseKeyValues(GetParam().text, &values);
    // Whole maps are compared, so an unexpected extra key fails the case just as a missing one
    // does.
    EXPECT_EQ(values, GetParam().values);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseKeyValuesTable,
    ::testing::Values(
        ParseCase{"DoubleAmpersandGivesEmptyKey", "a=1&&b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
        ParseCase{"TrailingAmpersand", "a=1&b=2&", {{"a", "1"}, {"b", "2"}}},
        ParseCase{"BlanksAndTabsTrimmed", " userId = 42 &\tpathId\t=\t7\t", {{"userId", "42"}, {"pathId", "7"}}},
        ParseCase{"SplitAtFirstEquals", "k=a=b", {{"k", "a=b"}}},
        ParseCase{"NoDecoding", "k=%41+b", {{"k", "%41+b"}}},
        ParseCase{"LaterKeyReplaces", "userId=1&userId=2", {{"userId", "2"}}},
        ParseCase{"PieceWithoutEquals", "flag&x=1", {{"flag", ""}, {"x", "1"}}},
        ParseCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineText, CutsTheQueryOutOfTheLaunchText) {
    // The quotes around the program path come before the '?' and drop out with it; the last quote
    // closes the link and ends the query.
    EXPECT_EQ(CutQuery("\"/opt/Lumora/Lumora\" \"lumora://open?userId=7&realName=x\""), "userId=7&realName=x");
    EXPECT_EQ(CutQuery("userId=7&appName=kelvo"), "userId=7&appName=kelvo");  // no '?', no '"'
    EXPECT_EQ(CutQuery("x?userId=7\"tail"), "userId=7");
    EXPECT_EQ(CutQuery("a?b?c\"d\"e"), "b?c\"d");  // first '?', last '"'
}

TEST(CommandLineText, SplitsAtTheFirstHash) {
    struct Case {
        std::string line, word, param;
    };
    // Without a '#' the whole text serves as both word and parameter, so "restart" comes back
    // twice. With one, even at the front, the two parts are kept apart and a later '#' stays in
    // the parameter.
    const std::vector<Case> cases = {
        {"restart", "restart", "restart"},
        {"restart#a?userId=1", "restart", "a?userId=1"},
        {"a#b#c", "a", "b#c"},
        {"#x", "", "x"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string word, param;
        SplitCommandLine(c.line, &word, &param);
        EXPECT_EQ(word, c.word) << c.line;
        EXPECT_EQ(param, c.param) << c.line;
    }
}

TEST(CommandLineText, CommandLineIsTheArgumentsAfterTheProgram) {
    // Writable arrays, because argv is a char** and string literals do not convert to char* in
    // C++.
    char prog[] = "/opt/Lumora/Lumora";
    char a1[] = "restart#lumora://open?userId=7";
    char a2[] = "星帆";
    char* one[] = {prog, a1, nullptr};
    char* two[] = {prog, a1, a2, nullptr};
    char* none[] = {prog, nullptr};
    EXPECT_EQ(CommandLineFromArgs(2, one), L"restart#lumora://open?userId=7");
    // Several arguments are joined by one blank.
    EXPECT_EQ(Utf8(CommandLineFromArgs(3, two)), "restart#lumora://open?userId=7 星帆");
    EXPECT_EQ(CommandLineFromArgs(1, none), L"");
}

TEST(CommandLineText, LaunchMaySwitchThePlatformOnlyOnItsOwnHost) {
    struct Case {
        const char* address;
        const char* current;
        bool allowed;
    };
    const Case cases[] = {
        {"https://school.cn/lumo/", "https://school.cn/", true},          // same host, other path
        {"https://SCHOOL.cn/", "https://school.cn/", true},               // host without regard to case
        {"https://school.cn:443/", "https://school.cn/", true},           // the default port written out
        {"http://school.cn/", "http://school.cn/old/", true},
        {"https://school.cn:8080/", "http://school.cn:8080/", true},      // up to https
        {"https://school.cn/", "http://school.cn/", false},               // ... on another port
        {"http://school.cn/", "https://school.cn/", false},               // down to http
        {"https://school.cn:8443/", "https://school.cn/", false},         // other port
        {"https://evil.example/", "https://school.cn/", false},           // other host
        {"https://school.cn.evil.example/", "https://school.cn/", false},
        {"https://user:pw@school.cn/", "https://school.cn/", false},      // user name and password
        {"https://school.cn/?next=x/", "https://school.cn/", false},      // query
        {"https://school.cn/#x/", "https://school.cn/", false},           // fragment
        {"ftp://school.cn/", "https://school.cn/", false},
        {"file:///etc/", "https://school.cn/", false},
        {"school.cn/", "https://school.cn/", false},                      // no scheme
        {"https://first.cn/", "", true},                                  // no platform yet
        {"https://first.cn/?a=b/", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaySwitchPlatform(c.address, c.current), c.allowed) << c.address << " on " << c.current;
    }
}

TEST(CommandLineText, UserTypeFromLeadingDigits) {
    struct Case {
        std::string text;
        int value;
    };
    // Empty text gives -1, which keeps a missing type apart from text without leading digits,
    // which gives 0. Numbers beyond the range of int stop at its limits instead of wrapping.
    for (const Case& c : std::vector<Case>{{"", -1}, {"abc", 0}, {"2", 2}, {"12x", 12}, {"-3", -3},
                                           {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}}) {
        EXPECT_EQ(ParseUserType(c.text), c.value) << c.text;
    }
}

class SessionFromLaunch : public ::testing::Test {
protected:
    // The seeded values differ from those in the launch texts, so a test can tell a field that was
    // overwritten or cleared from one left alone. Application name, path id, icon address and
    // version are not seeded and may hold what an earlier test stored.
    void SetUp() override {
        CUserInfo& user = CUserInfo::Instance();
        user.SetUserId("old");
        user.SetBackUrlBase("http://keep.example/back");
        user.SetTimeStamp("111");
        user.SetRealName(L"旧名");
        user.SetUserType(5);
    }
};

TEST_F(SessionFromLaunch, FillsEveryField) {
    SetCmdInfo("\"/opt/Lumora/Lumora\" \"lumora://open?userId=1001&appName=kelvo&pathId=p9&iconUrl=http://i/x.png"
               "&version=2.1&userType=1&backUrl=http://plat.example/back/launch?timeStamp=1700000000&x=1"
               "&realName=5byg6ICB5biI\" trailing");
    const CUserInfo& user = CUserInfo::Instance();
    EXPECT_EQ(user.GetUserId(), "1001");
    EXPECT_EQ(user.GetAppName(), "kelvo");
    EXPECT_EQ(user.GetPathId(), "p9");
    EXPECT_EQ(user.GetIconUrl(), "http://i/x.png");
    EXPECT_EQ(user.GetVersion(), "2.1");
    EXPECT_EQ(user.GetUserType(), 1);
    // backUrl's own query is split off by the outer parse at '&': only its
    // timeStamp piece stays with it.
    EXPECT_EQ(user.GetBackUrlBase(), "http://plat.example/back/launch");
    // Taken from the query inside backUrl, not from a key of the launch itself; the part before
    // its '?' becomes the base.
    EXPECT_EQ(user.GetTimeStamp(), "1700000000");
    // The name travels as Base64 of UTF-8: 12 characters decode to 9 bytes, three for each Chinese
    // character.
    EXPECT_EQ(Utf8(user.GetRealName()), "张老师");
    // The stored parameter still begins with the quoted program path that the query cut leaves
    // out; path, two quotes and blank make 21 characters.
    EXPECT_EQ(user.GetCmdParam().substr(0, 21), "\"/opt/Lumora/Lumora\" ");
}

TEST_F(SessionFromLaunch, ChineseNameRoundTripsWithAndWithoutPercentEncodedPlus) {
    // "的这老师" is 55qE6L+Z6ICB5biI in Base64: the '+' arrives either encoded
    // or raw (which the URL decoder turns into a blank).
    SetCmdInfo("?userId=1&realName=55qE6L%2BZ6ICB5biI");
    EXPECT_EQ(Utf8(CUserInfo::Instance().GetRealName()), "的这老师");
    // Cleared between launches because the same name is expected each time: a launch that left the
    // name untouched would otherwise pass on the earlier result.
    CUserInfo::Instance().SetRealName(L"");
    SetCmdInfo("?userId=1&realName=55qE6L+Z6ICB5biI");
    EXPECT_EQ(Utf8(CUserInfo::Instance().GetRealName()), "的这老师");
    CUserInfo::Instance().SetRealName(L"");
    SetCmdInfo("?userId=1&realName=55qE6L+Z%0D%0A6ICB5biI");  // line breaks inside are dropped
    EXPECT_EQ(Utf8(CUserInfo::Instance().GetRealName()), "的这老师");
}

TEST_F(SessionFromLaunch, MissingKeysClearWhatTheyStoreAndKeepTheRest) {
    SetCmdInfo("?appName=brivo&backUrl=abcde&realName=&userType=");
    const CUserInfo& user = CUserInfo::Instance();
    // A missing userId overwrites the seeded "old" with empty text, whereas an empty realName
    // below leaves the seeded name in place.
    EXPECT_EQ(user.GetUserId(), "");
    EXPECT_EQ(user.GetAppName(), "brivo");
    EXPECT_EQ(user.GetUserType(), -1);
    EXPECT_EQ(user.GetBackUrlBase(), "http://keep.example/back");  // five characters are no address
    // The time stamp goes with the back address: when that is refused, the old stamp stays too.
    EXPECT_EQ(user.GetTimeStamp(), "111");
    EXPECT_EQ(Utf8(user.GetRealName()), "旧名");
}

TEST_F(SessionFromLaunch, PercentSequencesStayOutsideRealName) {
    SetCmdInfo("?userId=a%20b&userType=letters&backUrl=  http://p.example/b  ");
    const CUserInfo& user = CUserInfo::Instance();
    // Percent decoding belongs to the real name; here "%20" must come through as three plain
    // characters.
    EXPECT_EQ(user.GetUserId(), "a%20b");
    EXPECT_EQ(user.GetUserType(), 0);
    EXPECT_EQ(user.GetBackUrlBase(), "http://p.example/b");
    // An accepted back address replaces the stamp even when it carries none, so the seeded "111"
    // is cleared here.
    EXPECT_EQ(user.GetTimeStamp(), "");  // no query: no time stamp
}

// The argument order matters: the address to be judged comes first, the platform it is measured
// against second.
struct HostCase {
    const char* name;
    std::string url;
    std::string platform;
    bool same;
};

class BackUrlHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(BackUrlHost, OnlyThePlatformsOwnHost) {
    EXPECT_EQ(IsPlatformHost(GetParam().url, GetParam().platform), GetParam().same);
}

// Host and effective port must both match: ":80" equals plain http, but https means 443 and fails
// against 80. Text before an '@' is user information, so the host in that case is evil.example. An
// empty platform matches nothing here, unlike MaySwitchPlatform, where an empty current address
// lets a first platform in.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, BackUrlHost,
    ::testing::Values(
        HostCase{"SameHost", "http://plat.example/back/launch", "http://plat.example/", true},
        HostCase{"HostCaseIgnored", "http://PLAT.example:80/back", "http://plat.example/", true},
        HostCase{"SamePort", "http://127.0.0.1:8080/back", "http://127.0.0.1:8080/", true},
        HostCase{"OtherPort", "http://127.0.0.1:8081/back", "http://127.0.0.1:8080/", false},
        HostCase{"SchemeChangesPort", "https://plat.example/back", "http://plat.example/", false},
        HostCase{"OtherHost", "http://evil.example/back", "http://plat.example/", false},
        HostCase{"SuffixHost", "http://plat.example.evil.example/back", "http://plat.example/", false},
        HostCase{"UserInfoTrick", "http://plat.example@evil.example/back", "http://plat.example/", false},
        HostCase{"NotWeb", "file://plat.example/etc/passwd", "http://plat.example/", false},
        HostCase{"EmptyBackUrl", "", "http://plat.example/", false},
        HostCase{"NoPlatform", "http://plat.example/back", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
