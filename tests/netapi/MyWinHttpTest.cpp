// The synchronous client against the local platform: URL splitting, form and
// multipart posts, downloads, time-outs, TLS, and the two synchronous
// requests of NetApi built on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "app/core/IniStores.h"
#include "app/core/UserInfo.h"
#include "app/portal/MyWinHttp.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetSettings.h"
#include "platform/text/GbkCodec.h"
#include "tests/netapi/PlatformServer.h"
#include "tests/support/TraceLines.h"

namespace {

using nettest::Script;
using nettest::World;
namespace fs = std::filesystem;

// Checks both ends of an exchange: what CMyWinHttp or NetApi hands to its caller, and what the
// World server recorded in Requests(). Direct tests go through the fixture's Open(), which cracks
// the URL before it opens the connection and yields the object path and https flag that the later
// post or download needs. SetUp resets the server and the time-outs, and TearDown clears the CA
// file and consent host, because NetSettings is shared by the whole process. Outputs are often
// seeded with "keep" or "unknow", so that an untouched output can be told from an emptied one.
std::string RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

// The temporary stream closes at the end of its statement, so the file is complete when the path
// is returned.
fs::path WriteTemp(const std::string& name, const std::string& bytes) {
    const fs::path path = nettest::TestRoot() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CrackUrlEx, SplitsUrlsLikeTheUrlCracker) {
    struct Case {
        std::string url;
        // The flag is both input and output: http clears it and https sets it, while other schemes
        // such as ftp leave it as it was. That is why the same ftp URL appears with both values.
        bool httpsBefore;
        bool ok;
        const char* host;
        int port;
        const char* path;
        const char* extra;
        bool httpsAfter;
    };
    // Without a port in the URL, http gives 80, https 443, ftp 21 and an unknown scheme 0, yet an
    // explicit port 0 is refused. Credentials are dropped and the host keeps its case. The extra
    // part starts at the first ? or #, so "?x=a b#f?y" stays whole. Nothing is decoded or tidied:
    // "/a/../b" and "%zz" come back as written.
    const Case cases[] = {
        {"https://example.org:8443/a/b.htm?x=1&y=2", false, true, "example.org", 8443, "/a/b.htm", "?x=1&y=2", true},
        {"http://example.org/p", true, true, "example.org", 80, "/p", "", false},
        {"https://example.org", false, true, "example.org", 443, "", "", true},
        {"HTTPS://user:pw@Example.org/x", false, true, "Example.org", 443, "/x", "", true},
        {"ftp://files.example.org/f.txt", true, true, "files.example.org", 21, "/f.txt", "", true},
        {"ftp://files.example.org/f.txt", false, true, "files.example.org", 21, "/f.txt", "", false},
        {"http://[::1]:81/v6", false, true, "[::1]", 81, "/v6", "", false},
        {"http://[fe80::1%25eth0]/v6", false, true, "[fe80::1%25eth0]", 80, "/v6", "", false},
        {"http://example.org/", false, true, "example.org", 80, "/", "", false},
        {"http://example.org:8080?q=1", false, true, "example.org", 8080, "", "?q=1", false},
        {"http://example.org/p?", false, true, "example.org", 80, "/p", "?", false},
        {"http://example.org/a b/%zz?x=a b#f?y", false, true, "example.org", 80, "/a b/%zz", "?x=a b#f?y", false},
        {"http://example.org/a/../b#f", false, true, "example.org", 80, "/a/../b", "#f", false},
        {"svn+ssh://example.org/r", true, true, "example.org", 0, "/r", "", true},
        {"example.org/x", false, false, "", 0, "", "", false},
        {"http:/example.org/x", false, false, "", 0, "", "", false},
        {"http://example.org:0/", false, false, "", 0, "", "", false},
        {"http://[::1/x", false, false, "", 0, "", "", false},
        {"not a url", false, false, "", 0, "", "", false},
        {"http://example.org:99999/", false, false, "", 0, "", "", false},
        {"http:///nohost", false, false, "", 0, "", "", false},
        {"http://" + std::string(257, 'h') + "/", false, false, "", 0, "", "", false},
        {"http://example.org/" + std::string(2049, 'p'), false, false, "", 0, "", "", false},
    };
    for (const Case& c : cases) {
        CMyWinHttp http;
        std::string host = "keep", path = "keep", extra = "keep";
        int port = -1;
        bool https = c.httpsBefore;
        // The URL is cut to 60 characters in the message because one case is over 2000 long.
        ASSERT_EQ(http.CrackUrlEx(c.url, host, port, path, extra, https), c.ok) << c.url.substr(0, 60);
        if (!c.ok) {
            // A refused URL must leave the caller's host alone.
            EXPECT_EQ(host, "keep");
            continue;
        }
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
        EXPECT_EQ(extra, c.extra) << c.url;
        EXPECT_EQ(https, c.httpsAfter) << c.url;
    }
}

// The three pieces make up one body: the fields with the head of the file part, the file's bytes,
// then the end data. Inside the body each boundary line has two more leading dashes than the
// header names, and the last one also ends in two.
TEST(Multipart, PiecesFollowTheTemplates) {
    CMyWinHttp http;
    const std::string boundary = "---------------------------7d8bb080c3a";
    EXPECT_EQ(http.MakeMultipartHeader(), "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n");
    EXPECT_EQ(http.MakePostFileEndData(), "\r\n--" + boundary + "--\r\n");
    // The fields come out sorted by name, so path precedes type although type is given first. The
    // text ends in a blank line, so the file's bytes must follow at once; the line break after
    // them belongs to the end data.
    EXPECT_EQ(http.MakePreFileData({{"type", "total"}, {"path", "p"}}),
              "--" + boundary + "\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\np\r\n" + "--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\ntotal\r\n" + "--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"source\"; filename=\"unused\"\r\n"
                  "Content-Type: image/pjpeg\r\nContent-Transfer-Encoding: binary\r\n\r\n");
}

class MyWinHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(World().server.Reset());
        NetSettings& settings = NetSettings::Instance();
        // The local server's certificate is accepted only with this CA, so the HTTPS tests depend
        // on it.
        settings.SetCaFile(World().certs.ca.string());
        settings.SetConnectTimeoutMs(5000);
        settings.SetReceiveTimeoutMs(5000);
        settings.SetSendTimeoutMs(30000);
    }
    void TearDown() override {
        NetSettings& settings = NetSettings::Instance();
        settings.SetCaFile(std::string());
        // Some tests lower this to 300 or 500 ms; left that low, it could fail slower exchanges in
        // later tests.
        settings.SetReceiveTimeoutMs(5000);
        settings.SetConsentHost(std::string());
    }

    // Cracks and opens the connection as every caller does.
    bool Open(CMyWinHttp& http, const std::string& url, std::string* object, bool* https) {
        std::string host, path, extra;
        int port = 0;
        *https = false;
        if (!http.CrackUrlEx(url, host, port, path, extra, *https)) return false;
        *object = path + extra;
        // The name given here is what the server sees as User-Agent. Success does not mean that
        // anyone answered: with a port that refuses connections this still returns true, and the
        // post fails.
        return http.OpenPostConn(host, port, "vexa_rec");
    }

    int HttpPort() { return World().server.HttpPort(); }
    // The base already ends in a slash, so paths are given without one: "w/post?q=1" becomes the
    // object "/w/post?q=1".
    std::string Http(const std::string& path) { return World().server.HttpBase() + path; }
};

