// The web-API transport against the local platform: form bodies, status
// handling, header split, failures by code, time-outs and TLS verification.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/portal/NetHttp.h"
#include "app/portal/NetSettings.h"
#include "tests/netapi/PlatformServer.h"

namespace {

using nettest::Script;
using nettest::World;

// Each test starts from a reset server, the test CA and a 10 second time-out. The settings belong
// to one shared instance and outlive a test, so TearDown puts back what a test may have changed,
// such as the 400 ms time-out or the cleared CA file.
class NetHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here makes gtest skip the test body, so no test runs against replies or
        // records left by the one before.
        ASSERT_TRUE(World().server.Reset());
        NetSettings::Instance().SetCaFile(World().certs.ca.string());
        NetSettings::Instance().SetRequestTimeoutMs(10000);
    }
    void TearDown() override {
        NetSettings::Instance().SetCaFile(std::string());
        NetSettings::Instance().SetRequestTimeoutMs(10000);
    }

    // HttpBase ends with a slash, so path must come without one: "t/form" is served by the script
    // whose path is "/t/form".
    std::string Http(const std::string& path) { return World().server.HttpBase() + path; }

    // Posts through AsyncPost and waits: the callback must run exactly once,
    // on the HTTP worker thread.
    std::shared_ptr<net::HttpResponse> Post(const std::string& url, net::HttpFields fields, bool base64 = false,
                                            bool urlEncode = false) {
        // The log is shared with the callback, so a response that arrives after Wait has given up
        // still finds a live object to record into.
        auto calls = std::make_shared<nettest::CallLog<std::shared_ptr<net::HttpResponse>>>();
        std::make_shared<net::NetHttp>(url)->AsyncPost(
            [calls](std::unique_ptr<net::HttpResponse> response) { calls->Record(std::move(response)); },
            std::move(fields), base64, urlEncode);
        EXPECT_TRUE(calls->Wait());
        // Draining comes before counting: a second callback already queued on the worker thread
        // would otherwise run after the check and go unnoticed.
        nettest::DrainCurlThread();
        EXPECT_EQ(calls->Count(), 1u);
        // With no call recorded, First would throw. An empty response lets the calling test go on
        // dereferencing the result and fail on its own checks.
        if (calls->Count() == 0) return std::make_shared<net::HttpResponse>();
        EXPECT_EQ(calls->FirstThread(), World().curlThread);
        return calls->First();
    }
};

TEST(JoinFormFields, EncodesValuesAsTheFlagsSayAndNeverNames) {
    // The bytes FB FF encode to "+/8=" in base64, which holds all three characters that URL
    // encoding must escape. The name "a&b" stays raw in every expected body.
    const net::HttpFields fields = {{"a&b", "\xfb\xff"}, {"c", "x&y=z +"}};
    struct Case {
        bool base64, urlEncode;
        const char* body;
    };
    // With both flags base64 runs first and its result is then URL-encoded: "+/8=" becomes
    // "%2B%2F8%3D". With urlEncode alone a blank turns into "+" and a real plus into "%2B".
    const Case cases[] = {
        {false, false, "a&b=\xfb\xff&c=x&y=z +"},
        {true, false, "a&b=+/8=&c=eCZ5PXogKw=="},
        {false, true, "a&b=%FB%FF&c=x%26y%3Dz+%2B"},
        {true, true, "a&b=%2B%2F8%3D&c=eCZ5PXogKw%3D%3D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(net::JoinFormFields(fields, c.base64, c.urlEncode), c.body) << c.base64 << c.urlEncode;
    }
    EXPECT_EQ(net::JoinFormFields({}, true, true), "");
    // A field with an empty value still keeps its name and equals sign.
    EXPECT_EQ(net::JoinFormFields({{"k", ""}}, false, true), "k=");
}

TEST_F(NetHttpTest, PostsTheFormAndSplitsHeadersFromBody) {
    Script script;
    script.path = "/t/form";
    script.body = "{\"code\":\"10000\"}";
    // The repeated name shows that the first value wins, and "a: b" shows that a header line is
    // split at its first colon only.
    script.headers = {{"X-Dup", "first"}, {"X-Dup", "second"}, {"X-Other", "a: b"}};
    ASSERT_TRUE(World().server.Add(script));
    // Long enough that libcurl asks for "100 Continue" first.
    const std::string longValue(3000, 'v');
    auto response = Post(Http("t/form"), {{"name", "a b&c"}, {"long", longValue}}, false, true);

    ASSERT_TRUE(response->IsSuccess()) << response->GetErrorMsg();
    EXPECT_EQ(response->GetStatusCode(), 200);
    EXPECT_EQ(response->GetBody(), script.body);
    EXPECT_TRUE(response->GetErrorMsg().empty());
    EXPECT_EQ(response->GetHeaders().at("X-Dup"), "first");
    EXPECT_EQ(response->GetHeaders().at("X-Other"), "a: b");
    EXPECT_EQ(response->GetHeaders().at("Content-Type"), "application/json;charset=UTF-8");
    // GetContent keeps the raw answer from the status line on, while GetBody above holds only what
    // follows the header block.
    EXPECT_EQ(response->GetContent().substr(0, 15), "HTTP/1.1 200 St");

    const auto requests = World().server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "name=a+b%26c&long=" + longValue);
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    // Header returns an empty string for an absent header, so this passes when no User-Agent is
    // sent.
    EXPECT_EQ(requests[0].Header("User-Agent"), "");
}

