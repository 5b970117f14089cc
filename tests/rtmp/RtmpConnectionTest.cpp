// FLV tag bodies, access-unit cutting, parameter sets, the operation queue and
// the connection's reports, without a server (a closed port where one is
// needed); rtmps against a TLS server on 127.0.0.1 that keeps what it gets.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/record/RtmpConnection.h"
#include "tests/support/TlsPeer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Parts are joined with nothing added between them, so each start code or length in an expected
// value has to be written out by the caller.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kSc4 = {0, 0, 0, 1};
const Bytes kSc3 = {0, 0, 1};
// The low five bits of a unit's first byte give its H.264 type: 0x09 is 9 (delimiter), 0x67 is 7
// (SPS), 0x68 is 8 (PPS), 0x06 is 6 (SEI), 0x65 is 5 (IDR slice), 0x41 is 1 (other slice).
// Changing a first byte changes how the unit is cut and whether it counts as key.
const Bytes kAud = {0x09, 0x10};
const Bytes kSps = {0x67, 0x64, 0x00, 0x1E, 0xAC, 0xD9, 0x40};
const Bytes kPps = {0x68, 0xEB, 0xE3, 0xCB};
const Bytes kSei = {0x06, 0x05, 0x01, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kIdr2 = {0x65, 0x00, 0x12, 0x34};
const Bytes kP = {0x41, 0x9A, 0x02, 0x04};

// Must stay below the constants it is built from: globals in one source file are initialised in
// the order they are defined, so moving this up would join vectors that are still empty.
const Bytes kKeyAu = Cat({kSc4, kAud, kSc4, kSps, kSc4, kPps, kSc4, kIdr});
const Bytes kInterAu = Cat({kSc4, kAud, kSc4, kP});

// Asks for the size first, allocates exactly that, then checks that the writer reports the same
// number. A size of 0 means there is no tag: the writer is not called and the body comes back
// empty.
Bytes VideoBody(const Bytes& payload, bool key) {
    const size_t size = CRtmpConnection::VideoTagBodySize(payload.data(), static_cast<int>(payload.size()));
    Bytes body(size);
    if (size) {
        EXPECT_EQ(CRtmpConnection::WriteVideoTagBody(payload.data(), static_cast<int>(payload.size()), key,
                                                     body.data()),
                  size);
    }
    return body;
}

struct Payload {
    Bytes bytes;
    bool key;
};

// Walks an access unit the way a sender would: NextNalu yields one payload and the number of bytes
// it used up, and the next call starts right after them. The out values are read only after a
// positive result, and a result of 0 or less ends the walk, so it cannot spin.
std::vector<Payload> Cut(const Bytes& au) {
    std::vector<Payload> out;
    const uint8_t* p = au.data();
    int n = static_cast<int>(au.size());
    while (n > 0) {
        const uint8_t* payload;
        int len;
        bool key;
        const int used = CRtmpConnection::NextNalu(p, n, &payload, &len, &key);
        if (used <= 0) break;
        out.push_back({Bytes(payload, payload + len), key});
        p += used;
        n -= used;
    }
    return out;
}

// Appends a short mark for each report, so one string comparison checks the number, the outcome
// and the order of reports together: "S-C" is a failed start followed by a stop.
class RecordingSink : public CRtmpConnectionSink {
public:
    void onRtmpSrartRet(bool bSuccess) override { calls += bSuccess ? "S+" : "S-"; }
    void onRtmpStopRet() override { calls += "C"; }
    std::string calls;
};

int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the kernel picks a free one; getsockname then reads
    // back which one it was.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);  // nothing listens there now
    return ntohs(a.sin_port);
}

// The tests pass the result straight to PostOperation and do not delete it, whether it is queued
// or refused. What they delete is what TakeOperation hands back and what they make without
// posting.
RtmpOperation* Media(int type, const Bytes& data) {
    return RtmpOperation::Make(type, 0, 0, static_cast<int>(data.size()), data.data(),
                               static_cast<int>(data.size()));
}

}  // namespace

