// The storage client against the local object store: round trips, multipart
// uploads and their listings, the store's refusals and injected faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/oss/OssClient.h"
#include "platform/oss/OssCrc64.h"
#include "tests/oss/LocalStore.h"
#include "tests/oss/StoreTest.h"

namespace {

namespace fs = std::filesystem;
using oss_test::LocalStore;
using oss_test::PatternBytes;
using oss_test::ReadFile;
using oss_test::WriteFile;

// One of the default buckets of StoreOptions, so it exists without being created first.
constexpr char kBucket[] = "kelvo";
constexpr size_t kMiB = 1024 * 1024;

class HttpIoEnvironment : public ::testing::Environment {
public:
    // Runs before the first test, because the control requests of LocalStore go through the same
    // HTTP layer. The framework owns the environment object and deletes it.
    void SetUp() override { ASSERT_EQ(oss::HttpIoInitialize(nullptr, 0), 0); }
    void TearDown() override { oss::HttpIoDeinitialize(); }
};
::testing::Environment* const g_httpIo = ::testing::AddGlobalTestEnvironment(new HttpIoEnvironment);

// Each call makes its own controller, so limits set through one test's options do not reach
// another's. The defaults are the account the store was started with; tests pass a wrong or empty
// value for the one setting they are about.
oss::RequestOptions MakeOptions(const std::string& endpoint, const std::string& secret = oss_test::kSecret,
                                const std::string& keyId = oss_test::kKeyId) {
    oss::RequestOptions options;
    options.config.endpoint = endpoint;
    options.config.accessKeyId = keyId;
    options.config.accessKeySecret = secret;
    options.ctl = std::make_unique<oss::HttpController>();
    return options;
}

// Text for failed assertions, in the form "404 NoSuchKey <message> id=<request id>".
std::string Describe(const oss::Status& s) {
    return std::to_string(s.code) + " " + s.errorCode + " " + s.errorMsg + " id=" + s.requestId;
}

class OssClient : public oss_test::StoreTest {
protected:
    // A fatal assertion leaves just the function it stands in, so a failure in the base SetUp has
    // to be asked for here before going on.
    void SetUp() override {
        StoreTest::SetUp();
        if (HasFatalFailure()) return;
        // For a parameterised test the name contains a slash, such as
        // "PutThenGetGivesTheSameBytes/OneByte", so each case has a folder of its own.
        m_dir = oss_test::FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    static LocalStore& Store() { return *s_store; }
    oss::RequestOptions Options() const { return MakeOptions(s_store->IpEndpoint()); }

    // A multipart upload of file in parts of partBytes; the upload id.
    std::string UploadInParts(const oss::RequestOptions& options, const std::string& key, const fs::path& file,
                              int64_t partBytes) {
        // The checks in this helper are EXPECT, since the fatal ones cannot be used in a function
        // that returns a value. After a failure it goes on, so the caller has to check what it
        // relies on.
        std::string uploadId;
        const oss::Status init = oss::InitMultipartUpload(options, kBucket, key, &uploadId);
        EXPECT_TRUE(init.IsOk()) << Describe(init);
        const int64_t size = static_cast<int64_t>(fs::file_size(file));
        int part = 1;
        // Part numbers start at 1. partBytes must be above zero or the loop does not end, and an
        // empty file gives an upload without parts.
        for (int64_t at = 0; at < size; at += partBytes, ++part) {
            // The last field is the end of the range, not its length. A file of 12 bytes in parts
            // of 5 gives 0 to 5, 5 to 10 and 10 to 12, where the minimum cuts the last part to the
            // file's size.
            const oss::UploadFile range{file.string(), at, std::min(size, at + partBytes)};
            const oss::Status s = oss::UploadPartFromFile(options, kBucket, key, uploadId, part, range);
            EXPECT_TRUE(s.IsOk()) << part << ": " << Describe(s);
        }
        return uploadId;
    }

    fs::path m_dir;
};

struct RoundTripCase {
    // Becomes the last part of the test name, so it must be unique in the list and made of
    // letters, digits and underscores.
    const char* name;
    size_t size;
    // True puts the bucket into the host name, false into the path.
    bool hostStyle;
    const char* key;
};

// Takes the store and scratch folder from OssClient and adds the parameter, so each case runs with
// its own SetUp.
class OssRoundTrip : public OssClient, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(OssRoundTrip, PutThenGetGivesTheSameBytes) {
    const RoundTripCase& c = GetParam();
    const oss::RequestOptions options =
        MakeOptions(c.hostStyle ? Store().HostEndpoint() : Store().IpEndpoint());
    // The seed depends on the size, so cases of different sizes use different seeds: size 1 gives
    // seed 4.
    const std::string content = PatternBytes(c.size, static_cast<uint32_t>(c.size) + 3);
    oss::KeyValues putHeaders;
    const oss::Status put = oss::PutObjectFromBuffer(options, kBucket, c.key, content, {}, &putHeaders);
    ASSERT_TRUE(put.IsOk()) << Describe(put);
    EXPECT_FALSE(put.requestId.empty());
    // The store sends its checksum as decimal text, so the local CRC-64 is turned into text for
    // the comparison.
    EXPECT_EQ(oss::HeaderValue(putHeaders, "x-oss-hash-crc64ecma"),
              std::to_string(oss::Crc64(0, content.data(), content.size())));
    std::string stored;
    // Read through the control interface and not with a get, so an error that put and get share
    // cannot cancel itself out here.
    ASSERT_TRUE(Store().StoredObject(kBucket, c.key, &stored));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of up to 20 MiB.
    EXPECT_TRUE(stored == content);

