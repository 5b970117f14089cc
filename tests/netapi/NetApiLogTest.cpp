// The trace-log lines every web-API request writes, byte for byte: on the
// calling thread while it is sent, on the HTTP worker thread while its reply
// is read, for an accepted request, a refused one, a reply that is no JSON and
// an unreachable platform; and no secret in any of them.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfo.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetSettings.h"
#include "tests/netapi/PlatformServer.h"
#include "tests/support/TraceLines.h"

namespace {

using nettest::Script;
using nettest::World;

// LoginApp is the request that gets it. The end of the test searches the new log lines for this
// text and for its MD5 digest.
constexpr char kPassword[] = "p@ss word+";
// Holds a code and a message but no data, which is why LoginApp, accepted with this body, is still
// expected to log "No HasMember infos" on the worker thread.
constexpr char kOkBody[] = R"({"code":"10000","message":"ok"})";
constexpr char kRefusedBody[] = R"({"code":"90001","message":"refused"})";
constexpr char kPageBody[] = "<html>busy</html>";

// The first three kinds are played by a script on the local server. kUnreachable gets no script,
// as its request is aimed at a port without a platform behind it.
enum class Kind { kOk, kRefused, kNotJson, kUnreachable };

// One way to issue a request. The name ties it to the Case of the same name, so the two must be
// spelled alike; path is where the test puts the scripted reply.
struct Request {
    const char* name;
    const char* path;  // on the platform
    std::function<void()> start;
};

// Built once and kept for the life of the process, so RequestNamed can hand out references into
// it. The callbacks do nothing, because here only the log lines count, not the values delivered.
const std::vector<Request>& Requests() {
    static const std::vector<Request> requests = {
        {"backUrlApi", "/back/launch",
         [] { std::make_shared<NetApi>()->backUrlApi("u1", "1700000000", [](std::string, std::string) {}); }},
        {"LoginApp", "/ws/xfLumora/checkLogin",
         [] {
             std::make_shared<NetApi>()->LoginApp("teacher", kPassword,
                                                  [](std::string, std::string, std::string, std::string,
                                                     std::string, std::wstring, std::string, int) {});
         }},
        {"checkUrl", "/ws/xfLumora/checkUrl",
         [] {
             // The address is read when start runs, not when the table is built, so it is the one
             // PointAt has just set, including the refusing port of the unreachable case.
             std::make_shared<NetApi>()->checkUrl(NetIni::Instance().GetAddress(),
                                                  [](std::string, std::string, std::string, std::string) {});
         }},
        {"checkProtocol", "/ws/newTeacher/personal/checkProtocol",
         [] {
             std::make_shared<NetApi>()->checkProtocol([](std::string, std::string, std::string, std::string) {});
         }},
        {"FetchDirectory", "/ws/xfLumora/getDir",
         [] {
             // These arguments come back in the expected log line as params=p, pathId=12 and
             // subDirLevel=2; change them together.
             std::make_shared<NetApi>()->FetchDirectory("u1", "12", "2", "p",
                                                        [](std::string, std::string, int,
                                                           const std::vector<DirectoryInfo>&) {});
         }},
        {"FetchSaveVideo", "/ws/xfLumora/saveVideo",
         [] {
             std::make_shared<NetApi>()->FetchSaveVideo("u1", "12_5", "y", "t", "p", "95",
                                                        [](std::string, std::string) {});
         }},
        {"getTeacherMsg", "/ws/xfLumora/getTeacherMsg",
         [] {
             std::make_shared<NetApi>()->getTeacherMsg(
                 "u1", [](std::string, std::string, const std::vector<TeacherInfo>&) {});
         }},
        {"saveUsrSettings", "/ws/xfLumora/saveUsrSettings",
         [] {
             std::make_shared<NetApi>()->saveUsrSettings("u1", 0, 0, 1, 3, 50, "Ctrl+B", "Ctrl+E", "Ctrl+N", {},
                                                         [](std::string, std::string) {});
         }},
        {"getUsrSettings", "/ws/xfLumora/getUsrSettings",
         [] {
             std::make_shared<NetApi>()->getUsrSettings(
                 "u1", [](std::string, std::string, int, int, int, int, int, std::string, std::string, std::string,
                          const std::vector<UsrSettingInfo>&) {});
         }},
        {"editWaterMark", "/ws/xfLumora/editWaterMark",
         [] {
             std::make_shared<NetApi>()->editWaterMark("u1", 0, WaterMarkInfo(),
                                                       [](std::string, std::string, std::string) {});
         }},
        {"getWaterMark", "/ws/xfLumora/getWaterMark",
         [] {
             std::make_shared<NetApi>()->getWaterMark(
                 "u1", [](std::string, std::string, const std::vector<WaterMarkInfo>&) {});
         }},
    };
    return requests;
}

using Lines = std::vector<std::string>;

// The lines of one request: those written on the calling thread while it is
// sent, then those of the worker thread for each kind of reply.
// Placeholders: {base} the platform address, {salt} the time-stamp salt,
// {error} the transport failure.
struct Case {
    const char* name;
    Lines sent;
    Lines accepted, refused, notJson, unreachable;

