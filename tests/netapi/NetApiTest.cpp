// Every web-API request against the local platform: the fields the server
// sees (names, order, encoding, signature), and the values the callback gets
// for full, partial, odd and failed replies, exactly once, on the HTTP worker
// thread; and the hand-over of a reply to the GUI thread.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <sstream>

#include "app/core/IniStores.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfo.h"
#include "app/portal/GuiPost.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetSettings.h"
#include "platform/text/GbkCodec.h"
#include "tests/netapi/PlatformServer.h"
#include "tests/support/Waits.h"

namespace {

using nettest::Script;
using nettest::World;

// Expected texts are written in UTF-8, while most callbacks deliver their text in GBK. LoginApp is
// an exception: its name and message are compared in UTF-8, without this conversion.
std::string G(const char* utf8) {
    return plat::Utf8ToGbk(utf8);
}

// Empty parts keep their place: a separator is written before each part but the first, even if the
// text is still empty. {"", "404"} thus gives "|404", which the expected texts of failed replies
// rely on.
std::string Join(std::initializer_list<std::string> parts, char separator = '|') {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty() || &part != parts.begin()) text += separator;
        text += part;
    }
    return text;
}

// Changes only A to Z and ignores the locale, which is enough for the hex digests it is used on.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The test's name for each request. A new value needs a case in Name, PathOf, Issue,
// ExpectedFields, FullBody, Failed and Expected, and an entry in kAllRequests.
enum class Req {
    kBackUrl,
    kLogin,
    kCheckUrl,
    kCheckProtocol,
    kDirectory,
    kSaveVideo,
    kTeacher,
    kSaveSettings,
    kGetSettings,
    kEditMark,
    kGetMark,
};
// Kept by hand. A value missing here is left out by the loops over it without any failure.
const Req kAllRequests[] = {Req::kBackUrl,   Req::kLogin,        Req::kCheckUrl,    Req::kCheckProtocol,
                            Req::kDirectory, Req::kSaveVideo,    Req::kTeacher,     Req::kSaveSettings,
                            Req::kGetSettings, Req::kEditMark,   Req::kGetMark};

// Used only to label failures.
const char* Name(Req req) {
    switch (req) {
        case Req::kBackUrl: return "backUrlApi";
        case Req::kLogin: return "LoginApp";
        case Req::kCheckUrl: return "checkUrl";
        case Req::kCheckProtocol: return "checkProtocol";
        case Req::kDirectory: return "FetchDirectory";
        case Req::kSaveVideo: return "FetchSaveVideo";
        case Req::kTeacher: return "getTeacherMsg";
        case Req::kSaveSettings: return "saveUsrSettings";
        case Req::kGetSettings: return "getUsrSettings";
        case Req::kEditMark: return "editWaterMark";
        case Req::kGetMark: return "getWaterMark";
    }
    return "";
}

// The path as the server records it. It serves both to compare a request and to place a scripted
// reply, so a wrong path would also leave the script unused.
std::string PathOf(Req req) {
    switch (req) {
        // Must match the back-URL base set in SetUp, which is the server's address followed by
        // back/launch.
        case Req::kBackUrl: return "/back/launch";
        case Req::kLogin: return "/ws/xfLumora/checkLogin";
        case Req::kCheckUrl: return "/ws/xfLumora/checkUrl";
        case Req::kCheckProtocol: return "/ws/newTeacher/personal/checkProtocol";
        case Req::kDirectory: return "/ws/xfLumora/getDir";
        case Req::kSaveVideo: return "/ws/xfLumora/saveVideo";
        case Req::kTeacher: return "/ws/xfLumora/getTeacherMsg";
        case Req::kSaveSettings: return "/ws/xfLumora/saveUsrSettings";
        case Req::kGetSettings: return "/ws/xfLumora/getUsrSettings";
        case Req::kEditMark: return "/ws/xfLumora/editWaterMark";
        case Req::kGetMark: return "/ws/xfLumora/getWaterMark";
    }
    return "";
}

// Inputs with characters that would add or break fields if sent unencoded.
const char kTitle[] = "T&key=x+%41 语";
// Must go out as teacher%26x%3D1. Unencoded, "&x=1" would arrive as a field of its own.
const char kAccount[] = "teacher&x=1";
const char kPassword[] = "p@ss word+";

std::vector<UsrSettingInfo> Placements() {
    UsrSettingInfo a;
    a.id = "7";
    a.markPos = "rightTop";
    a.markDisW = 12;
    a.markDisH = -3;
    a.markWidth = 200;
    a.markHeight = 80;
    // Not part of the settingInfo text in ExpectedFields, so setting it shows that it is not sent.
    a.needFit = true;
    UsrSettingInfo b;
    b.id = "9";
    // The sizes keep their defaults, so the second entry shows that zeros are sent as "0" and not
    // left out.
    b.markPos = "leftBottom";
    return {a, b};
}

WaterMarkInfo TextScheme() {
    WaterMarkInfo mark;
    mark.markType = true;
    mark.transparency = 100;
    // Given in GBK and expected in UTF-8 in markInfo, so the request has to convert it. The
    // characters after the two Chinese ones would break the form if sent unencoded.
    mark.text = G("水印&=+");
    mark.color = "ff0000";
    mark.fontType = 2;
    mark.fontSize = 24;
    mark.isBold = true;
    // A text scheme must not carry a picture address; ExpectedFields has no imageUrl in its
    // markInfo.
    mark.imageUrl = "not sent";
    return mark;
}

// What a callback was called with, serialised; how often and where.
struct Outcome {
    // Zero leaves thread and text at their defaults, so callers check it before looking at the
    // others.
    size_t calls = 0;
    std::thread::id thread;
    std::string text;
};

using Done = std::function<void(std::string)>;

// Starts a request; after the worker thread has drained, the callback has
// been called (or never will be). The NetApi object is dropped at once: the
// request must keep it alive.
template <typename Start>
Outcome Call(Start start) {
    // Shared with the callback, so the record outlives this function if a call should come after
    // it has returned.
    auto calls = std::make_shared<nettest::CallLog<std::string>>();
    start([calls](std::string text) { calls->Record(std::move(text)); });
    // The callback runs on the worker thread, so the record is read only once that thread has
    // worked off its queue.
    nettest::DrainCurlThread();
    Outcome outcome;
    outcome.calls = calls->Count();
    if (outcome.calls > 0) {
        outcome.text = calls->First();
        outcome.thread = calls->FirstThread();
    }
    return outcome;
}