TEST(FlvTagBody, AvcSequenceHeaderIsByteExact) {
    Bytes body;
    ASSERT_TRUE(CRtmpConnection::AvcSequenceHeaderBody(kSps, kPps, &body));
    // 0x17 marks a key frame in AVC, and the 0x00 after it a sequence header; three zero bytes of
    // time offset follow. The configuration starts at 0x01 and repeats SPS bytes 1 to 3 (64 00
    // 1E). Then come one SPS behind its 16-bit length (00 07) and one PPS behind its own (00 04).
    const Bytes expected = {0x17, 0x00, 0x00, 0x00, 0x00, 0x01, 0x64, 0x00, 0x1E, 0xFF, 0xE1, 0x00, 0x07,
                            0x67, 0x64, 0x00, 0x1E, 0xAC, 0xD9, 0x40, 0x01, 0x00, 0x04, 0x68, 0xEB, 0xE3, 0xCB};
    EXPECT_EQ(body, expected);

    // Parameter sets past a fixed 1 KiB buffer are sized to the data.
    Bytes bigSps(1200, 0x5A);
    bigSps[0] = 0x67;
    const Bytes bigPps(40, 0x68);
    ASSERT_TRUE(CRtmpConnection::AvcSequenceHeaderBody(bigSps, bigPps, &body));
    // The 16 fixed bytes are 13 ahead of the SPS (11 of header and configuration, 2 of SPS length)
    // and 3 between the sets (PPS count and 2 of PPS length).
    ASSERT_EQ(body.size(), 1200u + 40u + 16u);
    EXPECT_EQ(body[11], 0x04);  // 1200 = 0x04B0
    EXPECT_EQ(body[12], 0xB0);
    EXPECT_EQ(body[13 + 1200], 0x01);
    // The low byte of the PPS length: the count is at 1213, the high byte at 1214 and this one at
    // 1215.
    EXPECT_EQ(body[13 + 1200 + 2], 40);
    EXPECT_EQ(body.back(), 0x68);

    // The configuration needs SPS bytes 1 to 3, so a set of three bytes is one short and is
    // refused; so is a missing PPS.
    EXPECT_FALSE(CRtmpConnection::AvcSequenceHeaderBody({0x67, 0x64, 0x00}, kPps, &body));
    EXPECT_FALSE(CRtmpConnection::AvcSequenceHeaderBody(kSps, {}, &body));
}

TEST(FlvTagBody, AacConfigFromAdtsHeader) {
    // ADTS byte 2 = profile(2) index(4) private(1) channels-high(1); byte 3
    // begins with the low channel bits.
    auto adts = [](int profile, int index, int channels, int privateBit) {
        // The channel count straddles two bytes. For 6 (binary 110) the top bit goes to the end of
        // byte 2 and the low two bits, 10, to the top of byte 3, making it 0x80.
        return Bytes{0xFF, 0xF1,
                     static_cast<uint8_t>((profile << 6) | (index << 2) | (privateBit << 1) | (channels >> 2)),
                     static_cast<uint8_t>((channels & 3) << 6), 0x00, 0x1F, 0xFC, 0x21};
    };
    // c0 and c1 are the expected config bytes: five bits of object type (ADTS profile plus 1),
    // four of frequency index, four of channels. For profile 1, index 3, mono: 2 << 3 | 3 >> 1 =
    // 0x11, then (3 & 1) << 7 | 1 << 3 = 0x88. Odd indexes matter because their last bit spills
    // into the second byte.
    struct Case {
        int profile, index, channels, privateBit;
        uint8_t c0, c1;
    } cases[] = {
        {1, 3, 1, 0, 0x11, 0x88},  // LC, 48 kHz, mono
        {1, 3, 2, 0, 0x11, 0x90},  // LC, 48 kHz, stereo
        {1, 4, 2, 0, 0x12, 0x10},  // LC, 44.1 kHz, stereo
        {1, 5, 1, 0, 0x12, 0x88},  // LC, 32 kHz, mono
        {0, 3, 1, 0, 0x09, 0x88},  // Main, 48 kHz, mono
        {1, 3, 6, 0, 0x11, 0xB0},  // LC, 48 kHz, 5.1
        {1, 3, 1, 1, 0x11, 0x88},  // the private bit does not change the channels
    };
    for (const Case& c : cases) {
        const Bytes h = adts(c.profile, c.index, c.channels, c.privateBit);
        uint8_t cfg[2] = {0, 0};
        ASSERT_TRUE(CRtmpConnection::AacConfigFromAdts(h.data(), static_cast<int>(h.size()), cfg));
        EXPECT_EQ(cfg[0], c.c0) << c.profile << "/" << c.index << "/" << c.channels;
        EXPECT_EQ(cfg[1], c.c1) << c.profile << "/" << c.index << "/" << c.channels;
    }
    uint8_t cfg[2];
    // An ADTS header takes at least 7 bytes, so 6 are refused even though the bytes themselves are
    // good. The temporary vector lives until the end of the full expression, so the pointer stays
    // valid during the call.
    EXPECT_FALSE(CRtmpConnection::AacConfigFromAdts(adts(1, 3, 1, 0).data(), 6, cfg));
}