    // kUnreachable leaves the switch and takes the last return, so the function ends in a value on
    // each path. Without a default label, a compiler can warn when a new Kind has no list here.
    const Lines& Read(Kind kind) const {
        switch (kind) {
            case Kind::kOk: return accepted;
            case Kind::kRefused: return refused;
            case Kind::kNotJson: return notJson;
            case Kind::kUnreachable: break;
        }
        return unreachable;
    }
};

// The expected log of each request. The three kinds that get a reply differ only in the worker
// lines, since what the calling thread writes does not depend on the answer.
std::vector<Case> Cases() {
    const std::string ok = kOkBody;
    const std::string refused = kRefusedBody;
    const std::string page = kPageBody;
    // Builds the usual frame of a start line and an end line, with the parameter line between them
    // if there is one. checkProtocol passes an empty text and so expects just two lines.
    auto sent = [](const std::string& name, const std::string& params) {
        Lines lines = {"INF-lumo > NetApi::" + name + "() start " + name};
        if (!params.empty()) lines.push_back(params);
        lines.push_back("INF-lumo < NetApi::" + name + "() end " + name);
        return lines;
    };
    // The name is a parameter of its own because it can differ from the request's: FetchDirectory
    // logs its parameters under GetDir.
    auto query = [](const std::string& name, const std::string& query) {
        return "INF-lumo - NetApi::" + name + "() szparams=" + query;
    };
    auto message = [](const std::string& name, const std::string& text) {
        return Lines{"INF-lumo - NetApi::" + name + "() message=" + text};
    };
    // Unlike the other lines, this one has no "()" after the name. The comparison is exact, so the
    // difference must stay.
    auto notJson = [](const std::string& name) { return Lines{"INF-lumo > NetApi::" + name + " Parse Error"}; };
    // A request whose refusal is logged, or not.
    auto telling = [&](const char* name, Lines sentLines) {
        // The empty third member is the accepted reply, for which the worker thread is expected to
        // write nothing. A refusal is logged with the message of the reply, a transport failure
        // with the {error} text.
        return Case{name, std::move(sentLines), {}, message(name, "refused"), notJson(name), message(name, "{error}")};
    };
    // Both the accepted and the refused list are empty: a refusal of these requests leaves no
    // trace in the log, and only a reply that is no JSON or a transport failure does.
    auto quiet = [&](const char* name, Lines sentLines) {
        return Case{name, std::move(sentLines), {}, {}, notJson(name), message(name, "{error}")};
    };
    // The shared start of three parameter lines. getTeacherMsg ends it with brivo although PointAt
    // stores kelvo, so its appName does not follow the stored one.
    const std::string user = "?userId=u1&version=1.0.0&appName=";
    // backUrlApi and LoginApp are written out because they don't fit the helpers. backUrlApi logs
    // the raw response before it is read, so a web page shows up there and an unreachable platform
    // leaves that response empty. LoginApp logs a start line but no end line, and both word a
    // transport failure as "No Success message".
    return {
        {"backUrlApi",
         {"INF-lumo > NetApi::backUrlApi() start backUrlApi", "INF-lumo - NetApi::backUrlApi() timeStamp=1700000000",
          "INF-lumo < NetApi::backUrlApi() backUrl={base}back/launch",
          "INF-lumo < NetApi::backUrlApi() end backUrlApi"},
         {"INF-lumo - NetApi::backUrlApi()response_cb response=" + ok, "INF-lumo - NetApi::backUrlApi() message=ok"},
         {"INF-lumo - NetApi::backUrlApi()response_cb response=" + refused,
          "INF-lumo - NetApi::backUrlApi() message=refused"},
         {"INF-lumo - NetApi::backUrlApi()response_cb response=" + page},
         {"INF-lumo - NetApi::backUrlApi()response_cb response=",
          "INF-lumo - NetApi::backUrlApi() No Success message={error}"}},
        {"LoginApp",
         {"INF-lumo > NetApi::LoginApp() start LoginApp"},
         {"INF-lumo > NetApi::LoginApp No HasMember infos"},
         message("LoginApp", "refused"),
         notJson("LoginApp"),
         {"INF-lumo - NetApi::LoginApp() No Success message={error}"}},
        quiet("checkUrl", sent("checkUrl", query("checkUrl", "?version=1.0.0"))),
        quiet("checkProtocol", sent("checkProtocol", "")),
        quiet("FetchDirectory",
              sent("FetchDirectory", query("GetDir", "?userId=u1&params=p&salt={salt}&key=***&pathId=12&subDirLevel=2"
                                                     "&version=1.0.0&appName=kelvo"))),
        quiet("FetchSaveVideo", sent("FetchSaveVideo", "")),
        telling("getTeacherMsg", sent("getTeacherMsg", query("getTeacherMsg", user + "brivo"))),
        quiet("saveUsrSettings", sent("saveUsrSettings", "")),
        telling("getUsrSettings", sent("getUsrSettings", query("getUsrSettings", user + "kelvo"))),
        telling("editWaterMark", sent("editWaterMark", "")),
        telling("getWaterMark", sent("getWaterMark", query("getWaterMark", user + "kelvo"))),
    };
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::kOk: return "accepted";
        case Kind::kRefused: return "refused";
        case Kind::kNotJson: return "not JSON";
        case Kind::kUnreachable: return "unreachable";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one is found at each
// position and the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Thread id and "LVL-text" of every NetApi line logged so far.
struct Line {
    std::string thread;
    std::string text;
};

// Takes the trace lines apart and keeps those whose level and text part contains marker. Group 1
// is the thread id, group 2 a text such as "INF-lumo > NetApi::checkUrl() start checkUrl"; a line
// of another shape is skipped. The flush text passed along contains neither marker used in this
// file, so it can't be taken for a line under test.
std::vector<Line> LinesHolding(const char* marker) {
    static const std::regex kLine(R"(^\d{6} \d\d:\d\d:\d\d\.\d{3} [0-9a-f]+ ([0-9a-f]+) ([A-Z]{3}-.*)$)");
    std::vector<Line> lines;
    for (const std::string& line : testsupport::TraceLines("lumo - NetApiLogTest flush")) {
        std::smatch m;
        if (std::regex_match(line, m, kLine) && m[2].str().find(marker) != std::string::npos) {
            lines.push_back({m[1], m[2]});
        }
    }
    return lines;
}

// The two colons matter: they keep the test's own "NetApiLogTest" lines out of the result.
std::vector<Line> NetApiLines() { return LinesHolding("NetApi::"); }

// The thread id the log gives the calling thread.
std::string ThisThreadInLog() {
    // The id is learnt by logging a marker and reading it back, which gives it in the same
    // spelling as the lines to compare. The last match is used because an earlier run in the same
    // process may have left older ones.
    LogInfo("lumo - NetApiLogTest calling thread");
    const std::vector<Line> lines = LinesHolding("NetApiLogTest calling thread");
    return lines.empty() ? std::string() : lines.back().thread;
}

const Request& RequestNamed(const std::string& name) {
    for (const Request& request : Requests()) {
        if (name == request.name) return request;
    }
    // An unknown name gives an entry with an empty name, which the name check in the test then
    // reports. It is static because a reference to it is returned.
    static const Request none{"", "", [] {}};
    return none;
}

// The requests take their addresses, CA file and time limit from process-wide settings. The
// fixture therefore remembers the platform address and puts it back, so that tests running later
// in the process find the local server again.
class NetApiLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(World().server.Reset());
        m_address = NetIni::Instance().GetAddress();
        NetSettings::Instance().SetCaFile(World().certs.ca.string());
        NetSettings::Instance().SetRequestTimeoutMs(10000);
    }
    void TearDown() override {
        NetIni::Instance().SetInfo(m_address, "kelvo", "Test");
        NetSettings::Instance().SetCaFile(std::string());
        NetSettings::Instance().SetConsentHost(std::string());
    }