TEST_F(NetHttpTest, EmptyFieldListSendsAnEmptyBody) {
    Script script;
    script.path = "/t/empty";
    script.body = "ok";
    ASSERT_TRUE(World().server.Add(script));
    auto response = Post(Http("t/empty"), {});
    EXPECT_TRUE(response->IsSuccess());
    const auto requests = World().server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "");
    // The length must be sent even for an empty form, so that the request is a complete POST with
    // a body of zero bytes.
    EXPECT_EQ(requests[0].Header("Content-Length"), "0");
}

TEST_F(NetHttpTest, AcceptsStatus200To300AndNeverFollowsRedirects) {
    struct Case {
        int status;
        bool success;
        const char* error;
    };
    // 300 is the last status taken as success and 301 the first refused. For a refused status the
    // error text is just its number in decimal.
    const Case cases[] = {{200, true, ""}, {204, true, ""}, {300, true, ""}, {301, false, "301"},
                          {302, false, "302"}, {404, false, "404"}, {500, false, "500"}};
    for (const Case& c : cases) {
        // A reset per case drops the earlier reply and record, so the request count below is 1 for
        // each status and not a running total.
        ASSERT_TRUE(World().server.Reset());
        Script script;
        script.path = "/t/status";
        script.status = c.status;
        script.body = c.status == 204 ? "" : "{\"page\":1}";
        // Location goes out with every status, so a client that followed it would leave a second
        // request in the record.
        script.headers = {{"Location", "/t/elsewhere"}};
        ASSERT_TRUE(World().server.Add(script));
        auto response = Post(Http("t/status"), {{"a", "1"}});
        EXPECT_EQ(response->IsSuccess(), c.success) << c.status;
        EXPECT_EQ(response->GetStatusCode(), c.status);
        EXPECT_EQ(response->GetErrorMsg(), c.error);
        EXPECT_EQ(World().server.Requests().size(), 1u) << "redirect followed for " << c.status;
        // A refused status leaves GetBody empty, but the page the server sent can still be read
        // from GetContent together with the status.
        if (!c.success) {
            EXPECT_TRUE(response->GetBody().empty());
            EXPECT_NE(response->GetContent().find("{\"page\":1}"), std::string::npos);
            EXPECT_NE(response->GetContent().find(std::to_string(c.status)), std::string::npos);
        }
    }
}

TEST_F(NetHttpTest, InterimContinueBlockIsSkipped) {
    Script script;
    script.path = "/t/interim";
    script.interim100 = true;
    script.body = "{\"x\":1}";
    ASSERT_TRUE(World().server.Add(script));
    auto response = Post(Http("t/interim"), {{"a", "1"}});
    ASSERT_TRUE(response->IsSuccess()) << response->GetErrorMsg();
    EXPECT_EQ(response->GetBody(), "{\"x\":1}");
    // The raw content still begins with the interim block; only the parsed headers and the body
    // come from the final answer.
    EXPECT_EQ(response->GetContent().substr(0, 12), "HTTP/1.1 100");
    EXPECT_EQ(response->GetHeaders().count("Content-Length"), 1u);
    // A second status line parsed as a header would show up here as a name containing "HTTP/".
    for (const auto& header : response->GetHeaders()) EXPECT_EQ(header.first.find("HTTP/"), std::string::npos);
}