    const fs::path target = m_dir / "got.bin";
    const oss::Status get = oss::GetObjectToFile(options, kBucket, c.key, target.string());
    ASSERT_TRUE(get.IsOk()) << Describe(get);
    EXPECT_TRUE(ReadFile(target) == content);
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    // Exactly one request each: a hidden second attempt would show here even though the bytes are
    // right.
    EXPECT_EQ(Store().Count("PutObject"), 1);
    EXPECT_EQ(Store().Count("GetObject"), 1);
}

// The empty cases use keys ending in a slash, the form of a directory marker. One key has
// multi-byte UTF-8 characters and a space, so its encoding in the URL and in the signature must
// agree with the store's.
INSTANTIATE_TEST_SUITE_P(
    Sizes, OssRoundTrip,
    ::testing::Values(RoundTripCase{"ZeroBytePathStyle", 0, false, "a/b/c/"},
                      RoundTripCase{"ZeroByteHostStyle", 0, true, "a/b/c/"},
                      RoundTripCase{"OneByte", 1, false, "one.bin"},
                      RoundTripCase{"OneByteHostStyle", 1, true, "dir/one.bin"},
                      RoundTripCase{"TwentyMiB", 20 * kMiB, false, "big/\xe5\xbd\x95\xe5\x88\xb6 1.mp4"},
                      RoundTripCase{"TwentyMiBHostStyle", 20 * kMiB, true, "big/twenty.mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OssClient, GetNeverWritesThroughWhatLiesAtTheTemporaryName) {
    const oss::RequestOptions options = Options();
    const std::string content = PatternBytes(5000, 7);
    ASSERT_TRUE(oss::PutObjectFromBuffer(options, kBucket, "k.bin", content).IsOk());
    const fs::path victim = m_dir / "victim.txt";
    WriteFile(victim, "untouched");
    // Both kinds of link lead to the victim's content in different ways: opening a symbolic link
    // follows it to the other file, while a hard link is a second name for the same data. Opening
    // and truncating the temporary name would destroy the victim in either case.
    for (const bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink ? "hard link" : "symbolic link");
        const fs::path target = m_dir / (hardLink ? "hard.bin" : "soft.bin");
        const fs::path temp = target.string() + ".tmp";
        if (hardLink)
            fs::create_hard_link(victim, temp);
        else
            fs::create_symlink(victim, temp);
        const oss::Status get = oss::GetObjectToFile(options, kBucket, "k.bin", target.string());
        ASSERT_TRUE(get.IsOk()) << Describe(get);
        // The get has to succeed despite the occupied name; refusing to download would not be
        // enough.
        EXPECT_TRUE(ReadFile(target) == content);
        EXPECT_EQ(ReadFile(victim), "untouched");
        // symlink_status looks at the name itself. Plain exists would follow a symbolic link and
        // report on its target instead.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    }
}

TEST_F(OssClient, MultipartUploadOf25MiBIn5MiBParts) {
    const oss::RequestOptions options = Options();
    const std::string key = "rec/0123456789abcdef0123456789abcdef.mp4";
    const std::string content = PatternBytes(25 * kMiB, 25);
    const fs::path file = m_dir / "file.mp4";
    WriteFile(file, content);
    // 25 MiB in steps of 5 MiB starts parts at 0, 5, 10, 15 and 20 MiB, so the last part is
    // full-sized too.
    const std::string uploadId = UploadInParts(options, key, file, 5 * kMiB);
    EXPECT_EQ(Store().Count("UploadPart"), 5);

    std::vector<oss::PartInfo> parts;
    const oss::Status listed = oss::ListAllUploadParts(options, kBucket, key, uploadId, &parts);
    ASSERT_TRUE(listed.IsOk()) << Describe(listed);
    ASSERT_EQ(parts.size(), 5u);
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].partNumber, static_cast<int>(i + 1));
        EXPECT_EQ(parts[i].size, static_cast<int64_t>(5 * kMiB));
        EXPECT_TRUE(parts[i].hasCrc64);
        // Part i starts at i times 5 MiB: for i = 2 that is byte 10485760. A part stored under the
        // wrong number or read from the wrong offset gives another checksum.
        EXPECT_EQ(parts[i].crc64, oss::Crc64(0, content.data() + i * 5 * kMiB, 5 * kMiB));
    }
    oss::KeyValues done;
    // The listed parts go straight back as the completion list, so the client needs no record of
    // its own of what each part upload answered.
    const oss::Status completed = oss::CompleteMultipartUpload(options, kBucket, key, uploadId, parts, {}, &done);
    ASSERT_TRUE(completed.IsOk()) << Describe(completed);
    // The checksum of the finished object is that of the whole content in order, not a value built
    // from the part checksums as text.
    EXPECT_EQ(oss::HeaderValue(done, "x-oss-hash-crc64ecma"),
              std::to_string(oss::Crc64(0, content.data(), content.size())));
    std::string stored;
    ASSERT_TRUE(Store().StoredObject(kBucket, key, &stored));
    EXPECT_TRUE(stored == content);