// Issues one request with fixed inputs and turns the callback's arguments into one line of text,
// which Expected and Failed spell out. Values are parted by "|", the members of a list entry by
// ",", entries by ";", and a list stands in brackets. The inputs are those ExpectedFields
// describes, so the two change together.
Outcome Issue(Req req) {
    switch (req) {
        case Req::kBackUrl:
            return Call([](Done done) {
                std::make_shared<NetApi>()->backUrlApi("u1", "1700000000", [done](std::string code, std::string message) {
                    done(Join({code, message}));
                });
            });
        case Req::kLogin:
            return Call([](Done done) {
                std::make_shared<NetApi>()->LoginApp(
                    kAccount, kPassword,
                    [done](std::string code, std::string message, std::string name, std::string userId,
                           std::string icon, std::wstring extra, std::string waterMarkPath, int userType) {
                        // The wide string enters only as its length, which is expected to be 0 for
                        // each reply tested here.
                        done(Join({code, message, name, userId, icon, std::to_string(extra.size()), waterMarkPath,
                                   std::to_string(userType)}));
                    });
            });
        case Req::kCheckUrl:
            return Call([](Done done) {
                std::make_shared<NetApi>()->checkUrl(
                    World().server.HttpBase(),
                    [done](std::string code, std::string message, std::string appName, std::string displayName) {
                        done(Join({code, message, appName, displayName}));
                    });
            });
        case Req::kCheckProtocol:
            return Call([](Done done) {
                std::make_shared<NetApi>()->checkProtocol(
                    [done](std::string code, std::string message, std::string privacy, std::string user) {
                        done(Join({code, message, privacy, user}));
                    });
            });
        case Req::kDirectory:
            return Call([](Done done) {
                // The "&" and "=" in the params value would add a second field if they were sent
                // as they are.
                std::make_shared<NetApi>()->FetchDirectory(
                    "u1", "12", "2", "p&p=1",
                    [done](std::string code, std::string message, int haveGradeSubject,
                           const std::vector<DirectoryInfo>& dirs) {
                        std::string list;
                        for (const DirectoryInfo& d : dirs) {
                            // Testing the text for emptiness is enough to place the ";", because
                            // even an entry without any values has commas in it, as in ",,,1,0,,".
                            if (!list.empty()) list += ';';
                            list += Join({d.pathId, d.parentPathId, d.dirName, std::to_string(d.level),
                                          std::to_string(d.canUpload), d.params, d.yunPath},
                                         ',');
                        }
                        // The brackets make an empty list visible as [].
                        done(Join({code, message, std::to_string(haveGradeSubject), "[" + list + "]"}));
                    });
            });
        case Req::kSaveVideo:
            return Call([](Done done) {
                // The arguments come as path id, yun path, title, params and time, while the
                // request sends params and time first. Their values all differ, so a mix-up shows.
                std::make_shared<NetApi>()->FetchSaveVideo(
                    "u1", "12_5", "yun/a b", kTitle, "pp", "95",
                    [done](std::string code, std::string message) { done(Join({code, message})); });
            });
        case Req::kTeacher:
            return Call([](Done done) {
                std::make_shared<NetApi>()->getTeacherMsg(
                    "u1", [done](std::string code, std::string message, const std::vector<TeacherInfo>& teachers) {
                        std::string list;
                        for (const TeacherInfo& t : teachers) {
                            if (!list.empty()) list += ';';
                            list += Join({t.grade, t.subject, t.name}, ',');
                        }
                        done(Join({code, message, "[" + list + "]"}));
                    });
            });
        case Req::kSaveSettings:
            return Call([](Done done) {
                // Five different numbers in a row, so that two swapped arguments of the same type
                // are noticed. The empty last hot key must still be sent, as an empty field.
                std::make_shared<NetApi>()->saveUsrSettings(
                    "u1", 2, 1, 0, 4, 60, "Ctrl+Shift+A", "Ctrl+E", "", Placements(),
                    [done](std::string code, std::string message) { done(Join({code, message})); });
            });
        case Req::kGetSettings:
            return Call([](Done done) {
                std::make_shared<NetApi>()->getUsrSettings(
                    "u1", [done](std::string code, std::string message, int soundModel, int needTip, int useHighlight,
                                 int lightColor, int lightTrans, std::string hotkeyStart, std::string hotkeyWhiteBoard,
                                 std::string hotkeyCamera, const std::vector<UsrSettingInfo>& settings) {
                        std::string list;
                        for (const UsrSettingInfo& s : settings) {
                            if (!list.empty()) list += ';';
                            list += Join({s.id, s.markPos, std::to_string(s.markDisW), std::to_string(s.markDisH),
                                          std::to_string(s.markWidth), std::to_string(s.markHeight),
                                          std::to_string(s.needFit)},
                                         ',');
                        }
                        // The five numbers and the three hot keys are joined with commas first, so
                        // each group forms one part between the bars.
                        done(Join({code, message,
                                   Join({std::to_string(soundModel), std::to_string(needTip),
                                         std::to_string(useHighlight), std::to_string(lightColor),
                                         std::to_string(lightTrans)},
                                        ','),
                                   Join({hotkeyStart, hotkeyWhiteBoard, hotkeyCamera}, ','), "[" + list + "]"}));
                    });
            });
        case Req::kEditMark:
            return Call([](Done done) {
                std::make_shared<NetApi>()->editWaterMark(
                    "u1", 0, TextScheme(), [done](std::string code, std::string message, std::string markId) {
                        done(Join({code, message, markId}));
                    });
            });
        case Req::kGetMark:
            return Call([](Done done) {
                std::make_shared<NetApi>()->getWaterMark(
                    "u1", [done](std::string code, std::string message, const std::vector<WaterMarkInfo>& marks) {
                        std::string list;
                        for (const WaterMarkInfo& m : marks) {
                            if (!list.empty()) list += ';';
                            // The flags are written as 0 or 1, so they read like the numbers
                            // beside them.
                            list += Join({m.id, std::to_string(m.markType), std::to_string(m.transparency), m.text,
                                          m.color, std::to_string(m.fontType), std::to_string(m.fontSize),
                                          std::to_string(m.isBold), m.imageUrl, std::to_string(m.isSelected)},
                                         ',');
                        }
                        done(Join({code, message, "[" + list + "]"}));
                    });
            });
    }
    // Only for a value outside the enumeration; its call count of 0 then fails the tests that
    // expect one call.
    return Outcome();
}

