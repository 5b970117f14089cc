// Replies a hostile server could send, against the platform client: nesting
// a million levels deep, a body of 100 MB, a reply dripping a byte at a time,
// and texts that would forge trace-log lines. Every request ends within its
// bound with a failure its caller can tell, and nothing is taken as a reply.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "TraceLog.h"
#include "app/core/DataFolder.h"
#include "app/core/JsonParse.h"
#include "app/core/UserInfoJson.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetHttp.h"
#include "app/portal/NetSettings.h"
#include "platform/sys/SysInfo.h"
#include "tests/netapi/PlatformServer.h"
#include "tests/support/TraceLines.h"

namespace {

using nettest::Script;
using nettest::World;
namespace fs = std::filesystem;

// Scripts the World server with one reply per case and runs the real NetApi against it, plus
// ParseJsonBounded and UserInfoJson on local text. HostileCase values feed two parameterised
// suites, one for the callback requests and one for the blocking consent check; each test body
// sets the script's path on its own copy. NetSettings is a singleton, so SetUp shortens the
// time-outs and TearDown sets longer ones for the tests that follow. Callback results arrive
// through CallLog, and DrainCurlThread has to run before call counts or log lines are read.
std::string Nested(int depth, const std::string& inner = std::string()) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Every trace-log line this process wrote so far.
std::vector<std::string> LoggedLines() { return testsupport::TraceLines("lumo - hostile test flush"); }

TEST(BoundedJson, NestingBeyondTheLimitIsMalformed) {
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    // The limit is inclusive: kMaxJsonDepth levels parse, one more does not. The two string cases
    // show that brackets inside a string are not nesting; in the second, a scan that took the
    // escaped quote for the end of the string would go on to count 1000 braces as levels.
    const Case cases[] = {
        {"MillionArrays", Nested(1000000), false},
        {"MillionObjects", [] {
             // Each round adds five characters, so the text is 5,000,000 + 1 + 1,000,000 bytes:
             // well-formed JSON that is refused for its depth alone.
             std::string t;
             for (int i = 0; i < 1000000; ++i) t += "{\"a\":";
             return t + "1" + std::string(1000000, '}');
         }(),
         false},
        {"AtTheLimit", Nested(kMaxJsonDepth), true},
        {"OneBeyond", Nested(kMaxJsonDepth + 1), false},
        {"BracketsInAString", "[\"" + std::string(1000, '[') + "\"]", true},
        {"EscapedQuoteKeepsTheString", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"UnclosedDeepText", std::string(100000, '['), false},
        {"Plain", R"({"code":"10000","infos":{"list":[[1,2],[3]]}})", true},
    };
    for (const Case& c : cases) {
        rapidjson::Document doc;
        EXPECT_EQ(ParseJsonBounded(c.text, &doc), c.parses) << c.name;
    }
}

// The store file is written behind the back of UserInfoJson, then used through its normal calls: a
// read must fail cleanly, and a later write must still work.
TEST(BoundedJson, DeeplyNestedStoreReadsAsEmptyAndIsSetAside) {
    const QString folder = GetDataDirRuleB();
    ASSERT_FALSE(folder.isEmpty());
    const fs::path file = fs::path(folder.toStdString()) / "UserInfo.json";
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the read below. The outer object makes the depth 1,000,001.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"login\":" << Nested(1000000) << "}";
    QString user, password;
    bool remember = false;
    std::string url, name, display;
    std::vector<PlatformEntry> platforms;
    EXPECT_FALSE(UserInfoJson::Instance().ReadLoginMsg(&user, &password, &remember, &url, &name, &display,
                                                       &platforms));
    EXPECT_TRUE(platforms.empty());
    // A write after the failed read has to start a fresh store; if it gave up on the damaged one,
    // no setting could be saved again.
    UserInfoJson::Instance().WriteUserInfo(QStringLiteral("privacyVersions"), "2");
    QString privacy;
    EXPECT_TRUE(UserInfoJson::Instance().ReadJson(QStringLiteral("privacyVersions"), &privacy));
    EXPECT_EQ(privacy, QStringLiteral("2"));
    // Looked for only after the write, so the test does not fix whether the read or the write sets
    // the damaged file aside.
    EXPECT_TRUE(fs::exists(file.string() + ".damaged"));
}

// One hostile reply to the asynchronous requests of NetApi.
struct HostileCase {
    // Becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    Script script;
    const char* message;  // what the caller is told; nullptr: any non-empty text
    // Picks the looser limit on elapsed time in the test bodies.
    bool timed;           // runs into the request's deadline
};

// The cases below pass an empty path and set exactly one of the three numbers, so each reply is
// hostile in a single way.
Script Hostile(const char* path, int deep, int64_t huge, int dripMs) {
    Script s;
    s.path = path;
    s.deepNesting = deep;
    s.hugeBlanks = huge;
    s.dripMs = dripMs;
    return s;
}

class HostileReply : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(World().server.Reset());
        // The elapsed-time limits in the test body are worked out from these 3000 ms; change them
        // together.
        NetSettings::Instance().SetRequestTimeoutMs(3000);
    }
    void TearDown() override { NetSettings::Instance().SetRequestTimeoutMs(10000); }
};