    // The finished upload is gone from the listing.
    oss::ListUploadsResult uploads;
    oss::ListUploadsParams params;
    params.prefix = key;
    ASSERT_TRUE(oss::ListMultipartUploads(options, kBucket, params, &uploads).IsOk());
    EXPECT_TRUE(uploads.uploads.empty());
    EXPECT_EQ(uploads.nextUploadIdMarker, "");
}

TEST_F(OssClient, ListsUploadsPastOneThousand) {
    const oss::RequestOptions options = Options();
    // Three more than fit on one page of 1000, so the listing has to be continued once.
    constexpr int kUploads = 1003;
    std::vector<std::string> ids;
    for (int i = 0; i < kUploads; ++i) {
        std::string id;
        // Three keys, several uploads each, plus one key outside the prefix.
        const std::string key = "many/k" + std::to_string(i % 3) + ".mp4";
        ASSERT_TRUE(oss::InitMultipartUpload(options, kBucket, key, &id).IsOk());
        ids.push_back(id);
    }
    std::string outside;
    // This id is not added to ids, so an upload returned from outside the prefix would upset the
    // size check and the final comparison.
    ASSERT_TRUE(oss::InitMultipartUpload(options, kBucket, "other/k.mp4", &outside).IsOk());

    oss::ListUploadsParams params;
    params.prefix = "many/";
    std::vector<oss::UploadInfo> all;
    int pages = 0;
    for (;;) {
        oss::ListUploadsResult page;
        const oss::Status s = oss::ListMultipartUploads(options, kBucket, params, &page);
        ASSERT_TRUE(s.IsOk()) << Describe(s);
        ++pages;
        all.insert(all.end(), page.uploads.begin(), page.uploads.end());
        // Must be fatal: back() on an empty vector is undefined, and an empty page marked as
        // truncated would repeat the loop without progress.
        ASSERT_FALSE(page.uploads.empty());
        EXPECT_EQ(page.nextKeyMarker, page.uploads.back().key);
        EXPECT_EQ(page.nextUploadIdMarker, page.uploads.back().uploadId);
        // Leaves before the size check, which holds for full pages; the last one has just 3
        // uploads.
        if (!page.truncated) break;
        EXPECT_EQ(page.uploads.size(), 1000u);
        // Both markers are needed. Where a page ends in the middle of one key's uploads, the key
        // alone does not say which of them were already returned.
        params.keyMarker = page.nextKeyMarker;
        params.uploadIdMarker = page.nextUploadIdMarker;
    }
    EXPECT_EQ(pages, 2);
    ASSERT_EQ(all.size(), static_cast<size_t>(kUploads));
    std::vector<std::string> seen;
    for (size_t i = 0; i < all.size(); ++i) {
        seen.push_back(all[i].uploadId);
        if (i > 0) {
            // Neighbours may have equal keys, since each key has several uploads, so the order is
            // not strict.
            EXPECT_LE(all[i - 1].key, all[i].key);
        }
    }
    // The listing is ordered by key and the ids by creation, so both are sorted first. Equal lists
    // then mean that no upload was lost or returned twice between the pages.
    std::sort(seen.begin(), seen.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(seen, ids);
}

TEST_F(OssClient, ListsPartsPastOneThousandAcrossPages) {
    const oss::RequestOptions options = Options();
    const std::string key = "parts/many.mp4";
    constexpr int kParts = 1002;
    // One byte for each part, which keeps more than a thousand part uploads small.
    const std::string content = PatternBytes(kParts, 9);
    const fs::path file = m_dir / "tiny.bin";
    WriteFile(file, content);
    const std::string uploadId = UploadInParts(options, key, file, 1);
    // Fatal, because UploadInParts does not stop on errors and the page arithmetic below needs all
    // 1002 parts.
    ASSERT_EQ(Store().Count("UploadPart"), kParts);

    oss::ListPartsResult first;
    ASSERT_TRUE(oss::ListUploadParts(options, kBucket, key, uploadId, {}, &first).IsOk());
    EXPECT_EQ(first.parts.size(), 1000u);
    EXPECT_TRUE(first.truncated);
    // The marker is text and names the last part on the page; the next page begins after it, with
    // part 1001.
    EXPECT_EQ(first.nextPartNumberMarker, "1000");

    std::vector<oss::PartInfo> parts;
    const oss::Status s = oss::ListAllUploadParts(options, kBucket, key, uploadId, &parts);
    ASSERT_TRUE(s.IsOk()) << Describe(s);
    ASSERT_EQ(parts.size(), static_cast<size_t>(kParts));
    for (int i = 0; i < kParts; ++i) {
        EXPECT_EQ(parts[i].partNumber, i + 1);
        // Each checksum covers a single byte, which ties every listed part to its position in the
        // file.
        EXPECT_EQ(parts[i].crc64, oss::Crc64(0, content.data() + i, 1));
    }
    EXPECT_EQ(Store().Count("ListParts"), 3);  // one above, two pages here

    // Small pages walk the same list.
    std::vector<oss::PartInfo> again;
    // 1002 parts in pages of 333 make four requests: three full pages and one with the last 3
    // parts.
    ASSERT_TRUE(oss::ListAllUploadParts(options, kBucket, key, uploadId, &again, 333).IsOk());
    EXPECT_EQ(again.size(), static_cast<size_t>(kParts));

    ASSERT_TRUE(oss::AbortMultipartUpload(options, kBucket, key, uploadId).IsOk());
    // An aborted upload is unknown to the store, so its id gives the same kind of answer as one
    // that never existed.
    const oss::Status gone = oss::ListUploadParts(options, kBucket, key, uploadId, {}, &first);
    EXPECT_EQ(gone.code, 404);
    EXPECT_EQ(gone.errorCode, "NoSuchUpload");
}

TEST_F(OssClient, WrongCredentialsAndSkewedDateAreRefused) {
    const oss::Status wrongSecret =
        oss::PutObjectFromBuffer(MakeOptions(Store().IpEndpoint(), "WrongSecretWrongSecretWrongSec"), kBucket, "a/", "");
    EXPECT_EQ(wrongSecret.code, 403);
    EXPECT_EQ(wrongSecret.errorCode, "SignatureDoesNotMatch");
    EXPECT_FALSE(wrongSecret.errorMsg.empty());
    // Request ids of the store have 24 characters, and the client must keep the id for refused
    // requests as well.
    EXPECT_EQ(wrongSecret.requestId.size(), 24u);

    // The secret is right and the id unknown, so the store has to name the id and not the
    // signature as the reason.
    const oss::Status wrongId = oss::PutObjectFromBuffer(
        MakeOptions(Store().IpEndpoint(), oss_test::kSecret, "LTAI5tSomeoneElse"), kBucket, "a/", "");
    EXPECT_EQ(wrongId.code, 403);
    EXPECT_EQ(wrongId.errorCode, "InvalidAccessKeyId");

    // A correctly signed request whose Date lies 20 minutes back.
    const oss::KeyValues oldDate = {{"Date", oss::HttpDate(std::time(nullptr) - 20 * 60)}};
    // The given Date replaces the client's own and has to be part of what is signed. If it were
    // left out of the signature, the answer would be SignatureDoesNotMatch instead.
    const oss::Status skewed = oss::PutObjectFromBuffer(Options(), kBucket, "a/", "", oldDate);
    EXPECT_EQ(skewed.code, 403);
    EXPECT_EQ(skewed.errorCode, "RequestTimeTooSkewed");
    const oss::KeyValues nearDate = {{"Date", oss::HttpDate(std::time(nullptr) - 5 * 60)}};
    // Five minutes back is accepted and twenty refused, so the store's limit lies between the two.
    EXPECT_TRUE(oss::PutObjectFromBuffer(Options(), kBucket, "a/", "", nearDate).IsOk());

    const oss::Status noBucket = oss::PutObjectFromBuffer(Options(), "nobucket", "a/", "");
    EXPECT_EQ(noBucket.code, 404);
    EXPECT_EQ(noBucket.errorCode, "NoSuchBucket");
    std::string stored;
    // Nothing was put under this key, so the lookup has to report that there is no such object.
    EXPECT_FALSE(Store().StoredObject(kBucket, "b/", &stored));

    // A wrong secret on a large part is refused before its body is sent,
    // and the next request on the same options still works.
    const fs::path file = m_dir / "part.bin";
    WriteFile(file, PatternBytes(2 * kMiB, 1));
    std::string uploadId;
    // Started with the right credentials, so the upload id is valid and the signature is the one
    // thing wrong with the part request below.
    ASSERT_TRUE(oss::InitMultipartUpload(Options(), kBucket, "p.mp4", &uploadId).IsOk());
    const oss::RequestOptions wrong = MakeOptions(Store().IpEndpoint(), "WrongSecretWrongSecretWrongSec");
    const oss::Status part =
        oss::UploadPartFromFile(wrong, kBucket, "p.mp4", uploadId, 1, {file.string(), 0, 2 * (int64_t)kMiB});
    EXPECT_EQ(part.code, 403);
    EXPECT_EQ(part.errorCode, "SignatureDoesNotMatch");
}

TEST_F(OssClient, FailedGetLeavesNoPartialFile) {
    const oss::RequestOptions options = Options();
    const std::string content = PatternBytes(3 * kMiB, 5);
    ASSERT_TRUE(oss::PutObjectFromBuffer(options, kBucket, "f.bin", content).IsOk());
    const fs::path target = m_dir / "target.bin";
    const fs::path temp = target.string() + ".tmp";

    // Missing object: the store's status and code, no file.
    const oss::Status missing = oss::GetObjectToFile(options, kBucket, "nothing.bin", target.string());
    EXPECT_EQ(missing.code, 404);
    EXPECT_EQ(missing.errorCode, "NoSuchKey");
    EXPECT_FALSE(missing.requestId.empty());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(temp));

    // The reply is cut after 1 MiB of 3: an earlier file there stays as it was.
    WriteFile(target, "previous");
    ASSERT_TRUE(Store().Fault("kind=GetObject&action=cut&after=1048576"));
    const oss::Status cut = oss::GetObjectToFile(options, kBucket, "f.bin", target.string());
    // The client has a status and headers by then, but an incomplete body counts as a failed
    // transfer and not as a short success.
    EXPECT_EQ(cut.code, oss::kStatusTransportFailed) << Describe(cut);
    EXPECT_EQ(ReadFile(target), "previous");
    EXPECT_FALSE(fs::exists(temp));

    // The bytes arrive whole but their CRC-64 differs from the store's.
    fs::remove(target);
    ASSERT_TRUE(Store().Fault("kind=GetObject&action=badcrc"));
    const oss::Status badCrc = oss::GetObjectToFile(options, kBucket, "f.bin", target.string());
    // The length is right this time, so the comparison of checksums is what catches it. It must
    // come before the temporary file takes the target's name.
    EXPECT_EQ(badCrc.code, oss::kStatusCrcMismatch) << Describe(badCrc);
    EXPECT_EQ(badCrc.errorCode, "CrcMismatch");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(temp));