// Starts each test with an empty server and the settings for it. The platform address in NetIni is
// not set here, so a test that changes it has to put it back itself, as the unreachable-platform
// test does.
class NetApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(World().server.Reset());
        NetSettings& settings = NetSettings::Instance();
        // The consent check goes over TLS to the local server, whose certificate is accepted only
        // with the test CA.
        settings.SetCaFile(World().certs.ca.string());
        // Host and port without a scheme, unlike the back-URL base below.
        settings.SetConsentHost("127.0.0.1:" + std::to_string(World().server.HttpsPort()));
        settings.SetRequestTimeoutMs(10000);
        CUserInfo::Instance().SetBackUrlBase(World().server.HttpBase() + "back/launch");
    }
    void TearDown() override {
        NetSettings& settings = NetSettings::Instance();
        settings.SetCaFile(std::string());
        settings.SetConsentHost(std::string());
        // Needed because the reply test ends with its time-out round and leaves the limit at 300
        // ms.
        settings.SetRequestTimeoutMs(10000);
    }
};

// ---- what the platform sees ----

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields each request must send with the standard inputs above, in
// order; "*" stands for a value that changes per call.
Fields ExpectedFields(Req req) {
    const std::string v = "1.0.0";
    switch (req) {
        case Req::kBackUrl: return {{"userId", "u1"}, {"timeStamp", "1700000000"}};
        // The login puts its values in the query instead of the body;
        // LoginSendsDigestsInTheQueryAndAnEmptyBody checks them there.
        case Req::kLogin: return {};
        case Req::kCheckUrl: return {{"version", v}};
        case Req::kCheckProtocol: return {};
        case Req::kDirectory:
            // Salt and key can't be given as fixed texts.
            // SignaturesCoverTheValuesBeforeTheKeyAndTheSuffix works them out from the recorded
            // request.
            return {{"userId", "u1"}, {"params", "p&p=1"}, {"salt", "*"}, {"key", "*"}, {"pathId", "12"},
                    {"subDirLevel", "2"}, {"version", v}, {"appName", "kelvo"}};
        case Req::kSaveVideo:
            return {{"userId", "u1"}, {"params", "pp"}, {"videoTime", "95"}, {"salt", "*"}, {"key", "*"},
                    {"pathId", "12_5"}, {"yunPath", "yun/a b"}, {"title", kTitle}, {"version", v},
                    {"appName", "kelvo"}};
        // The one request expected to send brivo; the others that send an appName use kelvo.
        case Req::kTeacher: return {{"userId", "u1"}, {"version", v}, {"appName", "brivo"}};
        case Req::kSaveSettings:
            // settingInfo is JSON inside a form field, with the numbers written as texts: markDisH
            // -3 becomes "-3". The order of its members is fixed too, as the text is compared as a
            // whole.
            return {{"userId", "u1"},
                    {"soundModel", "2"},
                    {"needTip", "1"},
                    {"useHighlight", "0"},
                    {"lightColor", "4"},
                    {"lightTrans", "60"},
                    {"hotkeyStart", "Ctrl+Shift+A"},
                    {"hotkeyWhiteBoard", "Ctrl+E"},
                    {"hotkeyCamera", ""},
                    {"settingInfo",
                     "[{\"id\":\"7\",\"markPos\":\"rightTop\",\"markDisW\":\"12\",\"markDisH\":\"-3\","
                     "\"markWidth\":\"200\",\"markHeight\":\"80\"},{\"id\":\"9\",\"markPos\":\"leftBottom\","
                     "\"markDisW\":\"0\",\"markDisH\":\"0\",\"markWidth\":\"0\",\"markHeight\":\"0\"}]"},
                    {"version", v},
                    {"appName", "kelvo"}};
        case Req::kGetSettings:
        case Req::kGetMark: return {{"userId", "u1"}, {"version", v}, {"appName", "kelvo"}};
        case Req::kEditMark:
            // The scheme as JSON text, with the flags as "1" and an empty id, since TextScheme
            // sets none.
            return {{"userId", "u1"},
                    {"operateType", "0"},
                    {"markInfo",
                     "{\"id\":\"\",\"markType\":\"1\",\"transparency\":\"100\",\"text\":\"水印&=+\","
                     "\"color\":\"ff0000\",\"fontType\":\"2\",\"fontSize\":\"24\",\"isBold\":\"1\"}"},
                    {"version", v},
                    {"appName", "kelvo"}};
    }
    return {};
}

void ExpectFields(const Fields& got, const Fields& want, const char* name) {
    // Stops this helper before the loop can index past the shorter list. An ASSERT leaves only the
    // function it stands in, so the calling test goes on with the next request.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << name << " field " << i;
        if (want[i].second != "*") {
            EXPECT_EQ(got[i].second, want[i].second) << name << " field " << want[i].first;
        }
    }
}

TEST_F(NetApiTest, EveryRequestSendsItsFieldsInOrderWithValidSignatures) {
    for (Req req : kAllRequests) {
        // Leaves exactly one request to look at in each round. No script is added, because this
        // test looks at what is sent and not at the values that come back.
        ASSERT_TRUE(World().server.Reset());
        const Outcome outcome = Issue(req);
        EXPECT_EQ(outcome.calls, 1u) << Name(req);
        EXPECT_EQ(outcome.thread, World().curlThread) << Name(req);

        const auto requests = World().server.Requests();
        ASSERT_EQ(requests.size(), 1u) << Name(req);
        const nettest::Recorded& r = requests[0];
        EXPECT_EQ(r.method, "POST") << Name(req);
        EXPECT_EQ(r.path, PathOf(req)) << Name(req);
        // The consent check must come over TLS and the others must not.
        EXPECT_EQ(r.tls, req == Req::kCheckProtocol) << Name(req);
        // What the server itself found wrong with the request, each reported as a separate
        // failure.
        for (const std::string& problem : r.problems) ADD_FAILURE() << Name(req) << ": " << problem;
        ExpectFields(r.fields, ExpectedFields(req), Name(req));
        // The other requests carry their fields in the body, so anything in their query would be a
        // value in the wrong place.
        if (req != Req::kLogin) {
            EXPECT_TRUE(r.query.empty()) << Name(req);
        }
    }
}