TEST(FlvTagBody, VideoTagsCarryThePayloadBehindOneLength) {
    const std::vector<Payload> key = Cut(kKeyAu);
    ASSERT_EQ(key.size(), 1u);
    EXPECT_TRUE(key[0].key);
    // The whole access unit after its first start code.
    EXPECT_EQ(VideoBody(key[0].bytes, true),
              Cat({{0x17, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1E},
                   kAud, kSc4, kSps, kSc4, kPps, kSc4, kIdr}));

    const std::vector<Payload> inter = Cut(kInterAu);
    ASSERT_EQ(inter.size(), 1u);
    EXPECT_FALSE(inter[0].key);
    // 0x27 differs from 0x17 only in the frame type, inter instead of key. The length is 2 + 4 + 4
    // = 10 = 0x0A.
    EXPECT_EQ(VideoBody(inter[0].bytes, false),
              Cat({{0x27, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A}, kAud, kSc4, kP}));

    EXPECT_TRUE(VideoBody({}, false).empty());
}

TEST(FlvTagBody, AccessUnitsAreCutAtTheStartCodeAfterEachSlice) {
    // A payload loses only the start code it begins with; delimiter, parameter sets and SEI stay
    // joined to the slice that follows them. A second slice becomes a payload of its own, with its
    // own key flag. Data that does not begin with a start code gives a single empty payload that
    // is not key, even if a start code comes later.
    struct Case {
        const char* name;
        Bytes au;
        std::vector<Payload> expected;
    } cases[] = {
        {"key frame, 4-byte codes", kKeyAu, {{Cat({kAud, kSc4, kSps, kSc4, kPps, kSc4, kIdr}), true}}},
        {"key frame, 3-byte codes", Cat({kSc3, kAud, kSc3, kSps, kSc3, kPps, kSc3, kSei, kSc3, kIdr}),
         {{Cat({kAud, kSc3, kSps, kSc3, kPps, kSc3, kSei, kSc3, kIdr}), true}}},
        {"inter frame", kInterAu, {{Cat({kAud, kSc4, kP}), false}}},
        {"two slices", Cat({kSc4, kAud, kSc4, kIdr, kSc4, kIdr2}), {{Cat({kAud, kSc4, kIdr}), true}, {kIdr2, true}}},
        {"no start code", Cat({kAud, kSc4, kP}), {{{}, false}}},
    };
    for (const Case& c : cases) {
        const std::vector<Payload> got = Cut(c.au);
        // Fatal on purpose: the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bytes, c.expected[i].bytes) << c.name << " #" << i;
            EXPECT_EQ(got[i].key, c.expected[i].key) << c.name << " #" << i;
        }
    }
    EXPECT_TRUE(CRtmpConnection::IsKeyAccessUnit(kKeyAu.data(), static_cast<int>(kKeyAu.size())));
    EXPECT_FALSE(CRtmpConnection::IsKeyAccessUnit(kInterAu.data(), static_cast<int>(kInterAu.size())));
    EXPECT_FALSE(CRtmpConnection::IsKeyAccessUnit(nullptr, 0));
}