    // A folder that does not exist.
    const oss::Status noFolder = oss::GetObjectToFile(options, kBucket, "f.bin", (m_dir / "no/such.bin").string());
    // A local failure has a code of its own, apart from transport errors and from what the store
    // answers.
    EXPECT_EQ(noFolder.code, oss::kStatusFileFailed);

    // With the faults used up the same get succeeds.
    const oss::Status ok = oss::GetObjectToFile(options, kBucket, "f.bin", target.string());
    ASSERT_TRUE(ok.IsOk()) << Describe(ok);
    EXPECT_TRUE(ReadFile(target) == content);
}

// Answers to a whole-object get that are not the whole object: each fails,
// names itself, and leaves an earlier file in place.
struct PartialGetCase {
    const char* name;
    // Form text passed to LocalStore::Fault as it stands.
    const char* fault;
    // The client's own status, not the HTTP status the store sent.
    int code;
};

// Each case starts with a reset store, so a fault from one reply does not reach the next.
class OssPartialGet : public OssClient, public ::testing::WithParamInterface<PartialGetCase> {};

TEST_P(OssPartialGet, IsNoSuccessAndKeepsTheEarlierFile) {
    const oss::RequestOptions options = Options();
    const std::string content = PatternBytes(2 * kMiB, 9);
    ASSERT_TRUE(oss::PutObjectFromBuffer(options, kBucket, "p.bin", content).IsOk());
    const fs::path target = m_dir / (std::string(GetParam().name) + ".bin");
    // Put there before the fault is set, so any write to the target during the failed get would
    // show.
    WriteFile(target, "previous");
    ASSERT_TRUE(Store().Fault(GetParam().fault));
    // The get asks for the whole object without a range, so the reply has to be judged by its
    // status, its length and its checksum together.
    const oss::Status got = oss::GetObjectToFile(options, kBucket, "p.bin", target.string());
    EXPECT_EQ(got.code, GetParam().code) << Describe(got);
    EXPECT_FALSE(got.IsOk());
    EXPECT_EQ(ReadFile(target), "previous");
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
}