TEST_F(MyWinHttpTest, PostSendsTheFormAndReturnsTheReply) {
    Script script;
    script.path = "/w/post";
    script.body = "reply text";
    ASSERT_TRUE(World().server.Add(script));
    CMyWinHttp http;
    std::string object;
    // Open overwrites this, so the plain http post does not depend on the starting value.
    bool https = true;
    ASSERT_TRUE(Open(http, Http("w/post?q=1"), &object, &https));
    EXPECT_EQ(object, "/w/post?q=1");
    std::string reply;
    ASSERT_TRUE(http.Post(object, "a=1&b=2", reply, https));
    EXPECT_EQ(reply, "reply text");
    EXPECT_EQ(http.QueryStatusCode(), 200u);

    const auto requests = World().server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].query, "q=1");
    EXPECT_EQ(requests[0].body, "a=1&b=2");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].Header("User-Agent"), "vexa_rec");
    // With an Expect header, the client could hold the body back until the server sends 100
    // Continue.
    EXPECT_EQ(requests[0].Header("Expect"), "");
}

TEST_F(MyWinHttpTest, PostReadsRepliesOfEveryShape) {
    std::string bigText = RandomBytes(5000, 1);
    // Turns the random bytes into letters, since a zero byte would end the reply text early. The
    // cast to unsigned matters: a negative char would give a negative remainder and a character
    // outside a to z.
    for (char& c : bigText) c = static_cast<char>('a' + (static_cast<unsigned char>(c) % 26));
    struct Case {
        const char* name;
        Script script;
        bool ok;
        std::string reply;  // "keep": untouched
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, int status, const std::string& body, bool chunked, bool ok,
                   const std::string& reply) {
        Script s;
        s.path = "/w/shape";
        s.status = status;
        s.body = body;
        // Set for all shapes, since one of the bodies has a zero byte in it.
        s.bodyIsBinary = true;
        s.chunked = chunked;
        cases.push_back({name, s, ok, reply});
    };
    add("chunked, no length", 200, bigText, true, true, bigText);
    add("206", 206, "part", false, true, "part");
    // The length 5 is needed, because a string built from the bare literal would stop at the zero
    // byte and never send "cd".
    add("zero byte ends the text", 200, std::string("ab\0cd", 5), false, true, "ab");
    add("empty", 200, "", false, true, "");
    // Of these statuses only 200 and 206 count as success. An empty 200 sets the reply to an empty
    // string, while 204, 302 and 500 fail and leave it untouched.
    add("204", 204, "", false, false, "keep");
    add("302", 302, "moved", false, false, "keep");
    add("500", 500, "oops", false, false, "keep");
    for (const Case& c : cases) {
        // Every case uses the same path, so the reset keeps an earlier script from answering and
        // brings the request count back to 0.
        ASSERT_TRUE(World().server.Reset());
        ASSERT_TRUE(World().server.Add(c.script));
        CMyWinHttp http;
        std::string object;
        bool https = false;
        ASSERT_TRUE(Open(http, Http("w/shape"), &object, &https));
        std::string reply = "keep";
        EXPECT_EQ(http.Post(object, std::string(), reply, https), c.ok) << c.name;
        EXPECT_EQ(reply, c.reply) << c.name;
        ASSERT_EQ(World().server.Requests().size(), 1u);
        // An empty form must still announce its length; a server may otherwise refuse the post or
        // wait for a body.
        EXPECT_EQ(World().server.Requests()[0].Header("Content-Length"), "0") << c.name;
    }
}

