// Addresses and request fields as logs show them: user information and secret
// parameter values never appear, everything else stays as it was.

#include <gtest/gtest.h>

#include "common/AddressForLog.h"

namespace {

TEST(AddressForLog, SecretsAreMaskedAndTheRestKept) {
    struct Case {
        const char* address;
        const char* logged;
    };
    // Names are compared whole, without regard to case and after percent-decoding: sign is masked
    // but design is not, and pass%77ord counts as password yet is printed as written. A value ends
    // at an ampersand, semicolon or hash sign, so token=a?b is hidden completely. An empty value
    // is masked too, while a name without an equals sign stays. User information is cut only
    // before the host, which keeps the a@b in a path.
    const Case cases[] = {
        {"http://cam/cgi?user=admin&password=s3cret", "http://cam/cgi?user=admin&password=***"},
        {"rtsp://admin:pw@10.0.0.5:554/live?pwd=1&channel=2", "rtsp://10.0.0.5:554/live?pwd=***&channel=2"},
        {"http://cam/a?PASS=x;Token=y&api_key=z&access-token=t",
         "http://cam/a?PASS=***;Token=***&api_key=***&access-token=***"},
        {"https://h/p?Signature=abc&Expires=99&OSSAccessKeyId=k", "https://h/p?Signature=***&Expires=99&OSSAccessKeyId=***"},
        {"https://h/cb#access_token=abc&state=s", "https://h/cb#access_token=***&state=s"},
        {"http://h/x?sig=1&sign=2&design=3&pw=4&sid=5&inside=6",
         "http://h/x?sig=***&sign=***&design=3&pw=***&sid=***&inside=6"},
        {"http://h/x?pass%77ord=1&%74oken=2", "http://h/x?pass%77ord=***&%74oken=***"},
        {"http://h/x?password&password=&a==b", "http://h/x?password&password=***&a==b"},
        {"http://h/x?token=a?b&c=d#key=e", "http://h/x?token=***&c=d#key=***"},
        {"http://h/x?page=2&name=monday", "http://h/x?page=2&name=monday"},
        {"rtsp://u:p@cam:554/a@b", "rtsp://cam:554/a@b"},
        {"rtmp://host/live/key", "rtmp://host/live/key"},
        {"?password=1", "?password=***"},
        {"cam.local/live", "cam.local/live"},
        {"http://user@h", "http://h"},
        {"http://u:p@[::1]:8080/x?token=1", "http://[::1]:8080/x?token=***"},
        {"https://u@Host:8443/?key=1&a=b", "https://Host:8443/?key=***&a=b"},
        {"http://h/", "http://h/"},
        {"http://u:p@h?pwd=1", "http://h?pwd=***"},
        {"cam.local:554/live?pwd=1", "cam.local:554/live?pwd=***"},
        // An address in a value is no scheme of the whole.
        {"/upload/a.htm?back=http://u@h/x&token=1", "/upload/a.htm?back=http://u@h/x&token=***"},
        {"?next=rtsp://cam/live&pwd=2", "?next=rtsp://cam/live&pwd=***"},
        {"cam.local/live?next=http://h/&key=3", "cam.local/live?next=http://h/&key=***"},
        {"", ""},
    };
    // The input is printed on a mismatch, since the rows share one line.
    for (const Case& c : cases) EXPECT_EQ(AddressForLog(c.address), c.logged) << c.address;

    // Fields as a request body carries them, without the leading '?'.
    const Case fields[] = {
        {"userId=7&password=e10adc&auth=9f&time=1", "userId=7&password=***&auth=***&time=1"},
        {"path=a%2Fb&type=total", "path=a%2Fb&type=total"},
        {"token", "token"},
        {"", ""},
    };
    // Here the first name counts as a parameter without any question mark before it. In the first
    // row password and auth are masked while userId and time stay; a lone token has no value to
    // hide.
    for (const Case& c : fields) EXPECT_EQ(FieldsForLog(c.address), c.logged) << c.address;
}

}  // namespace