// 2097152 bytes is the full 2 MiB, so in the second case nothing is missing and the 206 status
// alone makes the reply wrong. The four cases expect three different codes, which lets a caller
// tell a wrong kind of reply from a broken connection and from damaged data.
INSTANTIATE_TEST_SUITE_P(
    Replies, OssPartialGet,
    ::testing::Values(PartialGetCase{"FirstMiBAs206", "kind=GetObject&action=partial&after=1048576",
                                     oss::kStatusBadReply},
                      PartialGetCase{"AllBytesAs206", "kind=GetObject&action=partial&after=2097152",
                                     oss::kStatusBadReply},
                      PartialGetCase{"CutAfterOneMiB", "kind=GetObject&action=cut&after=1048576",
                                     oss::kStatusTransportFailed},
                      PartialGetCase{"WrongCrc", "kind=GetObject&action=badcrc", oss::kStatusCrcMismatch}),
    [](const ::testing::TestParamInfo<PartialGetCase>& info) { return std::string(info.param.name); });

TEST_F(OssClient, CrcMismatchFailsPutPartAndCompletion) {
    const oss::RequestOptions options = Options();
    // The store's reply reports a checksum that does not match, so the client has to fail a put
    // that was answered with success.
    ASSERT_TRUE(Store().Fault("kind=PutObject&action=badcrc"));
    EXPECT_EQ(oss::PutObjectFromBuffer(options, kBucket, "x.bin", "abc").code, oss::kStatusCrcMismatch);

    const std::string key = "crc/x.mp4";
    const std::string content = PatternBytes(300 * 1024, 3);
    const fs::path file = m_dir / "x.mp4";
    WriteFile(file, content);
    std::string uploadId;
    ASSERT_TRUE(oss::InitMultipartUpload(options, kBucket, key, &uploadId).IsOk());
    ASSERT_TRUE(Store().Fault("kind=UploadPart&part=2&action=badcrc"));
    // 153600 bytes, half of the 307200 in the file. Part 1 runs from 0 to 153600 and part 2 from
    // there to the end.
    const int64_t half = 150 * 1024;
    // The fault names part 2, so it is not used up by this request and waits for the next one.
    EXPECT_TRUE(oss::UploadPartFromFile(options, kBucket, key, uploadId, 1, {file.string(), 0, half}).IsOk());
    const oss::Status part2 = oss::UploadPartFromFile(options, kBucket, key, uploadId, 2, {file.string(), half, 2 * half});
    EXPECT_EQ(part2.code, oss::kStatusCrcMismatch) << Describe(part2);

    std::vector<oss::PartInfo> parts;
    ASSERT_TRUE(oss::ListAllUploadParts(options, kBucket, key, uploadId, &parts).IsOk());
    // Set just before the completion it is meant for; the listing above is another kind of request
    // and does not use it.
    ASSERT_TRUE(Store().Fault("kind=CompleteMultipartUpload&action=badcrc"));
    const oss::Status done = oss::CompleteMultipartUpload(options, kBucket, key, uploadId, parts);
    EXPECT_EQ(done.code, oss::kStatusCrcMismatch) << Describe(done);
    // The store did answer, so its request id is kept beside the client's own mismatch code.
    EXPECT_FALSE(done.requestId.empty());
}