TEST_F(MyWinHttpTest, WaitsAreBounded) {
    // The server waits 2500 ms, so a post that ends in under 2000 ms gave up by itself and did not
    // fail on the late reply.
    NetSettings::Instance().SetReceiveTimeoutMs(300);
    Script slow;
    slow.path = "/w/slow";
    slow.delayMs = 2500;
    slow.body = "late";
    ASSERT_TRUE(World().server.Add(slow));
    CMyWinHttp http;
    std::string object;
    bool https = false;
    ASSERT_TRUE(Open(http, Http("w/slow"), &object, &https));
    std::string reply = "keep";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(http.Post(object, "a=1", reply, https));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(reply, "keep");

    // A body announced longer than it is: the read fails once the peer stops.
    Script cut;
    cut.path = "/w/cut";
    cut.body = "short";
    // The length announced is 100 bytes more than the 5 that are sent.
    cut.extraLength = 100;
    ASSERT_TRUE(World().server.Add(cut));
    CMyWinHttp second;
    ASSERT_TRUE(Open(second, Http("w/cut"), &object, &https));
    EXPECT_FALSE(second.Post(object, "a=1", reply, https));

    // Nothing listens.
    CMyWinHttp refused;
    // Kept in scope until the post below is over, so that the port is held for as long as it is
    // used.
    const nettest::HeldPort refusing;
    ASSERT_NE(refusing.port(), 0);
    ASSERT_TRUE(Open(refused, "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x", &object, &https));
    EXPECT_FALSE(refused.Post(object, "a=1", reply, https));
}