TEST(RtmpConnectionParams, SpsAndPpsAreReplacedOnlyWhenTheyChange) {
    CRtmpConnection conn;
    // The result says whether the stored sets changed, not whether sets were found: true here on
    // first sight, false below for the same access unit.
    EXPECT_TRUE(conn.ExtractSpsPps(kKeyAu.data(), static_cast<int>(kKeyAu.size())));
    EXPECT_EQ(conn.GetSps(), kSps);
    EXPECT_EQ(conn.GetPps(), kPps);

    EXPECT_FALSE(conn.ExtractSpsPps(kKeyAu.data(), static_cast<int>(kKeyAu.size())));
    EXPECT_EQ(conn.GetSps(), kSps);

    const Bytes newSps = {0x67, 0x4D, 0x00, 0x28, 0x95, 0xA0};
    // Only the SPS differs here, so this shows that one changed set is enough for a true result
    // and that the PPS is kept.
    const Bytes changed = Cat({kSc4, kAud, kSc4, newSps, kSc4, kPps, kSc4, kIdr});
    EXPECT_TRUE(conn.ExtractSpsPps(changed.data(), static_cast<int>(changed.size())));
    EXPECT_EQ(conn.GetSps(), newSps);
    EXPECT_EQ(conn.GetPps(), kPps);

    // An access unit that begins with a slice is not looked into.
    const Bytes sliceFirst = Cat({kSc4, kP, kSc4, kSps, kSc4, kPps});
    EXPECT_FALSE(conn.ExtractSpsPps(sliceFirst.data(), static_cast<int>(sliceFirst.size())));
    EXPECT_EQ(conn.GetSps(), newSps);
}