TEST_F(OssClient, InjectedFailuresReportTheStoresAnswer) {
    const oss::RequestOptions options = Options();
    const std::string key = "faults/f.mp4";
    const fs::path file = m_dir / "f.mp4";
    const std::string content = PatternBytes(3 * 120 * 1024, 4);
    WriteFile(file, content);

    // Without an action in the form, the status and code are what the store answers with.
    ASSERT_TRUE(Store().Fault("kind=InitiateMultipartUpload&status=503&code=ServiceUnavailable"));
    std::string uploadId;
    const oss::Status init = oss::InitMultipartUpload(options, kBucket, key, &uploadId);
    EXPECT_EQ(init.code, 503);
    EXPECT_EQ(init.errorCode, "ServiceUnavailable");
    EXPECT_EQ(init.errorMsg, "injected failure");
    EXPECT_FALSE(init.requestId.empty());
    // The fault was good for one request, so the same call now gets an id.
    ASSERT_TRUE(oss::InitMultipartUpload(options, kBucket, key, &uploadId).IsOk());

    // 500 on part 2 only; the other parts and a second try of part 2 go through.
    ASSERT_TRUE(Store().Fault("kind=UploadPart&part=2&status=500&code=InternalError"));
    // 122880 bytes a part, three parts in 368640. Part 3 runs from 245760 to the end of the file.
    const int64_t p = 120 * 1024;
    for (int part = 1; part <= 3; ++part) {
        const oss::Status s =
            oss::UploadPartFromFile(options, kBucket, key, uploadId, part, {file.string(), (part - 1) * p, part * p});
        if (part == 2) {
            EXPECT_EQ(s.code, 500);
            EXPECT_EQ(s.errorCode, "InternalError");
        } else {
            EXPECT_TRUE(s.IsOk()) << part << ": " << Describe(s);
        }
    }
    // A failed part can be sent again under the same number and upload id, without starting the
    // upload over.
    EXPECT_TRUE(oss::UploadPartFromFile(options, kBucket, key, uploadId, 2, {file.string(), p, 2 * p}).IsOk());

    // The store drops the connection halfway through a part's body. libcurl
    // sends a request once more on a fresh connection when a reused one died
    // before any answer, so the store cuts that one too.
    ASSERT_TRUE(Store().Fault("kind=UploadPart&action=cut&after=50000&times=2"));
    const oss::Status cut = oss::UploadPartFromFile(options, kBucket, key, uploadId, 3, {file.string(), 2 * p, 3 * p});
    EXPECT_EQ(cut.code, oss::kStatusTransportFailed) << Describe(cut);

    ASSERT_TRUE(Store().Fault("kind=ListMultipartUploads&status=500"));
    oss::ListUploadsResult uploads;
    EXPECT_EQ(oss::ListMultipartUploads(options, kBucket, {}, &uploads).code, 500);
    ASSERT_TRUE(oss::ListMultipartUploads(options, kBucket, {}, &uploads).IsOk());
    // One upload, although two were asked for: the one answered with 503 left nothing behind.
    ASSERT_EQ(uploads.uploads.size(), 1u);
    EXPECT_EQ(uploads.nextUploadIdMarker, uploadId);

    ASSERT_TRUE(Store().Fault("kind=ListParts&status=500"));
    std::vector<oss::PartInfo> parts;
    EXPECT_EQ(oss::ListAllUploadParts(options, kBucket, key, uploadId, &parts).code, 500);
    ASSERT_TRUE(oss::ListAllUploadParts(options, kBucket, key, uploadId, &parts).IsOk());
    // Still three: the second try of part 2 did not add an entry, and the broken resend of part 3
    // did not remove the part stored before it.
    ASSERT_EQ(parts.size(), 3u);

    ASSERT_TRUE(Store().Fault("kind=CompleteMultipartUpload&status=500"));
    EXPECT_EQ(oss::CompleteMultipartUpload(options, kBucket, key, uploadId, parts).code, 500);
    // The 500 did not end the upload, so the same id and part list can be used again. The stored
    // bytes below show that the cut resend did not damage part 3.
    ASSERT_TRUE(oss::CompleteMultipartUpload(options, kBucket, key, uploadId, parts).IsOk());
    std::string stored;
    ASSERT_TRUE(Store().StoredObject(kBucket, key, &stored));
    EXPECT_TRUE(stored == content);

    // The store checks what it is given: a wrong ETag is not completed.
    std::string second;
    // The first upload is finished and its id used up, so the check needs a new one; the same key
    // may be used again.
    ASSERT_TRUE(oss::InitMultipartUpload(options, kBucket, key, &second).IsOk());
    ASSERT_TRUE(oss::UploadPartFromFile(options, kBucket, key, second, 1, {file.string(), 0, p}).IsOk());
    ASSERT_TRUE(oss::ListAllUploadParts(options, kBucket, key, second, &parts).IsOk());
    parts[0].etag = "\"00000000000000000000000000000000\"";
    // The checksum is marked as absent, which leaves the part described by its number and the
    // wrong ETag.
    parts[0].hasCrc64 = false;
    EXPECT_EQ(oss::CompleteMultipartUpload(options, kBucket, key, second, parts).errorCode, "InvalidPart");
}