TEST_F(MyWinHttpTest, HttpsIsVerified) {
    Script script;
    script.path = "/w/tls";
    script.body = "secure";
    script.repeat = -1;
    ASSERT_TRUE(World().server.Add(script));
    // A new client for each call means no connection made under an earlier CA setting can be used
    // again.
    auto post = [&](const std::string& url) {
        CMyWinHttp http;
        std::string object;
        bool https = false;
        std::string reply;
        EXPECT_TRUE(Open(http, url, &object, &https));
        EXPECT_TRUE(https);
        // True only when the post worked and the body is the scripted one, so an empty or foreign
        // reply does not count.
        return http.Post(object, "a=1", reply, https) && reply == "secure";
    };
    const std::string good = World().server.HttpsBase() + "w/tls";
    const std::string wrong = "https://127.0.0.1:" + std::to_string(World().server.WrongPort()) + "/w/tls";
    // The same URL fails without the CA file and works with it, which shows that the certificate
    // is checked. The wrong port then fails although the CA is loaded, so the issuer alone is not
    // enough.
    NetSettings::Instance().SetCaFile(std::string());
    EXPECT_FALSE(post(good));
    NetSettings::Instance().SetCaFile(World().certs.ca.string());
    EXPECT_TRUE(post(good));
    EXPECT_FALSE(post(wrong));
}

TEST_F(MyWinHttpTest, PostWithFileStreamsFieldsInNameOrderAndTheFile) {
    // More than two 64 KiB pieces.
    const std::string bytes = RandomBytes(150000, 2);
    // 150,000 bytes are two pieces of 65,536 and a rest of 18,928, so full pieces and a short last
    // one are both sent.
    const fs::path path = WriteTemp("upload.bin", bytes);
    Script script;
    script.path = "/upload/recordToolUpload.htm";
    script.body = "{\"code\":\"10000\"}";
    ASSERT_TRUE(World().server.Add(script));

    CMyWinHttp http;
    std::string object;
    bool https = false;
    ASSERT_TRUE(Open(http, Http("upload/recordToolUpload.htm"), &object, &https));
    // The caller owns the file: it opens it and closes it after the call, so PostWithFile must not
    // close it.
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The fields are sorted by byte value, where capitals come before small letters: Zed, path,
    // type. The file part follows them as the fourth.
    EXPECT_TRUE(http.PostWithFile(object, {{"type", "total"}, {"path", "a/b"}, {"Zed", "z"}}, file,
                                  static_cast<int64_t>(bytes.size()), https));
    std::fclose(file);
    EXPECT_EQ(http.QueryStatusCode(), 200u);

    const auto requests = World().server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].problems.empty()) << requests[0].problems[0];
    ASSERT_EQ(requests[0].parts.size(), 4u);
    EXPECT_EQ(requests[0].parts[0].name, "Zed");
    EXPECT_EQ(requests[0].parts[1].name, "path");
    EXPECT_EQ(requests[0].parts[1].data, "a/b");
    EXPECT_EQ(requests[0].parts[2].name, "type");
    EXPECT_EQ(requests[0].parts[3].name, "source");
    EXPECT_EQ(requests[0].parts[3].filename, "unused");
    // Compared inside EXPECT_TRUE so that a mismatch does not print 150,000 raw bytes.
    EXPECT_TRUE(requests[0].parts[3].data == bytes);
}