TEST_F(NetApiTest, SignaturesCoverTheValuesBeforeTheKeyAndTheSuffix) {
    // Each call returns only after the worker thread has drained, so the two requests are recorded
    // in this order.
    Issue(Req::kDirectory);
    Issue(Req::kSaveVideo);
    const auto requests = World().server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& dir = requests[0];
    // The signed text is the values in front of the salt, the salt and the suffix, without names
    // or separators: "u1", "p&p=1", salt, suffix. The values enter as they are, not in their
    // encoded form, and the path id behind the key is not signed.
    EXPECT_EQ(dir.Field("key"), Lower(Md5HexUpper("u1p&p=1" + dir.Field("salt") + World().signSuffix)));
    EXPECT_EQ(dir.Field("salt").size(), 10u);
    const auto& video = requests[1];
    // The video time is sent in front of the salt and is therefore signed too, which gives
    // "u1pp95" before the salt.
    EXPECT_EQ(video.Field("key"), Lower(Md5HexUpper("u1pp95" + video.Field("salt") + World().signSuffix)));

    // Without a video time the request has nine fields and signs three values.
    ASSERT_TRUE(World().server.Reset());
    // The last text, the video time, is empty here. It is then dropped from both the fields and
    // the signature.
    Call([](Done done) {
        std::make_shared<NetApi>()->FetchSaveVideo("u1", "12_5", "y", "t", "pp", "",
                                                   [done](std::string, std::string) { done(""); });
    });
    const auto plain = World().server.Requests();
    ASSERT_EQ(plain.size(), 1u);
    // The first problem is read only when the check fails, which is when there is one; the
    // streamed part is not evaluated otherwise.
    EXPECT_TRUE(plain[0].problems.empty()) << plain[0].problems[0];
    // The ten fields listed in ExpectedFields less videoTime.
    EXPECT_EQ(plain[0].fields.size(), 9u);
    EXPECT_EQ(plain[0].Field("key"), Lower(Md5HexUpper("u1pp" + plain[0].Field("salt") + World().signSuffix)));
}

TEST_F(NetApiTest, LoginSendsDigestsInTheQueryAndAnEmptyBody) {
    Issue(Req::kLogin);
    const auto requests = World().server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_TRUE(r.body.empty());
    // The fields below are taken by position, so their number is checked first.
    ASSERT_EQ(r.queryFields.size(), 6u);
    const std::string passwordDigest = Lower(Md5HexUpper(kPassword));
    EXPECT_EQ(r.queryFields[0], (std::pair<std::string, std::string>("username", kAccount)));
    EXPECT_EQ(r.queryFields[1].second, passwordDigest);
    const std::string time = r.queryFields[2].second;
    EXPECT_EQ(time.size(), 10u);
    // Signs the plain account, the digest of the password and the time, joined without separators.
    // The account enters unencoded although it travels encoded.
    EXPECT_EQ(r.queryFields[3].second, Lower(Md5HexUpper(kAccount + passwordDigest + time)));
    // The password itself must not appear; the second field carries its digest.
    EXPECT_EQ(r.query.find(kPassword), std::string::npos);
    // Looks at the raw query, as the decoded fields can't show the encoding. The 28 characters are
    // "username=" (9), "teacher%26x%3D1" (15) and "&pas" (4), which stops before any digest.
    EXPECT_EQ(r.query.substr(0, 28), "username=teacher%26x%3D1&pas");
}

TEST_F(NetApiTest, UserTextTravelsEncodedOnTheWire) {
    // The raw bodies are compared in this test. Decoded fields would look right even for some
    // encodings other than the one expected here.
    Issue(Req::kSaveSettings);
    Issue(Req::kSaveVideo);
    const auto requests = World().server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The hot key's "+" goes out as %2B exactly once.
    EXPECT_NE(requests[0].body.find("&hotkeyStart=Ctrl%2BShift%2BA&hotkeyWhiteBoard=Ctrl%2BE&hotkeyCamera=&"),
              std::string::npos)
        << requests[0].body;
    // Traced through kTitle: "&" becomes %26, "=" %3D, "+" %2B and the space "+". The "%" of "%41"
    // becomes %25, giving %2541, so that the server doesn't decode it to an "A". The last
    // character goes out as its three UTF-8 bytes.
    EXPECT_NE(requests[1].body.find("&title=T%26key%3Dx%2B%2541+%E8%AF%AD&"), std::string::npos) << requests[1].body;

    // An image scheme carries only its picture address; an empty list is [].
    ASSERT_TRUE(World().server.Reset());
    // markType keeps its default, which markInfo below shows as "0", the image scheme.
    WaterMarkInfo image;
    image.id = "5";
    image.transparency = 30;
    image.imageUrl = "http://i/m.png";
    // The counterpart of TextScheme: here the text is set and must be missing from markInfo.
    image.text = "not sent";
    Call([image](Done done) {
        std::make_shared<NetApi>()->editWaterMark("u1", 2, image,
                                                  [done](std::string, std::string, std::string) { done(""); });
    });
    Call([](Done done) {
        std::make_shared<NetApi>()->saveUsrSettings("u1", 0, 0, 1, 3, 50, "Ctrl+B", "Ctrl+E", "Ctrl+N", {},
                                                    [done](std::string, std::string) { done(""); });
    });
    const auto more = World().server.Requests();
    ASSERT_EQ(more.size(), 2u);
    for (const auto& r : more) EXPECT_TRUE(r.problems.empty()) << r.problems[0];
    EXPECT_EQ(more[0].Field("operateType"), "2");
    // Of the members only id, markType, transparency and imageUrl are sent; the text, font and
    // colour members are left out rather than sent empty.
    EXPECT_EQ(more[0].Field("markInfo"),
              "{\"id\":\"5\",\"markType\":\"0\",\"transparency\":\"30\",\"imageUrl\":\"http://i/m.png\"}");
    EXPECT_EQ(more[1].Field("settingInfo"), "[]");
}