TEST_P(HostileReply, CheckAndLoginFailOnceWithinTheirBound) {
    const HostileCase& c = GetParam();
    // Both scripts are in place before the first call, because the login is sent without waiting
    // for the check to finish.
    Script check = c.script;
    check.path = "/ws/xfLumora/checkUrl";
    Script login = c.script;
    login.path = "/ws/xfLumora/checkLogin";
    ASSERT_TRUE(World().server.Add(check));
    ASSERT_TRUE(World().server.Add(login));

    using CheckValues = std::tuple<std::string, std::string, std::string>;
    // The callbacks hold references to these logs, so the logs must outlive both requests; the
    // waits and the drain below see to that.
    nettest::CallLog<CheckValues> checked;
    nettest::CallLog<std::tuple<std::string, std::string, std::string>> loggedIn;
    QElapsedTimer timer;
    timer.start();
    auto api = std::make_shared<NetApi>();
    api->checkUrl(World().server.HttpBase(), [&checked](std::string code, std::string message, std::string appName,
                                                        std::string) {
        checked.Record(CheckValues{code, message, appName});
    });
    api->LoginApp("teacher", "secret",
                  [&loggedIn](std::string code, std::string message, std::string, std::string userId, std::string,
                              std::wstring, std::string, int) {
                      loggedIn.Record(std::make_tuple(code, message, userId));
                  });
    // The 30 s only stop a hung test. The real bound is the elapsed time checked after the drain.
    ASSERT_TRUE(checked.Wait(std::chrono::seconds(30))) << c.name;
    ASSERT_TRUE(loggedIn.Wait(std::chrono::seconds(30))) << c.name;
    // Lets a late second callback arrive before the counts are read; without it, a request that
    // reported twice could still show a count of 1.
    nettest::DrainCurlThread();
    // Two requests one after the other, each within its 3 s bound.
    EXPECT_LT(timer.elapsed(), c.timed ? 9000 : 6000) << c.name;
    EXPECT_EQ(checked.Count(), 1u);
    EXPECT_EQ(loggedIn.Count(), 1u);
    EXPECT_EQ(std::get<0>(checked.First()), "") << c.name;  // never the success code
    EXPECT_EQ(std::get<2>(checked.First()), "") << c.name;
    EXPECT_EQ(std::get<0>(loggedIn.First()), "") << c.name;
    EXPECT_EQ(std::get<2>(loggedIn.First()), "") << c.name;
    // An empty text is still a non-null pointer, so DeepNesting does compare, and expects an empty
    // message.
    if (c.message) {
        EXPECT_EQ(std::get<1>(checked.First()), c.message) << c.name;
        EXPECT_EQ(std::get<1>(loggedIn.First()), c.message) << c.name;
    }
}

// 100 << 20 is 104,857,600 bytes. The drip pauses 200 ms at a time, so the connection is never
// idle for long and only a limit on the whole request, 3000 ms or about 15 pauses, can end it.
INSTANTIATE_TEST_SUITE_P(
    Replies, HostileReply,
    ::testing::Values(HostileCase{"DeepNesting", Hostile("", 1000000, 0, 0), "", false},
                      HostileCase{"HugeBody", Hostile("", 0, 100 << 20, 0), net::kTooLargeErrorText, false},
                      HostileCase{"Drip", Hostile("", 0, 0, 200), net::kTimeoutErrorText, true}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// The synchronous consent check at start-up, against each hostile reply.
class HostileConsent : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(World().server.Reset());
        NetSettings& settings = NetSettings::Instance();
        settings.SetCaFile(World().certs.ca.string());
        settings.SetConsentHost("127.0.0.1:" + std::to_string(World().server.HttpsPort()));
        // The blocking check is bounded by the exchange time-out, not by the request time-out that
        // HostileReply shortens.
        settings.SetExchangeTimeoutMs(3000);
    }
    // An empty host and CA file take the local server out of the settings again, so later tests do
    // not reach for it.
    void TearDown() override {
        NetSettings& settings = NetSettings::Instance();
        settings.SetExchangeTimeoutMs(15000);
        settings.SetConsentHost(std::string());
        settings.SetCaFile(std::string());
    }
};

TEST_P(HostileConsent, EndsWithinItsBoundAndReadsNothing) {
    const HostileCase& c = GetParam();
    Script script = c.script;
    script.path = "/ws/newTeacher/personal/checkProtocol";
    ASSERT_TRUE(World().server.Add(script));
    // Seeded with a value that is neither a success code nor a version, so an output that was
    // never written cannot pass for a reply.
    std::string code = "unknow", message = "unknow", privacy = "unknow", user = "unknow";
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(std::make_shared<NetApi>()->checkProtocolWinhttp(code, message, privacy, user)) << c.name;
    // A timed case gets its 3000 ms plus 2000 ms of slack. The others must end in under 3000 ms,
    // so a failure that merely ran into the time-out does not pass.
    EXPECT_LT(timer.elapsed(), c.timed ? 5000 : 3000) << c.name;
    // Only the accepting values are ruled out: a reply that is not JSON may empty the outputs,
    // while a failed exchange leaves them as they were.
    EXPECT_NE(code, "10000") << c.name;
    EXPECT_NE(privacy, "2") << c.name;
}