    // Points every address of the requests at host ("127.0.0.1:port").
    static void PointAt(const std::string& base, const std::string& host) {
        NetIni::Instance().SetInfo(base, "kelvo", "Test");
        CUserInfo::Instance().SetBackUrlBase(base + "back/launch");
        NetSettings::Instance().SetConsentHost(host);
    }

    // The platform address found by SetUp, before PointAt replaces it.
    std::string m_address;
};

// Runs each request with each kind of reply and compares the lines written meanwhile, split by
// thread, with Cases().
TEST_F(NetApiLogTest, EveryRequestWritesItsLinesExactly) {
    // Lives until the test ends, because the unreachable case of each request is aimed at this
    // port.
    const nettest::HeldPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const std::string self = ThisThreadInLog();
    ASSERT_FALSE(self.empty());
    const Kind kinds[] = {Kind::kOk, Kind::kRefused, Kind::kNotJson, Kind::kUnreachable};
    // Together with the name check below, this makes a request added to one table but not to the
    // other fail the test.
    ASSERT_EQ(Cases().size(), Requests().size());
    for (const Case& c : Cases()) {
        for (const Kind kind : kinds) {
            const std::string label = std::string(c.name) + " / " + KindName(kind);
            // A fresh server for each round, so that the first recorded request is the one of this
            // round.
            ASSERT_TRUE(World().server.Reset());
            std::string base = World().server.HttpBase();
            std::string consentHost = "127.0.0.1:" + std::to_string(World().server.HttpsPort());
            const Request& request = RequestNamed(c.name);
            ASSERT_STREQ(request.name, c.name);
            // Both addresses move to the refusing port; otherwise checkProtocol, which uses the
            // consent host, would still reach the server.
            if (kind == Kind::kUnreachable) {
                consentHost = "127.0.0.1:" + std::to_string(refusing.port());
                base = "http://" + consentHost + "/";
            } else {
                Script script;
                script.path = request.path;
                script.body = kind == Kind::kOk ? kOkBody : kind == Kind::kRefused ? kRefusedBody : kPageBody;
                if (kind == Kind::kNotJson) script.contentType = "text/html";
                ASSERT_TRUE(World().server.Add(script));
            }
            PointAt(base, consentHost);

            // The log keeps growing over the rounds, so the lines from this index on belong to the
            // request started next.
            const size_t before = NetApiLines().size();
            request.start();
            // The worker thread writes its lines while it reads the reply. Without waiting for it
            // they could be missing here and turn up in the next round.
            nettest::DrainCurlThread();
            const std::vector<Line> all = NetApiLines();
            std::vector<std::string> caller, worker;
            // The salt differs from call to call, so its digits are replaced before the
            // comparison; the signature is already expected as ***.
            static const std::regex kSalt("salt=[0-9]+&");
            for (size_t i = before; i < all.size(); ++i) {
                const std::string text = std::regex_replace(all[i].text, kSalt, "salt={salt}&");
                (all[i].thread == self ? caller : worker).push_back(text);
            }

            const auto recorded = World().server.Requests();
            const std::string key = recorded.empty() ? std::string() : recorded[0].Field("key");
            // Works on a copy, since the same Case serves four rounds with different addresses.
            auto filled = [&](std::vector<std::string> lines) {
                for (std::string& line : lines) {
                    line = Replaced(line, "{base}", base);
                    line = Replaced(line, "{error}", net::kConnectErrorText);
                }
                return lines;
            };
            // Whole lists are compared, so a missing, an extra or a reordered line fails as well
            // as a changed one.
            EXPECT_EQ(caller, filled(c.sent)) << label;
            EXPECT_EQ(worker, filled(c.Read(kind))) << label;
            // Neither the password nor its digest nor a signature.
            std::string digest = Md5HexUpper(kPassword);
            // The requests send the digest in lower case while Md5HexUpper gives upper case;
            // searching for the latter would miss it. The cast is needed because tolower is
            // undefined for negative char values.
            for (char& ch : digest) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            for (size_t i = before; i < all.size(); ++i) {
                const std::string& text = all[i].text;
                EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
                EXPECT_EQ(text.find(digest), std::string::npos) << text;
                // A request without a signature, or one that never arrived, has no key. An empty
                // text is found in any line, so the check would fail for nothing.
                if (!key.empty()) {
                    EXPECT_EQ(text.find(key), std::string::npos) << text;
                }
            }
        }
    }
}

}  // namespace
