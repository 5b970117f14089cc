// The protocol pieces of the storage client that need no store: CRC-64,
// signing, addressing and the reply parser.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/oss/OssClient.h"
#include "platform/oss/OssCrc64.h"
#include "platform/oss/OssSigner.h"
#include "platform/oss/OssXml.h"
#include "tests/oss/LocalStore.h"

namespace {

// The first argument is the CRC of the bytes that came before, so feeding the head's result into
// the tail's call must give the whole buffer's value. Crc64Combine reaches the same value from two
// independent CRCs without touching the data.
TEST(OssCrc64, CheckValueAndChaining) {
    EXPECT_EQ(oss::Crc64(0, "123456789", 9), 0x995DC9BBDF1939FAULL);
    EXPECT_EQ(oss::Crc64(0, "", 0), 0u);
    const std::string data = oss_test::PatternBytes(100000, 7);
    const uint64_t whole = oss::Crc64(0, data.data(), data.size());
    // Splits 0 and data.size() leave one side empty: combining must then return the other side's
    // CRC unchanged. 1 and 99999 leave a single byte at either end.
    for (size_t split : {size_t(0), size_t(1), size_t(4096), size_t(99999), data.size()}) {
        const uint64_t head = oss::Crc64(0, data.data(), split);
        EXPECT_EQ(oss::Crc64(head, data.data() + split, data.size() - split), whole) << split;
        const uint64_t tail = oss::Crc64(0, data.data() + split, data.size() - split);
        // The length is that of the second block, not the first: the head's CRC has to be advanced
        // over as many bytes as follow it.
        EXPECT_EQ(oss::Crc64Combine(head, tail, data.size() - split), whole) << split;
    }
}

TEST(OssCrc64, CombineOfManyPartsEqualsWholeFile) {
    // As a completed upload's CRC follows from its parts' CRCs.
    const std::string data = oss_test::PatternBytes(3 * 65536 + 123, 11);
    // 0 is the CRC of no bytes, so the first round yields the first part's CRC as it is.
    uint64_t combined = 0;
    for (size_t at = 0; at < data.size(); at += 65536) {
        // The 196731 bytes make three parts of 65536 and a last one of 123. The explicit size_t is
        // needed because the literal is an int and std::min takes one type.
        const size_t n = std::min<size_t>(65536, data.size() - at);
        combined = oss::Crc64Combine(combined, oss::Crc64(0, data.data() + at, n), n);
    }
    EXPECT_EQ(combined, oss::Crc64(0, data.data(), data.size()));
}

TEST(OssCrc64, JoinerOfPiecesEqualsWholeFile) {
    // Equal pieces reuse the joiner's operator; a change of length, an empty
    // piece and a single byte must not.
    const std::vector<std::vector<size_t>> layouts = {
        {65536, 65536, 65536, 123}, {1, 65536, 0, 65536, 7}, {204800, 204800, 204800, 204800, 5}, {0}, {}};
    // Both {0} and {} total zero bytes, so a joiner given one empty piece and a joiner given
    // nothing must agree with the CRC of empty data.
    for (const auto& pieces : layouts) {
        size_t total = 0;
        for (size_t n : pieces) total += n;
        const std::string data = oss_test::PatternBytes(total, 13);
        oss::Crc64Joiner joiner;
        size_t at = 0;
        for (size_t n : pieces) {
            // Each piece is summed from 0 on its own, and the joiner gets only that CRC and the
            // length. Pieces must be appended in file order, as swapping two would change the
            // result.
            joiner.Append(oss::Crc64(0, data.data() + at, n), n);
            at += n;
        }
        EXPECT_EQ(joiner.Value(), oss::Crc64(0, data.data(), data.size())) << pieces.size() << " pieces";
    }
}

TEST(OssSigner, HmacSha1AndDate) {
    // RFC 2202 test case 2, base64 of the digest.
    EXPECT_EQ(oss::SignV1("Jefe", "what do ya want for nothing?"), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
    EXPECT_EQ(oss::AuthorizationV1("id", "Jefe", "what do ya want for nothing?"),
              "OSS id:7/zfauXrL6LSdBbV8YTfnCWafHk=");
    // 784111777 is 9075 days and 31777 seconds, which is 8 h 49 min 37 s. The day keeps its
    // leading zero, and the zone is GMT whatever the machine's own zone is.
    EXPECT_EQ(oss::HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(oss::HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

struct ResourceCase {
    const char* name;
    const char* bucket;
    // The raw key: the resource to sign keeps the blank of "a/b c.mp4" as it is, whereas
    // BuildRequestUrl percent-encodes it.
    const char* key;
    oss::KeyValues query;
    const char* resource;
};

class OssCanonicalResource : public ::testing::TestWithParam<ResourceCase> {};

// In these cases uploadId, partNumber and uploads are signed, while prefix, max-uploads, max-parts
// and part-number-marker are left out. "Part" passes uploadId first and expects partNumber first,
// so the order comes from sorting. An empty value is written without "=", as in "?uploads".
TEST_P(OssCanonicalResource, SignsOnlySubResourcesSorted) {
    const ResourceCase& c = GetParam();
    EXPECT_EQ(oss::CanonicalResource(c.bucket, c.key, c.query), c.resource);
}

// The last argument turns each case's name into the test's suffix, so names must be unique within
// the suite and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, OssCanonicalResource,
    ::testing::Values(
        ResourceCase{"Object", "kelvo", "a/b c.mp4", {}, "/kelvo/a/b c.mp4"},
        ResourceCase{"Marker", "kelvo", "a/b/", {}, "/kelvo/a/b/"},
        ResourceCase{"Part", "kelvo", "k", {{"uploadId", "U1"}, {"partNumber", "3"}}, "/kelvo/k?partNumber=3&uploadId=U1"},
        ResourceCase{"ListUploads", "kelvo", "", {{"uploads", ""}, {"max-uploads", "1000"}, {"prefix", "a/"}},
                     "/kelvo/?uploads"},
        ResourceCase{"ListParts", "kelvo", "k", {{"uploadId", "U1"}, {"max-parts", "1000"}, {"part-number-marker", "5"}},
                     "/kelvo/k?uploadId=U1"},
        ResourceCase{"NoBucket", "", "", {}, "/"}),
    [](const auto& info) { return std::string(info.param.name); });

// The verb, Content-MD5, Content-Type and Date each take a line in that fixed order, wherever they
// stand in the list. The x-oss- headers follow, lower-cased, trimmed and sorted by name, with a
// repeated name's values joined by a comma: "a" and "b" become "a,b". Host is not signed.
TEST(OssSigner, StringToSignCanonicalisesOssHeaders) {
    const oss::KeyValues headers = {{"Content-Type", "text/html"},
                                    {"X-OSS-Meta-Zeta", "  z "},
                                    {"Date", "Thu, 17 Nov 2005 18:49:58 GMT"},
                                    {"x-oss-meta-alpha", "a"},
                                    {"x-oss-meta-alpha", "b"},
                                    {"Content-MD5", "eB5eJF1ptWaXm4bijSPyxw=="},
                                    {"Host", "kelvo.example.com"}};
    EXPECT_EQ(oss::StringToSign("PUT", headers, "/kelvo/nelson"),
              "PUT\neB5eJF1ptWaXm4bijSPyxw==\ntext/html\nThu, 17 Nov 2005 18:49:58 GMT\n"
              "x-oss-meta-alpha:a,b\nx-oss-meta-zeta:z\n/kelvo/nelson");
    // An absent Content-MD5 or Content-Type still leaves its empty line, hence the three line
    // breaks between GET and the date.
    EXPECT_EQ(oss::StringToSign("GET", {{"Date", "D"}}, "/"), "GET\n\n\nD\n/");
}

struct UrlCase {
    const char* name;
    const char* endpoint;
    // When true, the endpoint is already the bucket's own host, so the bucket name appears nowhere
    // in the URL.
    bool cname;
    const char* bucket;
    const char* key;
    // Unlike in the signed resource, the pairs keep the order given and none is dropped.
    oss::KeyValues query;
    const char* url;  // null: refused
};

class OssRequestUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OssRequestUrl, AddressesBucketByEndpointKind) {
    const UrlCase& c = GetParam();
    oss::Config config;
    config.endpoint = c.endpoint;
    config.isCname = c.cname;
    std::string url;
    std::string error;
    const bool ok = oss::BuildRequestUrl(config, c.bucket, c.key, c.query, &url, &error);
    if (c.url) {
        // Stops here on a refusal, since comparing the URL would then only hide the reported
        // error.
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(url, c.url);
    } else {
        EXPECT_FALSE(ok) << url;
        EXPECT_FALSE(error.empty());
    }
}

// A host name gets the bucket as its first label, an IP address gets it as the first path segment,
// because no label can stand before an address. An endpoint without a scheme becomes https; plain
// http passes for the loopback cases and is refused for the remote and private ones. In a key "/"
// stays and other reserved bytes are escaped, while in a query value "/" becomes %2F too. The
// bucket "evil.com#" must be refused, since "#" would end the host before the endpoint's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, OssRequestUrl,
    ::testing::Values(
        UrlCase{"HostNameVirtualHost", "https://oss-cn-hangzhou.aliyuncs.com", false, "kelvo", "a/b.mp4", {},
                "https://kelvo.oss-cn-hangzhou.aliyuncs.com/a/b.mp4"},
        UrlCase{"BareHostIsHttps", "oss-cn-hangzhou.aliyuncs.com/", false, "kelvo", "x", {},
                "https://kelvo.oss-cn-hangzhou.aliyuncs.com/x"},
        UrlCase{"IpPathStyle", "http://127.0.0.1:9000", false, "kelvo", "a/b/", {}, "http://127.0.0.1:9000/kelvo/a/b/"},
        UrlCase{"PublicIpHttps", "https://10.1.2.3", false, "kelvo", "k", {}, "https://10.1.2.3/kelvo/k"},
        UrlCase{"Ipv6Loopback", "http://[::1]:81", false, "kelvo", "k", {}, "http://[::1]:81/kelvo/k"},
        UrlCase{"Ipv6ZoneKept", "https://[fe80::1%25Eth0]:9000", false, "kelvo", "k", {},
                "https://[fe80::1%25Eth0]:9000/kelvo/k"},
        UrlCase{"Cname", "https://dl.example.com", true, "kelvo", "p/q.ini", {}, "https://dl.example.com/p/q.ini"},
        UrlCase{"BucketLevelQuery", "https://h.example.com", false, "kelvo", "",
                {{"uploads", ""}, {"prefix", "a b/+"}, {"max-uploads", "1000"}},
                "https://kelvo.h.example.com/?uploads&prefix=a%20b%2F%2B&max-uploads=1000"},
        UrlCase{"KeyEscaped", "https://h.example.com", false, "kelvo", "d/\xe4\xb8\xad ?#%.mp4", {},
                "https://kelvo.h.example.com/d/%E4%B8%AD%20%3F%23%25.mp4"},
        UrlCase{"BarePortIsHttps", "h.example.com:9000", false, "kelvo", "k", {}, "https://kelvo.h.example.com:9000/k"},
        UrlCase{"BareIpv6IsHttps", "[::1]:81", false, "kelvo", "k", {}, "https://[::1]:81/kelvo/k"},
        UrlCase{"PathQueryAndBlanksDropped", " https://h.example.com/base/?x=1#f\t", false, "kelvo", "k", {},
                "https://kelvo.h.example.com/k"},
        UrlCase{"HostLowerCased", "HTTPS://H.Example.COM", false, "kelvo", "k", {}, "https://kelvo.h.example.com/k"},
        UrlCase{"LoopbackNameHttp", "http://localhost:9000/", false, "kelvo", "k", {}, "http://kelvo.localhost:9000/k"},
        UrlCase{"UnclosedIpv6Refused", "http://[::1", false, "kelvo", "k", {}, nullptr},
        UrlCase{"MalformedIpv6Refused", "https://[zz]/", false, "kelvo", "k", {}, nullptr},
        UrlCase{"PortZeroRefused", "https://h.example.com:0", false, "kelvo", "k", {}, nullptr},
        UrlCase{"EmptyUserInfoRefused", "https://@h.example.com", false, "kelvo", "k", {}, nullptr},
        UrlCase{"MissingHostRefused", "https:///h.example.com", false, "kelvo", "k", {}, nullptr},
        UrlCase{"HostCharacterRefused", "https://h_x.example.com", false, "kelvo", "k", {}, nullptr},
        UrlCase{"PlainHttpRemoteRefused", "http://oss-cn-hangzhou.aliyuncs.com", false, "kelvo", "k", {}, nullptr},
        UrlCase{"PlainHttpPrivateIpRefused", "http://192.168.1.5", false, "kelvo", "k", {}, nullptr},
        UrlCase{"OtherSchemeRefused", "ftp://h.example.com", false, "kelvo", "k", {}, nullptr},
        UrlCase{"UserInfoRefused", "https://u:p@h.example.com", false, "kelvo", "k", {}, nullptr},
        UrlCase{"BadPortRefused", "https://h.example.com:99999", false, "kelvo", "k", {}, nullptr},
        UrlCase{"BucketCannotReachHostName", "https://h.example.com", false, "evil.com#", "k", {}, nullptr},
        UrlCase{"EmptyEndpointRefused", "", false, "kelvo", "k", {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OssXml, ParsesRepliesAndRejectsBrokenOnes) {
    oss::XmlNode root;
    // CDATA is taken literally, so its "<" opens no tag. &#x4E2D; and &#20013; are one code point
    // in hexadecimal and decimal, and both come out as the UTF-8 bytes E4 B8 AD.
    ASSERT_TRUE(oss::ParseXml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n"
                              "<Error xmlns=\"x\"><Code>No&amp;Key</Code><Message><![CDATA[a<b]]> &#x4E2D;&#20013;"
                              "</Message><Empty/><RequestId>R1</RequestId></Error>\n",
                              &root));
    EXPECT_EQ(root.name, "Error");
    EXPECT_EQ(root.ChildText("Code"), "No&Key");
    EXPECT_EQ(root.ChildText("Message"), "a<b \xe4\xb8\xad\xe4\xb8\xad");
    // ChildText gives "" for a missing child, so only Child can show that an empty element is
    // there.
    ASSERT_NE(root.Child("Empty"), nullptr);
    EXPECT_EQ(root.ChildText("RequestId"), "R1");
    EXPECT_EQ(root.ChildText("Missing"), "");

    // Beyond unclosed and crossed tags, this covers a second root, bare text, an unknown entity
    // and a reference to character 0. The DOCTYPE document is refused although it declares the
    // entity it uses.
    for (const char* broken : {"", "<a>", "<a></b>", "<a>&bogus;</a>", "<a>x</a><b/>", "<a><b></a></b>",
                               "<a>&#0;</a>", "text", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"}) {
        EXPECT_FALSE(oss::ParseXml(broken, &root)) << broken;
    }
    EXPECT_EQ(oss::XmlEscape("\"E\"<&>'"), "&quot;E&quot;&lt;&amp;&gt;&apos;");
}

}  // namespace