// The field "step" decides whether file bytes are sent. Both requests carry a file part, but in
// the first it is empty.
TEST_F(MyWinHttpTest, PostWithFileMultipartSendsOneBlockOnlyForStepTwo) {
    const std::string bytes = RandomBytes(20000, 3);
    const fs::path path = WriteTemp("block.bin", bytes);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    Script script;
    script.path = "/upload/block";
    script.body = "{\"step\":\"ok\"}";
    // One script answers both posts.
    script.repeat = 2;
    ASSERT_TRUE(World().server.Add(script));

    CMyWinHttp http;
    std::string object;
    bool https = false;
    ASSERT_TRUE(Open(http, Http("upload/block"), &object, &https));
    std::string reply;
    // Step 0 passes offset 0 and length 0 with an open file; the server must find three parts, the
    // last one empty.
    EXPECT_TRUE(http.PostWithFileMultipart(object, {{"step", "0"}, {"name", "v.mp4"}}, file, 0, 0, reply, https));
    EXPECT_EQ(reply, "{\"step\":\"ok\"}");
    // Cleared so that the second comparison cannot pass on the first reply.
    reply.clear();
    // Offset 7000 and length 5000 select bytes 7000 to 11,999, so the call has to seek and to stop
    // before the end of the 20,000-byte file.
    EXPECT_TRUE(http.PostWithFileMultipart(object, {{"step", "2"}, {"chunk", "1"}}, file, 7000, 5000, reply, https));
    EXPECT_EQ(reply, "{\"step\":\"ok\"}");
    std::fclose(file);

    const auto requests = World().server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) EXPECT_TRUE(request.problems.empty()) << request.problems[0];
    ASSERT_EQ(requests[0].parts.size(), 3u);
    EXPECT_EQ(requests[0].parts[2].data, "");
    ASSERT_EQ(requests[1].parts.size(), 3u);
    EXPECT_EQ(requests[1].parts[0].name, "chunk");
    EXPECT_EQ(requests[1].parts[1].name, "step");
    EXPECT_TRUE(requests[1].parts[2].data == bytes.substr(7000, 5000));
}

TEST_F(MyWinHttpTest, DownloadStoresOnlyCompleteSuccessfulReplies) {
    const std::string bytes = RandomBytes(70000, 4);
    ASSERT_TRUE(World().server.AddFile("/files/mark.png", bytes));
    const fs::path target = nettest::TestRoot() / "download.png";
    // Each call uses its own client and always writes to the same target, so the steps below build
    // on the file the previous one left.
    auto download = [&](const std::string& path) {
        CMyWinHttp http;
        std::string object;
        bool https = false;
        EXPECT_TRUE(Open(http, Http(path), &object, &https));
        return http.downloadFile2(object, plat::Utf8ToWide(target.string()), https);
    };
    // Removed first, so that the permissions checked below are those of a newly created file.
    fs::remove(target);
    ASSERT_TRUE(download("files/mark.png"));
    EXPECT_TRUE(ReadAll(target) == bytes);
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, ownerOnly);
    const auto requests = World().server.Requests();
    // A download makes two requests, HEAD and then GET, so a script for a download has to allow
    // for both.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "GET");

    // A missing object: the error page is not stored, the old file stays.
    std::ofstream(target, std::ios::binary) << "old";
    EXPECT_FALSE(download("files/missing.png"));
    EXPECT_EQ(ReadAll(target), "old");

    // A reply cut short of its length.
    Script cut;
    cut.path = "/files/cut.png";
    // Ties the cut reply to the GET, as the HEAD comes first on the same path.
    cut.method = "GET";
    cut.body = "partial";
    cut.extraLength = 50;
    cut.contentType = "image/png";
    ASSERT_TRUE(World().server.Add(cut));
    // Shortens the wait for the 50 bytes that never come; TearDown sets the longer time-out again.
    NetSettings::Instance().SetReceiveTimeoutMs(500);
    EXPECT_FALSE(download("files/cut.png"));
    // The partial text must not reach the target even for a reply that began as a success, so the
    // old file may be replaced only once the whole body has arrived.
    EXPECT_EQ(ReadAll(target), "old");

    // An older file that others may read is its owner's only once written again.
    fs::permissions(target, fs::perms(0644));
    ASSERT_TRUE(download("files/mark.png"));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, ownerOnly);
}