TEST_F(NetHttpTest, TransportFailuresCarryTextsChosenByCode) {
    // Nothing listens.
    const nettest::HeldPort refusing;
    ASSERT_NE(refusing.port(), 0);
    auto refused = Post("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x", {{"a", "1"}});
    EXPECT_FALSE(refused->IsSuccess());
    EXPECT_EQ(refused->GetCurlCode(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(refused->GetErrorMsg(), net::kConnectErrorText);
    EXPECT_TRUE(refused->GetBody().empty());

    // The server answers later than the request's time-out.
    NetSettings::Instance().SetRequestTimeoutMs(400);
    Script slow;
    slow.path = "/t/slow";
    slow.delayMs = 2500;
    slow.body = "late";
    ASSERT_TRUE(World().server.Add(slow));
    const auto start = std::chrono::steady_clock::now();
    auto late = Post(Http("t/slow"), {{"a", "1"}});
    // The bound lies between the 400 ms time-out and the 2500 ms reply, so passing it proves that
    // the request was cut off and did not wait for the server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_FALSE(late->IsSuccess());
    EXPECT_EQ(late->GetCurlCode(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(late->GetErrorMsg(), net::kTimeoutErrorText);
    EXPECT_TRUE(late->GetBody().empty());

    // A closed connection without an answer: libcurl's own text.
    NetSettings::Instance().SetRequestTimeoutMs(10000);
    Script dropped;
    dropped.path = "/t/drop";
    dropped.drop = true;
    ASSERT_TRUE(World().server.Add(dropped));
    auto nothing = Post(Http("t/drop"), {{"a", "1"}});
    EXPECT_FALSE(nothing->IsSuccess());
    // The expected text is looked up from the code actually returned, so the test does not depend
    // on which error libcurl picks for a dropped connection.
    EXPECT_EQ(nothing->GetErrorMsg(), curl_easy_strerror(nothing->GetCurlCode()));
    EXPECT_NE(nothing->GetCurlCode(), CURLE_OK);

    // Only http and https are spoken.
    auto other = Post("file:///etc/hostname", {{"a", "1"}});
    EXPECT_FALSE(other->IsSuccess());
    // Had the file been read, its text would appear in the content.
    EXPECT_TRUE(other->GetContent().empty());
}

TEST_F(NetHttpTest, VerifiesTheServerAgainstTheConfiguredCa) {
    const std::string https = World().server.HttpsBase() + "t/tls";
    Script script;
    script.path = "/t/tls";
    script.body = "secure";
    // The path is posted to more than once, so the reply must not be used up by the first request
    // that reaches it.
    script.repeat = -1;
    ASSERT_TRUE(World().server.Add(script));

    // SetUp has already configured the test CA; clearing it makes the same server certificate
    // unverifiable.
    NetSettings::Instance().SetCaFile(std::string());
    auto unknownCa = Post(https, {{"a", "1"}});
    EXPECT_FALSE(unknownCa->IsSuccess());
    EXPECT_EQ(unknownCa->GetCurlCode(), CURLE_PEER_FAILED_VERIFICATION) << unknownCa->GetErrorMsg();

    NetSettings::Instance().SetCaFile(World().certs.ca.string());
    auto trusted = Post(https, {{"a", "1"}});
    ASSERT_TRUE(trusted->IsSuccess()) << trusted->GetErrorMsg();
    EXPECT_EQ(trusted->GetBody(), "secure");

    // Signed by the trusted CA, but for another host name.
    auto wrongHost = Post("https://127.0.0.1:" + std::to_string(World().server.WrongPort()) + "/t/tls", {{"a", "1"}});
    EXPECT_FALSE(wrongHost->IsSuccess());
    EXPECT_EQ(wrongHost->GetCurlCode(), CURLE_PEER_FAILED_VERIFICATION) << wrongHost->GetErrorMsg();

    int tlsRequests = 0;
    // The tls flag adds 0 or 1 per record. Both refused handshakes end before an HTTP request is
    // sent, so only the post with the right CA and host is counted.
    for (const auto& request : World().server.Requests()) tlsRequests += request.tls;
    EXPECT_EQ(tlsRequests, 1);
}

}  // namespace