// The messages are null because this suite's test never compares one.
INSTANTIATE_TEST_SUITE_P(
    Replies, HostileConsent,
    ::testing::Values(HostileCase{"DeepNesting", Hostile("", 1000000, 0, 0), nullptr, false},
                      HostileCase{"HugeBody", Hostile("", 0, 100 << 20, 0), nullptr, false},
                      HostileCase{"Drip", Hostile("", 0, 0, 200), nullptr, true}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(HostileConsentTls, CertificateForAnotherHostOnAPortThatAlsoSpeaksHttp) {
    ASSERT_TRUE(World().server.Reset());
    NetSettings& settings = NetSettings::Instance();
    // With the test CA loaded, an unknown issuer is not what makes the request fail; that leaves
    // the host name in the certificate.
    settings.SetCaFile(World().certs.ca.string());
    settings.SetConsentHost("127.0.0.1:" + std::to_string(World().server.DualPort()));
    std::string code = "unknow", message = "unknow", privacy = "unknow", user = "unknow";
    EXPECT_FALSE(std::make_shared<NetApi>()->checkProtocolWinhttp(code, message, privacy, user));
    // Still the seed, so the call failed before any reply was read into the outputs.
    EXPECT_EQ(code, "unknow");
    settings.SetConsentHost(std::string());
    settings.SetCaFile(std::string());
    EXPECT_TRUE(World().server.Requests().empty());  // nothing went in the clear
}

// Texts from outside that hold line breaks or other control characters are
// logged escaped: no line of the trace log starts where a value says.
TEST(HostileText, ForgesNoLogLine) {
    struct Case {
        const char* name;
        std::string message;  // JSON-escaped into the reply
        std::string logged;   // how the value reads in its log line
    };
    // The doubled backslashes reach the server as JSON escapes, so the parser turns them into real
    // control characters. The log must show them as visible text: "a", ESC, "[2Jb", BEL, "c" reads
    // a\x1b[2Jb\x07c.
    const Case cases[] = {
        {"LineFeed", "no\\n201215 10:00:00.000 0001 0001 ERR-lumo forged", "no\\n201215 10:00:00.000"},
        {"CarriageReturnLineFeed", "no\\r\\nINF-lumo forged", "no\\r\\nINF-lumo forged"},
        {"OtherControls", "no\\u0000\\u001b[2Jx\\u007f", "no"},
        {"Escape", "a\\u001b[2Jb\\u0007c", "a\\x1b[2Jb\\x07c"},
    };
    ASSERT_TRUE(World().server.Reset());
    for (const Case& c : cases) {
        Script reply;
        reply.path = "/ws/xfLumora/checkLogin";
        reply.body = R"({"code":"20103","message":")" + c.message + R"("})";
        ASSERT_TRUE(World().server.Add(reply));
        nettest::CallLog<std::string> done;
        std::make_shared<NetApi>()->LoginApp("teacher", "secret",
                                             [&done](std::string, std::string message, std::string, std::string,
                                                     std::string, std::wstring, std::string,
                                                     int) { done.Record(message); });
        // Waiting for each reply before the next request keeps the log lines in case order, which
        // the comparison by index at the end needs.
        ASSERT_TRUE(done.Wait()) << c.name;
    }
    nettest::DrainCurlThread();
    // Date, time with milliseconds, two groups of four hex digits, then a three-letter level and a
    // hyphen.
    const std::regex stamp(R"(^\d{6} \d{2}:\d{2}:\d{2}\.\d{3} [0-9a-f]{4} [0-9a-f]{4} [A-Z]{3}-)");
    std::vector<std::string> messageLines;
    for (std::string line : LoggedLines()) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_TRUE(std::regex_search(line, stamp)) << "a line of its own: " << line;
        // The forged text of the LineFeed case matches the stamp pattern itself, so the pattern
        // alone would let it through. Its first 19 characters, date and time, give it away.
        EXPECT_NE(line.compare(0, 19, "201215 10:00:00.000"), 0) << "a forged line: " << line;
        EXPECT_NE(line.compare(0, 8, "INF-lumo"), 0) << "a forged line: " << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        const std::string prefix = "lumo - NetApi::LoginApp() message=";
        const size_t at = line.find(prefix);
        if (at != std::string::npos) messageLines.push_back(line.substr(at + prefix.size()));
    }
    // Has to stop the test on a mismatch, since the loop below indexes messageLines by case.
    ASSERT_EQ(messageLines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Compares only the start of the value, so an expected text may stop early, as "no" does
        // for OtherControls.
        EXPECT_EQ(messageLines[i].compare(0, cases[i].logged.size(), cases[i].logged), 0)
            << cases[i].name << ": " << messageLines[i];
    }
}

}  // namespace