// ---- what the callbacks get ----

enum class Reply { kFull, kOtherCode, kEmptyObject, kWrongTypes, kNotJson, kNotObject, kStatus404, kTimeout };

// Complete replies with the success code, some of them with odd values on purpose. ScriptFor sends
// the same bodies with status 404 and after the time limit, to show that nothing of them reaches
// the callback then.
std::string FullBody(Req req) {
    switch (req) {
        case Req::kBackUrl:
        case Req::kSaveVideo:
        case Req::kSaveSettings: return R"({"code":"10000","message":"ok"})";
        case Req::kLogin:
            // The message must not reach the callback: for an accepted login Expected has an empty
            // one. userType comes as a text here, and LoginReadsUserTypeAsNumberOrText covers the
            // other forms.
            return R"({"code":"10000","message":"ignored","infos":{"userId":"u9","name":"张老师",)"
                   R"("icon":"http://i/1.png","waterMarkPath":"wm/9","userType":"1"}})";
        case Req::kCheckUrl: return R"({"code":"10000","message":"成功","appName":"brivo","displayName":"星帆"})";
        case Req::kCheckProtocol:
            return R"({"code":"10000","message":"好","data":{"privacyVersions":"4","userVersions":"5"}})";
        case Req::kDirectory:
            // The first path id has a blank and a tab around it, which must be trimmed before
            // level and parent are worked out. The second has four parts, a level for which no
            // parent is given.
            return R"({"code":"10000","message":"ok","haveGradeSubject":0,"infos":{"seccess":[)"
                   R"({"dirName":"语文","pathId":" 12_5\t","yunPath":"y/1","params":"p1","canUpload":1},)"
                   R"({"dirName":"d","pathId":"12_5_7_9","yunPath":"y/2","params":"p2","canUpload":0}]}})";
        case Req::kTeacher:
            return R"({"code":"10000","message":"ok","seccess":[{"grade":"高一","subject":"数学","name":"王"},)"
                   R"({"grade":"g2","subject":"s2","name":"n2"}]})";
        case Req::kGetSettings:
            // Numbers in settingInfo come as texts and are read from the front: "12px" gives 12, "
            // -3" gives -3, "x" gives 0, and "99999999999", too large for an int, gives 0. The id
            // is a number once and a text once, and both must arrive.
            return R"({"code":"10000","message":"ok","soundModel":2,"needTip":1,"useHighlight":0,"lightColor":5,)"
                   R"("lightTrans":70,"hotkeyStart":"Ctrl+Q","hotkeyWhiteBoard":"Alt+W","hotkeyCamera":"",)"
                   R"("settingInfo":[{"id":7,"markPos":"rightTop","markDisW":"12px","markDisH":" -3",)"
                   R"("markWidth":"200","markHeight":"x"},{"id":"9","markPos":"leftBottom",)"
                   R"("markDisW":"99999999999","markDisH":"0","markWidth":"1","markHeight":"2"}]})";
        // The id is a number here and must reach the callback as the text "12".
        case Req::kEditMark: return R"({"code":"10000","message":"ok","markId":12})";
        case Req::kGetMark:
            // Three shapes of an entry: a text scheme with a stray imageUrl, an image scheme with
            // a stray text and its id under markId, and one with hardly anything. The stray values
            // "no" must not be delivered.
            return R"({"code":"10000","message":"ok","seccess":[{"id":3,"markType":1,"transparency":100,)"
                   R"("text":"水印","color":"ff0000","fontType":2,"fontSize":24,"isBold":1,"imageUrl":"no"},)"
                   R"({"markId":7,"markType":0,"transparency":50,"imageUrl":"http://i/m.png","text":"no"},)"
                   R"({"markType":0}]})";
    }
    return "";
}

// Refused replies that carry data all the same. Expected shows which requests still pass it on
// (checkUrl, checkProtocol and FetchDirectory) and which drop it (login, teachers, settings and
// both water-mark requests).
std::string OtherCodeBody(Req req) {
    switch (req) {
        case Req::kLogin: return R"({"code":"20103","message":"密码错误，请重新输入","infos":{"userId":"u9"}})";
        case Req::kCheckUrl: return R"({"code":"30001","message":"no","appName":"x"})";
        case Req::kCheckProtocol: return R"({"code":"2","message":"m","data":{"userVersions":"6"}})";
        case Req::kDirectory:
            return R"({"code":"40001","message":"no","haveGradeSubject":1,"infos":{"seccess":[{"pathId":"3","dirName":"x"}]}})";
        case Req::kTeacher: return R"({"code":"50001","message":"none","seccess":[{"grade":"x"}]})";
        case Req::kGetSettings: return R"({"code":"60001","message":"no","soundModel":2,"lightTrans":9})";
        case Req::kEditMark: return R"({"code":"70001","message":"no","markId":3})";
        case Req::kGetMark: return R"({"code":"80001","message":"no","seccess":[{"id":1}]})";
        // For the three requests whose callbacks get no more than code and message.
        default: return R"({"code":"90001","message":"no"})";
    }
}

// Valid JSON objects with members of the wrong type. Such a member must count as missing, or give
// the value Expected names, and must not disturb those beside it.
std::string WrongTypesBody(Req req) {
    switch (req) {
        case Req::kLogin:
            return R"({"code":"10000","infos":{"userId":5,"name":null,"icon":{},"userType":true,"waterMarkPath":["a"]}})";
        case Req::kCheckUrl: return R"({"code":1,"message":{},"appName":2,"displayName":[]})";
        case Req::kCheckProtocol: return R"({"code":10000,"data":{"privacyVersions":4,"userVersions":null}})";
        case Req::kDirectory:
            // The text between the two objects must be skipped, so two directories are expected
            // from three elements.
            return R"({"code":"10000","haveGradeSubject":"1","infos":{"seccess":[)"
                   R"({"dirName":5,"pathId":7,"canUpload":"1"},"no object",{"pathId":"8_1"}]}})";
        case Req::kTeacher: return R"({"code":"10000","seccess":{"grade":"x"}})";
        case Req::kGetSettings:
            // 7.5 is no whole number, so lightTrans stays at 50. markDisW is read from a text, so
            // the number 12 gives 0 here, while "12px" in FullBody gives 12.
            return R"({"code":"10000","soundModel":"2","useHighlight":"0","lightTrans":7.5,"hotkeyStart":5,)"
                   R"("settingInfo":[{"id":true,"markDisW":12},3]})";
        case Req::kEditMark: return R"({"code":"10000","markId":[1]})";
        case Req::kGetMark:
            // Expected has an empty id for this entry: the text "3" is not taken, and markId does
            // not step in although it is a number.
            return R"({"code":"10000","seccess":[{"id":"3","markId":4,"markType":"1","transparency":"9"}]})";
        // The code is a number instead of a text, so even the code stays empty.
        default: return R"({"code":10000,"message":["x"]})";
    }
}