TEST_F(MyWinHttpTest, ConsentCheckRunsSynchronouslyOverHttps) {
    NetSettings::Instance().SetConsentHost("127.0.0.1:" + std::to_string(World().server.HttpsPort()));
    const std::string path = "/ws/newTeacher/personal/checkProtocol";
    struct Case {
        const char* name;
        std::string body;
        bool ok;
        const char* code;
        std::string message;
        const char* privacy;
        const char* user;
    };
    // The message arrives as UTF-8 and is handed on in GBK. Missing keys and values that are not
    // strings leave their outputs alone, and the call still succeeds, so true does not mean that a
    // code was read. A body that is not JSON fails and empties all four outputs.
    const Case cases[] = {
        {"full", "{\"code\":\"10000\",\"message\":\"好\",\"data\":{\"privacyVersions\":\"4\",\"userVersions\":\"5\"}}",
         true, "10000", plat::Utf8ToGbk("好"), "4", "5"},
        {"no data", "{\"code\":\"10000\"}", true, "10000", "unknow", "unknow", "unknow"},
        {"wrong types", "{\"code\":10000,\"data\":{\"privacyVersions\":4}}", true, "unknow", "unknow", "unknow",
         "unknow"},
        {"not JSON", "<html/>", false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        // Gives each case a request list of its own, so that exactly one request is expected.
        ASSERT_TRUE(World().server.Reset());
        Script script;
        script.path = path;
        script.body = c.body;
        ASSERT_TRUE(World().server.Add(script));
        std::string code = "unknow", message = "unknow", privacy = "unknow", user = "unknow";
        EXPECT_EQ(std::make_shared<NetApi>()->checkProtocolWinhttp(code, message, privacy, user), c.ok) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(privacy, c.privacy) << c.name;
        EXPECT_EQ(user, c.user) << c.name;
        const auto requests = World().server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // The caller names only host and port, so this is where the test sees that the check
        // really uses TLS.
        EXPECT_TRUE(requests[0].tls);
        EXPECT_EQ(requests[0].Header("User-Agent"), "vexa_rec");
        EXPECT_TRUE(requests[0].problems.empty()) << requests[0].problems[0];
    }
    // Without the test CA the server is not trusted: no reply, outputs untouched.
    NetSettings::Instance().SetCaFile(std::string());
    std::string code = "unknow", message, privacy, user;
    EXPECT_FALSE(std::make_shared<NetApi>()->checkProtocolWinhttp(code, message, privacy, user));
    EXPECT_EQ(code, "unknow");
}

TEST_F(MyWinHttpTest, PictureUploadNeedsStatus200) {
    const std::string bytes = RandomBytes(3000, 5);
    const fs::path path = WriteTemp("mark.jpg", bytes);
    const std::string uploadPath = "/upload/recordToolUpload.htm";

    // A picture that cannot be opened fails before anything is sent, as the empty request list
    // shows.
    EXPECT_FALSE(std::make_shared<NetApi>()->DoUploadFile((nettest::TestRoot() / "missing.jpg").string(), "cmVt"));
    EXPECT_TRUE(World().server.Requests().empty());

    Script created;
    created.path = uploadPath;
    // 201 is a success in HTTP, but the upload accepts only 200.
    created.status = 201;
    ASSERT_TRUE(World().server.Add(created));
    EXPECT_FALSE(std::make_shared<NetApi>()->DoUploadFile(path.string(), "cmVt"));

    // Drops the 201 script; the next upload gets the server's own answer for this path.
    ASSERT_TRUE(World().server.Reset());
    EXPECT_TRUE(std::make_shared<NetApi>()->DoUploadFile(path.string(), "cmVtb3Rl"));
    const auto requests = World().server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].problems.empty()) << requests[0].problems[0];
    ASSERT_EQ(requests[0].parts.size(), 3u);
    EXPECT_EQ(requests[0].parts[0].name, "path");
    // The second argument is sent unchanged as the field "path", while DoUploadFile adds "type"
    // itself. With the file, that makes three parts.
    EXPECT_EQ(requests[0].parts[0].data, "cmVtb3Rl");
    EXPECT_EQ(requests[0].parts[1].name, "type");
    EXPECT_EQ(requests[0].parts[1].data, "total");
    EXPECT_TRUE(requests[0].parts[2].data == bytes);
}