TEST(RtmpUrlForLog, StreamKeyNeverShows) {
    struct Case {
        const char* url;
        const char* logged;
    } cases[] = {
        {"rtmp://127.0.0.1:1935/live/s3cretKey", "rtmp://127.0.0.1:1935/live/***"},
        {"rtmp://user:pw@host/app/s3cretKey?token=abc", "rtmp://host/app/***"},
        {"rtmp://host/app?auth=s3cret", "rtmp://host/app/***"},
        {"rtmp://host/app/s3cret live=1", "rtmp://host/app/***"},
        {"rtmp://host/app", "rtmp://host/app"},
        {"rtmp://host", "rtmp://host"},
        {"rtmp://Host:1935/App/s3cret", "rtmp://Host:1935/App/***"},
        {"rtmp://[::1]:1935/live/s3cret", "rtmp://[::1]:1935/live/***"},
        {"rtmp://u:pw@[fe80::1]/live/s3cret", "rtmp://[fe80::1]/live/***"},
        {"rtmp://host/live/", "rtmp://host/live/***"},
        {"rtmp://host/", "rtmp://host/"},
        {"rtmp://host/live?s3cret", "rtmp://host/live/***"},
        {"rtmps://host/live/s3cret/more", "rtmps://host/live/***"},
        {"rtmp://host s3cret=1", "rtmp://host ***"},
        {"host:1935/live/s3cret", "host:1935/live/***"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RtmpUrlForLog(c.url), c.logged) << c.url;
}

TEST(RtmpOperationQueue, MediaIsBoundedAndVideoResumesAtAKeyFrame) {
    int wakes = 0;
    // The callback counts wake-ups, one for each accepted operation; the refused posts below must
    // not add any.
    CRtmpConnection conn([&] { ++wakes; });
    EXPECT_EQ(conn.PostOperation(nullptr), 0);

    for (int i = 0; i < CRtmpConnection::kMaxQueuedMedia; ++i)
        ASSERT_EQ(conn.PostOperation(Media(OPTYPE_SEND_AUDIO, {0xFF, 0xF1, 0x4C, 0x40, 0, 0, 0, 1})), 1);
    EXPECT_EQ(conn.PostOperation(Media(OPTYPE_SEND_AUDIO, {0xFF})), 0);
    // This refusal also has a lasting effect: from here on video is held off until a key frame is
    // accepted, because later inter frames would refer to a picture that was dropped.
    EXPECT_EQ(conn.PostOperation(Media(OPTYPE_SEND_VIDEO, kKeyAu)), 0);
    // Control is never refused.
    EXPECT_EQ(conn.PostStopOperation(), 1);
    EXPECT_EQ(conn.PostStartOperation(5, "rtmp://h/app/k", true), 1);
    // Stop and start are queued on top of a full media load, so the total may exceed the media
    // bound by the control operations waiting.
    EXPECT_EQ(conn.GetQueueSize(), CRtmpConnection::kMaxQueuedMedia + 2);
    EXPECT_EQ(wakes, CRtmpConnection::kMaxQueuedMedia + 2);

    // The queue is first in, first out, so these ten are all audio from the front; the stop and
    // the start are still queued.
    for (int i = 0; i < 10; ++i) delete conn.TakeOperation();
    // Room again, but video lost a picture: inter frames wait for a key frame.
    EXPECT_EQ(conn.PostOperation(Media(OPTYPE_SEND_VIDEO, kInterAu)), 0);
    EXPECT_EQ(conn.PostOperation(Media(OPTYPE_SEND_AUDIO, {0xFF})), 1);
    // The key frame is taken and lifts the wait, which is why the same kind of inter frame refused
    // above is accepted on the next line.
    EXPECT_EQ(conn.PostOperation(Media(OPTYPE_SEND_VIDEO, kKeyAu)), 1);
    EXPECT_EQ(conn.PostOperation(Media(OPTYPE_SEND_VIDEO, kInterAu)), 1);

    // The queue stays first in, first out.
    int audio = 0;
    RtmpOperation* op;
    std::vector<int> tail;
    while ((op = conn.TakeOperation())) {
        if (op->iType == OPTYPE_SEND_AUDIO) ++audio;
        else tail.push_back(op->iType);
        delete op;
    }
    // Of the full load ten were taken out above and one was added after room was made; the refused
    // one must not appear.
    EXPECT_EQ(audio, CRtmpConnection::kMaxQueuedMedia - 10 + 1);
    EXPECT_EQ(tail, (std::vector<int>{OPTYPE_STOP_RTMP, OPTYPE_START_RTMP, OPTYPE_SEND_VIDEO, OPTYPE_SEND_VIDEO}));
    EXPECT_EQ(conn.GetQueueSize(), 0);
}

// The operations are run on the test's own thread by DoRtmpOperations, so the reports can be
// compared right after the call without waiting.
TEST(RtmpConnectionReports, StartStopAndOtherKinds) {
    RecordingSink sink;
    CRtmpConnection conn;
    conn.SetSink(&sink);
    const std::string closed = "rtmp://127.0.0.1:" + std::to_string(ClosedPort()) + "/live/k";

    // A closed port: the start reports failure; media while down is freed
    // unsent; a stop reports the close; a kind of no meaning only logs.
    conn.PostStartOperation(1, closed.c_str(), true);
    conn.PostOperation(Media(OPTYPE_SEND_AUDIO, {0xFF, 0xF1, 0x4C, 0x40, 0, 0, 0, 1}));
    conn.PostOperation(Media(OPTYPE_SEND_VIDEO, kKeyAu));
    conn.DoRtmpOperations();
    EXPECT_EQ(sink.calls, "S-");
    EXPECT_FALSE(conn.IsConnected());
    // A failed start keeps its URL; only the stop below clears it. That is why the next pass makes
    // another attempt before it handles the stop.
    EXPECT_EQ(conn.GetUrl(), closed);
    EXPECT_EQ(conn.GetQueueSize(), 0);

    conn.PostStopOperation();
    conn.DoRtmpOperations();  // the pass tries the set URL once more first
    // The extra attempt of that pass fails as well but adds no second "S-": the sink hears one
    // result for each ordered start.
    EXPECT_EQ(sink.calls, "S-C");
    EXPECT_TRUE(conn.GetUrl().empty());

    // Made by hand and passed directly, not through the queue, so it still belongs to the test
    // after the call and is deleted here.
    RtmpOperation* other = RtmpOperation::Make(7, 9, 9, 3, nullptr, 0);
    EXPECT_EQ(conn.DoRtmpOperation(other), 0);
    delete other;
    EXPECT_EQ(conn.DoRtmpOperation(nullptr), 0);

    // An empty URL fails at once.
    conn.PostStartOperation(2, "", true);
    conn.DoRtmpOperations();
    EXPECT_EQ(sink.calls, "S-CS-");
    conn.SetSink(nullptr);
}

// An rtmps address: the server's certificate is checked, against the
// system's authorities or the file given, with the host name; one that fails
// the check gets nothing over TLS (neither the RTMP handshake nor, later, the
// stream key) and the start fails as untrusted. One that passes gets the
// RTMP handshake over the session made here.
TEST(RtmpConnectionTls, OnlyAServerThatPassesTheCertificateCheckGetsTheStream) {
    const char* base = std::getenv("LUMORA_TEST_TMP");
    const std::string dir = std::string(base && *base ? base : "/tmp") + "/rtmps-" + std::to_string(getpid());
    // The two certificates let the cases fail for one reason each: "server" names the address that
    // is dialled, "other" names a different host.
    ASSERT_TRUE(tlspeer::MakeSelfSigned(dir, "server", "IP:127.0.0.1"));
    ASSERT_TRUE(tlspeer::MakeSelfSigned(dir, "other", "DNS:other.invalid"));
    const auto pem = [&](const std::string& name) { return dir + "/" + name + ".pem"; };
    // The first case has the right name but no authority that vouches for it; the second is
    // vouched for by the file but has the wrong name; only the third passes both halves of the
    // check.
    struct Case {
        const char* name;
        const char* cert;    // the server's
        const char* caFile;  // empty: the system's authorities
        bool trusted;
    } cases[] = {
        {"self-signed", "server", "", false},
        {"another host's", "other", "other", false},
        {"trusted", "server", "server", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tlspeer::Peer peer(dir + "/peer-" + c.name, pem(c.cert), dir + "/" + c.cert + ".key", "raw");
        ASSERT_GT(peer.port(), 0);
        // The setting is static and so shared by all connections. It has to be in place before the
        // start runs, and it is cleared after the loop so that later tests begin with the system's
        // authorities.
        CRtmpConnection::SetCaFile(*c.caFile ? pem(c.caFile) : std::string());
        RecordingSink sink;
        CRtmpConnection conn;
        conn.SetSink(&sink);
        const std::string url = "rtmps://127.0.0.1:" + std::to_string(peer.port()) + "/live/k3y-of-stream";
        conn.PostStartOperation(1, url.c_str(), true);
        conn.DoRtmpOperations();
        EXPECT_EQ(sink.calls, "S-") << "the peer never answers the RTMP handshake";
        // All three cases report "S-", so this flag is what tells a rejected certificate from a
        // server that passed the check and then stayed silent.
        EXPECT_EQ(conn.LastStartUntrusted(), !c.trusted);
        // The peer's records are read only once it has counted the connection; reading them
        // earlier could find them still empty.
        ASSERT_TRUE(peer.WaitConnections(1, 10000));
        const std::vector<std::string> handshakes = peer.handshakes();
        // Exactly one handshake also shows that a failed start is not followed by a second attempt
        // within the pass.
        ASSERT_EQ(handshakes.size(), 1u);
        EXPECT_EQ(handshakes[0], c.trusted ? "ok" : "failed");
        const std::vector<std::string> received = peer.received();
        if (c.trusted) {
            ASSERT_EQ(received.size(), 1u);
            ASSERT_FALSE(received[0].empty());
            EXPECT_EQ(received[0][0], '\x03') << "RTMP's first byte, over TLS";
        } else {
            EXPECT_TRUE(received.empty());
        }
        conn.SetSink(nullptr);
    }
    CRtmpConnection::SetCaFile(std::string());
}