// The callback's values when the reply gave nothing: code at its default
// (empty or "00"), the message, everything else at its starting value.
std::string Failed(Req req, const std::string& message) {
    // The values the settings callback gets when the reply has none: five numbers, three hot keys
    // and an empty list, in the form Issue gives them.
    const std::string settingDefaults = "0,0,1,3,50|Ctrl+B,Ctrl+E,Ctrl+N|[]";
    switch (req) {
        case Req::kBackUrl:
        case Req::kSaveVideo:
        case Req::kSaveSettings: return "|" + message;
        // Eight values: empty code, the message, empty name, user id and icon, 0 for the length of
        // the wide string, an empty path and -1 for a user type that was not given.
        case Req::kLogin: return "|" + message + "||||0||-1";
        case Req::kCheckUrl:
        case Req::kCheckProtocol: return "|" + message + "||";
        // The 1 is haveGradeSubject before any reply has been read. A reply that is read but lacks
        // the number gives 0 instead, as Expected shows for {}.
        case Req::kDirectory: return "|" + message + "|1|[]";
        case Req::kTeacher:
        // These two start with the code "00". A JSON object without a usable code replaces it with
        // an empty one, so "00" tells that no object was read at all.
        case Req::kGetMark: return "00|" + message + "|[]";
        case Req::kGetSettings: return "|" + message + "|" + settingDefaults;
        case Req::kEditMark: return "|" + message + "|";
    }
    return "";
}

// The text Issue must produce for one request and one kind of reply. Four kinds end the same way
// for each request and are settled first; the other four depend on which members a request reads
// and how.
std::string Expected(Req req, Reply reply) {
    const std::string settingDefaults = "0,0,1,3,50|Ctrl+B,Ctrl+E,Ctrl+N|[]";
    switch (reply) {
        case Reply::kNotJson:
        // The message stays empty, so the callback can't tell this from a reply without a message.
        case Reply::kNotObject: return Failed(req, "");
        // The status itself is the message, and the complete body sent with it is ignored.
        case Reply::kStatus404: return Failed(req, "404");
        case Reply::kTimeout: return Failed(req, net::kTimeoutErrorText);
        default: break;
    }
    switch (req) {
        case Req::kBackUrl:
        case Req::kSaveVideo:
        case Req::kSaveSettings:
            // The last "|" covers both {} and the wrong types, as neither gives a usable code or
            // message.
            return reply == Reply::kFull ? "10000|ok" : reply == Reply::kOtherCode ? "90001|no" : "|";
        case Req::kLogin:
            switch (reply) {
                // No message despite the one in the reply, and the name stays in UTF-8.
                case Reply::kFull: return "10000||张老师|u9|http://i/1.png|0|wm/9|1";
                case Reply::kOtherCode: return "20103|密码错误，请重新输入||||0||-1";
                case Reply::kWrongTypes: return "10000|||||0||-1";
                default: return "|||||0||-1";
            }
        case Req::kCheckUrl:
            switch (reply) {
                case Reply::kFull: return "10000|" + G("成功") + "|brivo|" + G("星帆");
                case Reply::kOtherCode: return "30001|no|x|";
                default: return "|||";
            }
        case Req::kCheckProtocol:
            switch (reply) {
                case Reply::kFull: return "10000|" + G("好") + "|4|5";
                case Reply::kOtherCode: return "2|m||6";
                default: return "|||";
            }
        case Req::kDirectory:
            switch (reply) {
                // The order is id, parent, name, level, upload flag, params and yun path. "
                // 12_5\t" becomes 12_5 with parent 12 and level 2; 12_5_7_9 gets level 4 and an
                // empty parent.
                case Reply::kFull: return "10000|ok|0|[12_5,12," + G("语文") + ",2,1,p1,y/1;12_5_7_9,,d,4,0,p2,y/2]";
                case Reply::kOtherCode: return "40001|no|1|[3,,x,1,0,,]";
                // The path id 7 is no text, so it counts as empty, which still gives level 1; the
                // upload flag "1" is no number and gives 0. "8_1" gives parent 8 and level 2.
                case Reply::kWrongTypes: return "10000||0|[,,,1,0,,;8_1,8,,2,0,,]";
                default: return "||0|[]";
            }
        case Req::kTeacher:
            switch (reply) {
                case Reply::kFull: return "10000|ok|[" + G("高一") + "," + G("数学") + "," + G("王") + ";g2,s2,n2]";
                case Reply::kOtherCode: return "50001|none|[]";
                case Reply::kWrongTypes: return "10000||[]";
                default: return "||[]";
            }
        case Req::kGetSettings:
            switch (reply) {
                case Reply::kFull:
                    // The last 0 of each entry is needFit, which the reply does not contain. The 0
                    // in front of it in the first entry comes from "x", the first 0 of the second
                    // from the number that is too large.
                    return "10000|ok|2,1,0,5,70|Ctrl+Q,Alt+W,|[7,rightTop,12,-3,200,0,0;9,leftBottom,0,0,1,2,0]";
                case Reply::kOtherCode: return "60001|no|" + settingDefaults;
                case Reply::kWrongTypes: return "10000||0,0,1,3,50|Ctrl+B,Ctrl+E,Ctrl+N|[,,0,0,0,0,0]";
                default: return "||" + settingDefaults;
            }
        case Req::kEditMark:
            switch (reply) {
                case Reply::kFull: return "10000|ok|12";
                case Reply::kOtherCode: return "70001|no|";
                case Reply::kWrongTypes: return "10000||";
                default: return "||";
            }
        case Req::kGetMark:
            switch (reply) {
                case Reply::kFull:
                    // The second scheme gets the id 7 from markId. The third has neither id nor
                    // markId, yet it is delivered with an empty id and not dropped.
                    return "10000|ok|[3,1,100," + G("水印") +
                           ",ff0000,2,24,1,,0;7,0,50,,,0,0,0,http://i/m.png,0;,0,0,,,0,0,0,,0]";
                case Reply::kOtherCode: return "80001|no|[]";
                case Reply::kWrongTypes: return "10000||[,0,0,,,0,0,0,,0]";
                default: return "||[]";
            }
    }
    return "";
}