// ---- what the log shows ----

TEST_F(MyWinHttpTest, LoggedAddressesAndFieldsKeepNoSecret) {
    // The platform address with credentials, a download whose signed address
    // is refused, a form post that gets no answer, the notice of the back
    // address: the lines are logged, their secrets are not.
    const std::string address = NetIni::Instance().GetAddress();
    const std::string host = "127.0.0.1:" + std::to_string(HttpPort());
    // The address is shared by the whole process, so it is swapped for this one call and put back
    // right after it.
    NetIni::Instance().SetInfo("http://admin:s3cretA@" + host + "/", "kelvo", "Test");
    // The file does not exist, so the call logs its address and fails without sending anything.
    const std::string missing = (nettest::TestRoot() / "not-there.jpg").string();
    EXPECT_FALSE(std::make_shared<NetApi>()->DoUploadFile(missing, "cmVt"));
    NetIni::Instance().SetInfo(address, "kelvo", "Test");
    {
        CMyWinHttp http;
        std::string object;
        bool https = false;
        // The expected line keeps Expires=9 and masks only Signature: parameters are masked one by
        // one, and the rest stays readable for diagnosis.
        ASSERT_TRUE(Open(http, Http("files/gone.png?Expires=9&Signature=s3cretB"), &object, &https));
        EXPECT_FALSE(http.downloadFile2(object, plat::Utf8ToWide((nettest::TestRoot() / "gone.png").string()), https));
    }
    {
        Script dropped;
        dropped.path = "/w/dropped";
        dropped.drop = true;
        ASSERT_TRUE(World().server.Add(dropped));
        CMyWinHttp http;
        std::string object, reply;
        bool https = false;
        ASSERT_TRUE(Open(http, Http("w/dropped?token=s3cretC"), &object, &https));
        // One log line holds two secrets, the token in the address and the password in the form.
        // Both become ***, while userId=7 stays.
        EXPECT_FALSE(http.Post(object, "userId=7&password=s3cretD", reply, https));
    }
    const std::string backBase = CUserInfo::Instance().GetBackUrlBase();
    CUserInfo::Instance().SetBackUrlBase(Http("back/launch?key=s3cretE"));
    std::make_shared<NetApi>()->backUrlApi("u1", "1700000000", [](std::string, std::string) {});
    // The notice is sent asynchronously, so its log line is certain only after the drain, and only
    // then is the old base put back.
    nettest::DrainCurlThread();
    CUserInfo::Instance().SetBackUrlBase(backBase);

    const std::vector<std::string> lines = testsupport::TraceLines("lumo - MyWinHttpTest flush");
    // True when at least one line contains the text, wherever it stands, so the stamp in front
    // does not matter.
    const auto logged = [&lines](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&part](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    // The credentials are left out of the address altogether, not replaced by ***. These positive
    // checks also matter for the last one, which an empty log would pass.
    EXPECT_TRUE(logged("fopen uploadURL=http://" + host + "/upload/recordToolUpload.htm filaName=cmVt csFilePath=" +
                       missing));
    EXPECT_TRUE(logged("obj=/files/gone.png?Expires=9&Signature=***"));
    EXPECT_TRUE(logged("obj=/w/dropped?token=*** body=userId=7&password=*** "));
    EXPECT_TRUE(logged("backUrl=http://" + host + "/back/launch?key=***"));
    // All five secrets begin with the same letters, so one search per line covers s3cretA to
    // s3cretE.
    for (const std::string& line : lines) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

}  // namespace