TEST_F(OssClient, StalledStoreTimesOutAndShortDelaysPass) {
    oss::RequestOptions options = Options();
    ASSERT_TRUE(oss::PutObjectFromBuffer(options, kBucket, "slow.bin", "x").IsOk());
    const fs::path target = m_dir / "slow.bin";

    // Runs with the controller's default limits, under which a pause of 0.3 seconds is no failure.
    ASSERT_TRUE(Store().Fault("kind=GetObject&action=delay&seconds=0.3"));
    EXPECT_TRUE(oss::GetObjectToFile(options, kBucket, "slow.bin", target.string()).IsOk());

    // Less than 1 byte a second for 1 second now ends the transfer. The store stays silent for 4
    // seconds, so the client gives up well before the reply comes.
    options.ctl->lowSpeedLimitBps = 1;
    options.ctl->lowSpeedTimeS = 1;
    ASSERT_TRUE(Store().Fault("kind=GetObject&action=delay&seconds=4"));
    // The get that passed above created this file, and the last check would otherwise find it.
    fs::remove(target);
    const oss::Status stalled = oss::GetObjectToFile(options, kBucket, "slow.bin", target.string());
    EXPECT_EQ(stalled.code, oss::kStatusTransportFailed) << Describe(stalled);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(OssClient, LocalFileAndArgumentFailures) {
    const oss::RequestOptions options = Options();
    std::string uploadId;
    // A valid upload id, so the failures below come from the file, the part number or the range.
    ASSERT_TRUE(oss::InitMultipartUpload(options, kBucket, "l.mp4", &uploadId).IsOk());
    const fs::path file = m_dir / "short.bin";
    WriteFile(file, "0123456789");

    EXPECT_EQ(oss::UploadPartFromFile(options, kBucket, "l.mp4", uploadId, 1, {(m_dir / "none").string(), 0, 1}).code,
              oss::kStatusFileFailed);
    // 0 and 10001 lie just outside the valid part numbers, 1 to 10000.
    EXPECT_EQ(oss::UploadPartFromFile(options, kBucket, "l.mp4", uploadId, 0, {file.string(), 0, 1}).code,
              oss::kStatusInvalidArgument);
    EXPECT_EQ(oss::UploadPartFromFile(options, kBucket, "l.mp4", uploadId, 10001, {file.string(), 0, 1}).code,
              oss::kStatusInvalidArgument);
    EXPECT_EQ(oss::PutObjectFromBuffer(options, kBucket, "", "x").code, oss::kStatusInvalidArgument);
    // An empty endpoint and, below, an empty secret are rejected by the client as arguments, so
    // the caller gets no transport error or refusal by the store for settings that were never
    // filled in.
    EXPECT_EQ(oss::PutObjectFromBuffer(MakeOptions(""), kBucket, "k", "x").code, oss::kStatusInvalidArgument);
    EXPECT_EQ(oss::PutObjectFromBuffer(MakeOptions(Store().IpEndpoint(), ""), kBucket, "k", "x").code,
              oss::kStatusInvalidArgument);
    // Refused before anything was sent.
    EXPECT_EQ(Store().Count("UploadPart"), 0);
    EXPECT_EQ(Store().Count("PutObject"), 0);
    // The range runs past the end of the file: found out while sending.
    EXPECT_EQ(oss::UploadPartFromFile(options, kBucket, "l.mp4", uploadId, 1, {file.string(), 5, 20}).code,
              oss::kStatusFileFailed);
    oss::ListPartsResult parts;
    ASSERT_TRUE(oss::ListUploadParts(options, kBucket, "l.mp4", uploadId, {}, &parts).IsOk());
    // The part that ended early must not be stored as a shorter one.
    EXPECT_TRUE(parts.parts.empty());

    // Nothing listens there.
    const int deadPort = Store().Port() == 1 ? 2 : 1;
    const oss::Status refused =
        oss::PutObjectFromBuffer(MakeOptions("http://127.0.0.1:" + std::to_string(deadPort)), kBucket, "k", "x");
    EXPECT_EQ(refused.code, oss::kStatusTransportFailed);
    EXPECT_EQ(refused.errorCode, "TransportFailed");
}

// TLS: the store's certificate is verified against the CA setting; without
// it, or for a name the certificate does not carry, nothing is sent.
TEST(OssClientTls, VerifiesTheStoreAgainstTheConfiguredCa) {
    // This test has no fixture: it needs a store with a certificate, so it starts its own, and the
    // destructor stops it at the end.
    const fs::path dir = oss_test::FreshDir("tls");
    oss_test::TestCertificates certs;
    std::string error;
    ASSERT_TRUE(oss_test::MakeTestCertificates(dir, &certs, &error)) << error;
    oss_test::StoreOptions storeOptions;
    storeOptions.tlsCert = certs.serverCert;
    storeOptions.tlsKey = certs.serverKey;
    // Needed by the store object itself: its control requests, such as Count at the end, go over
    // HTTPS as well and have to verify the same certificate.
    storeOptions.caFile = certs.caCert;
    LocalStore store;
    ASSERT_TRUE(store.Start(storeOptions, &error)) << error;
    // Compares the first 8 characters. Over plain HTTP the put and get below would succeed without
    // testing any verification.
    ASSERT_EQ(store.IpEndpoint().compare(0, 8, "https://"), 0);

    oss::RequestOptions trusted = MakeOptions(store.IpEndpoint());
    trusted.config.caFile = certs.caCert;
    ASSERT_TRUE(oss::PutObjectFromBuffer(trusted, kBucket, "t.bin", "secure").IsOk());
    const fs::path target = dir / "t.bin";
    ASSERT_TRUE(oss::GetObjectToFile(trusted, kBucket, "t.bin", target.string()).IsOk());
    EXPECT_EQ(ReadFile(target), "secure");

    // MakeOptions leaves caFile empty, and the test CA was made a moment ago, so no certificate
    // known to the system leads to it.
    const oss::Status unknownCa = oss::PutObjectFromBuffer(MakeOptions(store.IpEndpoint()), kBucket, "u.bin", "x");
    EXPECT_EQ(unknownCa.code, oss::kStatusTransportFailed) << Describe(unknownCa);

    // The certificate names 127.0.0.1, not kelvo.localhost.
    oss::RequestOptions wrongName = MakeOptions(store.HostEndpoint());
    wrongName.config.caFile = certs.caCert;
    EXPECT_EQ(oss::PutObjectFromBuffer(wrongName, kBucket, "w.bin", "x").code, oss::kStatusTransportFailed);

    // Just the first put arrived. The other two failed in the handshake, before a request with its
    // signature and body could go out.
    EXPECT_EQ(store.Count("PutObject"), 1);
}

}  // namespace