// Turns a kind of reply into what the server has to send on the path of the request.
Script ScriptFor(Req req, Reply reply) {
    Script script;
    script.path = PathOf(req);
    switch (reply) {
        case Reply::kFull: script.body = FullBody(req); break;
        case Reply::kOtherCode: script.body = OtherCodeBody(req); break;
        case Reply::kEmptyObject: script.body = "{}"; break;
        case Reply::kWrongTypes: script.body = WrongTypesBody(req); break;
        case Reply::kNotJson:
            script.body = "<html><body>busy</body></html>";
            script.contentType = "text/html";
            break;
        // Well-formed JSON, but an array. It has to be refused before a member is looked up in it.
        case Reply::kNotObject: script.body = R"(["code","10000"])"; break;
        case Reply::kStatus404:
            script.status = 404;
            script.body = FullBody(req);
            break;
        case Reply::kTimeout:
            // Must stay well above the 300 ms limit the test sets for this kind, or the reply
            // would arrive in time.
            script.delayMs = 1500;
            script.body = FullBody(req);
            break;
    }
    return script;
}

TEST_F(NetApiTest, CallbacksGetThePartsDefaultsForEveryKindOfReply) {
    struct Kind {
        Reply reply;
        const char* name;
    };
    const Kind kinds[] = {{Reply::kFull, "full"},          {Reply::kOtherCode, "other code"},
                          {Reply::kEmptyObject, "{}"},     {Reply::kWrongTypes, "wrong types"},
                          {Reply::kNotJson, "not JSON"},   {Reply::kNotObject, "JSON array"},
                          {Reply::kStatus404, "status 404"}, {Reply::kTimeout, "time-out"}};
    for (const Kind& kind : kinds) {
        // Only the time-out round gets the short limit. With it in the other rounds, a slow
        // machine could turn a good reply into a time-out.
        NetSettings::Instance().SetRequestTimeoutMs(kind.reply == Reply::kTimeout ? 300 : 10000);
        for (Req req : kAllRequests) {
            ASSERT_TRUE(World().server.Reset());
            // Added after the reset, since a round must see no script but its own.
            ASSERT_TRUE(World().server.Add(ScriptFor(req, kind.reply)));
            const Outcome outcome = Issue(req);
            // backUrlApi is the one request whose callback may stay away. Failed still has a text
            // for it in these two kinds, but it is not compared.
            const bool silent = req == Req::kBackUrl && (kind.reply == Reply::kNotJson || kind.reply == Reply::kNotObject);
            if (silent) {
                // A back-URL reply that is no JSON (a web page) ends the request.
                EXPECT_EQ(outcome.calls, 0u) << Name(req) << " / " << kind.name;
                continue;
            }
            ASSERT_EQ(outcome.calls, 1u) << Name(req) << " / " << kind.name;
            EXPECT_EQ(outcome.thread, World().curlThread) << Name(req) << " / " << kind.name;
            // One comparison covers each argument of the callback, including those that must keep
            // their defaults.
            EXPECT_EQ(outcome.text, Expected(req, kind.reply)) << Name(req) << " / " << kind.name;
        }
    }
}

TEST_F(NetApiTest, LoginReadsUserTypeAsNumberOrText) {
    struct Case {
        const char* infos;
        const char* userType;
    };
    // A text is read from the front, so " -2x" gives -2 and "x" gives 0. A missing value and a
    // fraction leave the starting value -1, so 0 and -1 mean different things.
    const Case cases[] = {{R"({"userType":1})", "1"},  {R"({"userType":"1"})", "1"},
                          {R"({"userType":" -2x"})", "-2"}, {R"({"userType":"x"})", "0"},
                          {R"({})", "-1"},             {R"({"userType":1.5})", "-1"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(World().server.Reset());
        Script script;
        script.path = PathOf(Req::kLogin);
        script.body = std::string(R"({"code":"10000","infos":)") + c.infos + "}";
        ASSERT_TRUE(World().server.Add(script));
        const Outcome outcome = Issue(Req::kLogin);
        ASSERT_EQ(outcome.calls, 1u);
        // Only the code and the user type are filled, as infos has no other members.
        EXPECT_EQ(outcome.text, std::string("10000|||||0||") + c.userType) << c.infos;
    }
}

TEST_F(NetApiTest, UnreachablePlatformReportsTheConnectFailure) {
    const nettest::HeldPort refusing;
    ASSERT_NE(refusing.port(), 0);
    NetIni::Instance().SetInfo("http://127.0.0.1:" + std::to_string(refusing.port()) + "/", "kelvo", "Test");
    const Outcome outcome = Issue(Req::kTeacher);
    // Put back before the first ASSERT, which would leave the test at once and let later ones run
    // against the refusing port.
    NetIni::Instance().SetInfo(World().server.HttpBase(), "kelvo", "Test");
    ASSERT_EQ(outcome.calls, 1u);
    // The code is still "00", since no reply was read.
    EXPECT_EQ(outcome.text, Failed(Req::kTeacher, net::kConnectErrorText));
}

TEST_F(NetApiTest, ConsentCheckFailsWithoutTheTestCa) {
    // Without the test CA the server's certificate can't be verified, so the TLS handshake must
    // fail although the server is running.
    NetSettings::Instance().SetCaFile(std::string());
    const Outcome outcome = Issue(Req::kCheckProtocol);
    ASSERT_EQ(outcome.calls, 1u);
    EXPECT_EQ(outcome.text, Failed(Req::kCheckProtocol, net::TransportErrorText(CURLE_PEER_FAILED_VERIFICATION)));
    // The failure has to come before the request is sent, so the server must have recorded
    // nothing.
    EXPECT_TRUE(World().server.Requests().empty());
}

// ---- hand-over to the GUI thread ----

class Window : public nbase::SupportWeakCallback {};

TEST_F(NetApiTest, RepliesReachTheGuiThreadThroughWeakCallbacks) {
    const std::thread::id gui = std::this_thread::get_id();
    auto window = std::make_unique<Window>();
    auto closed = std::make_unique<Window>();
    // Counted in tasks handed from the worker thread to the GUI thread, and atomic so that they
    // can be read here at any time.
    std::atomic<int> shown{0};
    std::atomic<int> stale{0};
    std::thread::id shownOn;
    std::thread::id replyOn;
    // The callback refers to locals of this test, which works because the drain below waits until
    // it has run. No script is set: the checks inside expect the server's own reply to have code
    // 10000 and no teachers.
    std::make_shared<NetApi>()->getTeacherMsg(
        "u1", [&](std::string code, std::string, const std::vector<TeacherInfo>& teachers) {
            replyOn = std::this_thread::get_id();
            const size_t count = teachers.size();
            // code and count are copied into the task. The callback has returned by the time the
            // GUI thread runs it, and its parameters are gone.
            EXPECT_TRUE(PostWeakToGuiThread(*window, [&, code, count] {
                shownOn = std::this_thread::get_id();
                EXPECT_EQ(code, "10000");
                EXPECT_EQ(count, 0u);
                ++shown;
            }));
            // Posting must succeed, as this window still exists now. What is tested is that the
            // task is dropped when its turn comes.
            EXPECT_TRUE(PostWeakToGuiThread(*closed, [&] { ++stale; }));
        });
    // Both tasks are posted once this returns, so the reset below falls between posting and
    // running.
    nettest::DrainCurlThread();
    // The second window goes away before the GUI thread gets to its reply.
    closed.reset();
    testsupport::WaitFor([&] { return shown != 0; }, 10000);
    // The task for the closed window was posted after the other one, so waiting for the first
    // doesn't show that the second has had its turn. This gives it the chance to run before stale
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(replyOn, World().curlThread);
    EXPECT_EQ(shown, 1);
    // The reply came in on the worker thread, but the window's task must run on the thread of the
    // test.
    EXPECT_EQ(shownOn, gui);
    EXPECT_EQ(stale, 0);
}

// ---- helpers ----

TEST(NetApiHelpers, SplitPathIdTrimsAndFindsLevelAndParent) {
    struct Case {
        const char* id;
        const char* trimmed;
        int level;
        const char* parent;
    };
    // The level is the number of parts between underscores, and 1 even for an empty id. The parent
    // is the id without its last part, with one exception: at level 4 it is empty, though levels 3
    // and 5 have one.
    const Case cases[] = {{"12", "12", 1, ""},           {" 12_5\t", "12_5", 2, "12"},
                          {"12_5_7", "12_5_7", 3, "12_5"}, {"12_5_7_9", "12_5_7_9", 4, ""},
                          {"12_5_7_9_3", "12_5_7_9_3", 5, "12_5_7_9"}, {"  ", "", 1, ""}};
    for (const Case& c : cases) {
        std::string id = c.id;
        // Starts with a value no case expects, so a function that leaves the parent untouched
        // would fail. The level starts at 0 for the same reason.
        std::string parent = "x";
        int level = 0;
        NetApi::SplitPathId(id, parent, level);
        EXPECT_EQ(id, c.trimmed);
        EXPECT_EQ(level, c.level) << c.id;
        EXPECT_EQ(parent, c.parent) << c.id;
    }
}

TEST(NetApiHelpers, ReplaceAllNeverSearchesReplacedText) {
    std::string text = "Ctrl+Shift++";
    // Three plus signs, two of them side by side, each replaced once.
    EXPECT_EQ(NetApi::ReplaceAll(text, "+", "%2B"), "Ctrl%2BShift%2B%2B");
    std::string grow = "aa";
    // The replacement contains the searched text. Each of the two letters is doubled once, which
    // gives four; searching the inserted text again would not come to an end.
    EXPECT_EQ(NetApi::ReplaceAll(grow, "a", "aa"), "aaaa");
}

TEST(NetApiHelpers, SignatureDependsOnValueOrder) {
    // A short suffix makes the signed text easy to follow. The setting is shared by the process,
    // so it is put back at the end.
    NetSettings::Instance().SetSignSuffix("abcd");
    const std::string sign = NetApi::MakeSign({{"userId", "1"}, {"params", "2"}});
    // The values 1 and 2 followed by the suffix, without the field names.
    EXPECT_EQ(sign, Lower(Md5HexUpper("12abcd")));
    // The same pairs the other way round sign "21abcd", so callers have to pass them in the order
    // the platform expects.
    EXPECT_NE(NetApi::MakeSign({{"params", "2"}, {"userId", "1"}}), sign);
    // Other names with the same values give the same signature: the names do not enter it.
    EXPECT_EQ(NetApi::MakeSign({{"other", "1"}, {"names", "2"}}), sign);
    NetSettings::Instance().SetSignSuffix(World().signSuffix);
}

TEST(NetApiHelpers, TimeStampAndCodePage) {
    const std::string stamp = NetApi::GetTimeStamp();
    EXPECT_EQ(stamp.size(), 10u);
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // The two clock readings are taken one after the other and cut to whole seconds, so they may
    // differ a little without either being wrong.
    EXPECT_LE(std::llabs(std::stoll(stamp) - now), 2);
    EXPECT_EQ(NetApi::UnicodeToAnsi(L"水印"), G("水印"));
    EXPECT_EQ(NetApi::AnsiToUnicode(G("水印")), L"水印");
    // The Thai letter U+0E01 has no GBK code and becomes a question mark, while the letters around
    // it stay. The escape takes exactly four hex digits, so the "b" is a letter of its own.
    EXPECT_EQ(NetApi::UnicodeToAnsi(L"a\u0e01b"), "a?b");
}

}  // namespace
