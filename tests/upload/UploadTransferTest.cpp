// The object-storage transfer worker against the local object store: part
// sizes, progress, failure and resumption from the store's unfinished
// upload, stops, a transfer cut by killing its process, paged part
// listings and files of more than 1000 parts; a resumption only with the
// file its parts came from, and a store that lies about what it keeps.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TraceLog.h"
#include "app/core/IniStores.h"
#include "app/files/ALYunUploadFile.h"
#include "app/files/MultipartUpload.h"
#include "app/files/OssAccess.h"
#include "app/files/OssResumeRecord.h"
#include "app/files/OssSettings.h"
#include "app/files/YunUploadMgr.h"
#include "platform/oss/OssAbortSwitch.h"
#include "platform/oss/OssClient.h"
#include "platform/oss/OssCrc64.h"
#include "platform/oss/OssPartListing.h"
#include "platform/sys/SysInfo.h"
#include "tests/oss/HttpIoEnvironment.h"
#include "tests/oss/LocalStore.h"
#include "tests/oss/StoreTest.h"
#include "tests/support/TraceLines.h"
#include "tests/upload/FileChange.h"
#include "tests/upload/UploadSink.h"

// Checks the part-size rules and drives multipart transfers against a local store that can be told
// to fail, stall or lie. A transfer is judged by the sink's events, the store's request counts,
// the order of its part log and the trace lines written after a mark. Many tests run a second
// transfer for the same key and read from the part log where it went on. Environment variables,
// the trace log and the store outlive a single test, so the fixture points the home folders at a
// fresh directory and takes a new mark, and the table loops reset the store for each case.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using uploadtest::Progress;
using uploadtest::WaitUntil;
using uploadtest::RecordingSink;
using uploadtest::Without;

// The tests give file sizes as multiples of this plus a few bytes, which fixes the part count: 4 *
// kPart + 5 bytes make five parts, the last of 5 bytes.
constexpr int64_t kPart = kOssMinPartBytes;  // the part size of files up to 8,389,631,999 bytes
const char kBucket[] = "kelvo";

// --- trace log -------------------------------------------------------------

std::vector<std::string> LoggedLines() { return testsupport::TraceLines("lumo - UploadTransferTest flush"); }

// Counts lines, not occurrences, from index mark on. A mark at or past the end gives 0, so a mark
// taken with LoggedLines().size() leaves out whatever was logged before it.
size_t CountLines(const std::string& text, size_t mark) {
    const std::vector<std::string> lines = LoggedLines();
    size_t n = 0;
    for (size_t i = mark; i < lines.size(); ++i) n += lines[i].find(text) != std::string::npos;
    return n;
}

// --- helpers -----------------------------------------------------------------


std::map<int, int> Tally(const std::vector<int>& log) {
    // A missing key starts at 0, so the log {1, 2, 3, 2, 3} gives 1:1, 2:2, 3:2. Parts that were
    // not requested have no entry, which lets the size of the map stand for the number of distinct
    // parts.
    std::map<int, int> tally;
    for (int n : log) ++tally[n];
    return tally;
}

// --- child process: a transfer that is killed --------------------------------

// Run by the kill test in a child process: starts the transfer named by the
// environment and waits to be killed.
TEST(UploadChild, DISABLED_TransferUntilKilled) {
    // KillDuringPart sets both variables just for the spawn. This test is not of the fixture, so
    // no SetUp runs here: the child reads the settings that the parent saved under the HOME and
    // XDG folders it inherits.
    const char* path = std::getenv("LUMORA_UPLOAD_CHILD_FILE");
    const char* key = std::getenv("LUMORA_UPLOAD_CHILD_KEY");
    ASSERT_TRUE(path && key);
    ALYunUploadFile worker(nullptr);
    worker.StartUpload(path, key, static_cast<int64_t>(fs::file_size(path)));
    // pause() returns after a handled signal, hence the loop. Leaving the function would destroy
    // the worker and end the transfer in an orderly way, which is not what the parent wants to
    // test.
    for (;;) pause();
}

// --- fixture -----------------------------------------------------------------

::testing::Environment* const g_httpIo =
    ::testing::AddGlobalTestEnvironment(new oss_test::HttpIoEnvironment(/*removeTraceLogs=*/true));

// Gives a test its own directory, saved store settings and a log mark, plus the helpers that run,
// kill and check transfers. The running store itself comes from the base class.
class UploadTransfer : public oss_test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A failed ASSERT in the base SetUp just returns from that function, so it has to be
        // looked for here before s_store is used.
        if (HasFatalFailure()) return;
        m_dir = oss_test::FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Set before SaveOssSettings, so that the settings land in this test's directory. A child
        // process started later inherits the same three variables and finds the same files.
        setenv("HOME", m_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        OssSettings s;
        s.uploadEndpoint = s.downloadEndpoint = s_store->IpEndpoint();
        s.bucketName = kBucket;
        s.accessKeyId = oss_test::kKeyId;
        s.accessKeySecret = oss_test::kSecret;
        ASSERT_TRUE(SaveOssSettings(s));
        // Taken last, so that lines logged by earlier tests or by the setup itself do not count in
        // CountLines.
        m_mark = LoggedLines().size();
    }

    // A file of pattern bytes; its path.
    std::string MakeFile(const std::string& name, size_t size, uint32_t seed = 7) {
        // The bytes follow from size and seed, and a second call with the same name writes the
        // same path again. The table tests pass the case number as seed to give their files
        // different contents.
        const fs::path path = m_dir / name;
        oss_test::WriteFile(path, oss_test::PatternBytes(size, seed));
        return path.string();
    }

    // The part up to the last slash, "lumo/u42/", is the folder whose marker object the transfer
    // also stores.
    static std::string Key(const std::string& uuid) { return "lumo/u42/" + uuid + ".mp4"; }

    // Runs one transfer to its end on a fresh worker; its reports.
    std::vector<std::string> Transfer(const std::string& path, const std::string& key) {
        // The sink is declared before the worker and so outlives it: locals are destroyed in
        // reverse order, and the worker may hold the pointer until its destructor is done.
        RecordingSink sink;
        ALYunUploadFile worker(&sink);
        worker.StartUpload(path, key, static_cast<int64_t>(fs::file_size(path)));
        // An EXPECT, because gtest's ASSERT macros need a void function. On a timeout the events
        // gathered so far are still returned and the caller's comparison shows them.
        EXPECT_TRUE(sink.WaitForEnd()) << "the transfer did not end";
        return sink.Events();
    }

    // The stored object equals the file, byte for byte and by the CRC-64
    // that the store reports and the client checks on download.
    void ExpectStoredAs(const std::string& key, const std::string& path) {
        // Checks the object twice: first as the store holds it, then as a client downloads it. The
        // ASSERTs return from this helper alone; a caller that does not ask for fatal failures
        // carries on.
        const std::string want = oss_test::ReadFile(path);
        std::string stored;
        ASSERT_TRUE(s_store->StoredObject(kBucket, key, &stored));
        // Compares inside EXPECT_TRUE so that a mismatch prints two sizes rather than megabytes of
        // binary data.
        EXPECT_TRUE(stored == want) << "stored " << stored.size() << " bytes, file has " << want.size();
        oss::RequestOptions options;
        InitOssRequestOptions(&options, false, true);
        oss::KeyValues headers;
        const std::string back = (m_dir / "back.bin").string();
        const oss::Status status = oss::GetObjectToFile(options, kBucket, key, back, {}, {}, &headers);
        ASSERT_TRUE(status.IsOk()) << status.errorCode << " " << status.errorMsg;
        // The header carries the CRC as decimal text, so the value computed from the file,
        // starting from 0, is turned into a string for the comparison.
        EXPECT_EQ(oss::HeaderValue(headers, "x-oss-hash-crc64ecma"),
                  std::to_string(oss::Crc64(0, want.data(), want.size())));
        EXPECT_TRUE(oss_test::ReadFile(back) == want);
    }

    // Runs the transfer of path to key in a child process of this test
    // program until the store has seen part `part` begin, then kills it.
    void KillDuringPart(const std::string& path, const std::string& key, int part) {
        // The child gets its task through the environment because gtest owns its command line.
        // Both variables are removed straight after the spawn, before any check can return early,
        // so they do not leak into later tests.
        setenv("LUMORA_UPLOAD_CHILD_FILE", path.c_str(), 1);
        setenv("LUMORA_UPLOAD_CHILD_KEY", key.c_str(), 1);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=UploadChild.DISABLED_TransferUntilKilled";
        std::string disabled = "--gtest_also_run_disabled_tests";
        // posix_spawn wants writable char pointers, so argv points into the three strings above;
        // they must stay alive and unchanged until the call returns.
        char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
        pid_t child = -1;
        const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
        unsetenv("LUMORA_UPLOAD_CHILD_FILE");
        unsetenv("LUMORA_UPLOAD_CHILD_KEY");
        ASSERT_EQ(spawned, 0);
        // The log names a part once its request has begun, not once it is stored. The search
        // covers the whole log, so an earlier transfer that already sent this part since the last
        // reset would satisfy it at once.
        const bool reached = WaitUntil([&] {
            const std::vector<int> log = s_store->PartLog();
            return std::find(log.begin(), log.end(), part) != log.end();
        });
        // Kill and reap before looking at reached: if the ASSERT came first, a child that was too
        // slow would go on uploading into the next test.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // The child writes trace logs under its own process id. They are deleted here, once
        // waitpid has shown that nothing writes to them any more.
        for (const fs::path& file : testsupport::TraceLogFiles(static_cast<uint32_t>(child))) fs::remove(file);
        ASSERT_TRUE(reached) << "the child did not reach part " << part;
        // The child waits in an endless loop, so an ordinary exit means that it failed before or
        // during the transfer.
        EXPECT_TRUE(WIFSIGNALED(status));
    }

    // Unfinished uploads of key in the store.
    std::vector<oss::UploadInfo> Unfinished(const std::string& key) {
        // A failed listing is reported but still returns what was gathered, so callers that take
        // front() assert the size first.
        oss::RequestOptions options;
        InitOssRequestOptions(&options, false, false);
        std::vector<oss::UploadInfo> uploads;
        EXPECT_TRUE(oss::ListUploadsOfKey(options, kBucket, key, &uploads).IsOk());
        return uploads;
    }

    fs::path m_dir;
    // Index of the first log line that counts for the current test. The table tests move it
    // forward after a case, so that a message of one case is not counted in the next.
    size_t m_mark = 0;
};

// --- cases -------------------------------------------------------------------

TEST(UploadPartSize, BandsKeepFilesNearAThousandParts) {
    // The upper limit of a band belongs to it: 199,229,440 bytes in 200 KiB parts make 973 parts,
    // and one byte more moves to 400 KiB and 487 parts. Above 2 GiB the size is bytes / 1,024,000
    // rounded down, so 2,147,483,649 gives 2097 and 5,000,000,000 gives 4882.
    const struct {
        int64_t bytes;
        int64_t kib;
    } cases[] = {
        {0, 200},          {1, 200},          {199229440, 200},  {199229441, 400},    {408944640, 400},
        {408944641, 600},  {608174080, 600},  {608174081, 800},  {817889280, 800},    {817889281, 1000},
        {1017118720, 1000}, {1017118721, 1500}, {1530920960, 1500}, {1530920961, 2048},
        {2147483648LL, 2048}, {2147483649LL, 2097}, {5000000000LL, 4882},
    };
    for (const auto& c : cases) EXPECT_EQ(ALYunUploadFile::GetPartSizeKB(c.bytes), c.kib) << c.bytes;
}

TEST(UploadPartSize, ObjectStorePartsAreTheBandsButAtLeast8MiB) {
    // The larger of band size and 8 MiB wins. 8,389,631,999 / 1,024,000 rounds down to 8192 KiB,
    // exactly the minimum; one byte more gives 8193 KiB, the first size at which the band takes
    // over.
    const struct {
        int64_t bytes;
        int64_t partBytes;
    } cases[] = {
        {0, 8 << 20},           {1, 8 << 20},           {199229441, 8 << 20},       {2147483649LL, 8 << 20},
        {8389631999LL, 8 << 20}, {8389632000LL, 8193 * 1024}, {10000000000LL, 9765 * 1024},
    };
    for (const auto& c : cases) EXPECT_EQ(OssPartBytes(c.bytes), c.partBytes) << c.bytes;
}

TEST_F(UploadTransfer, ProgressAfterEveryPartUpToTheHundredth) {
    const std::string uuid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
    // Three whole parts and a short one of 1000 bytes, so four parts and four reports.
    const std::string path = MakeFile("p.mp4", 3 * kPart + 1000);
    const std::vector<std::string> events = Transfer(path, Key(uuid));
    const std::vector<int> progress = Progress(events);
    // An ASSERT, since front() and back() below need a non-empty list.
    ASSERT_EQ(progress.size(), 4u);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]);
    // A report is the share of bytes sent, rounded down: 838,860,800 / 25,166,824 gives 33 after
    // the first part.
    EXPECT_EQ(progress.front(), static_cast<int>(kPart * 100 / (3 * kPart + 1000)));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(Without(events, "progress"), (std::vector<std::string>{"complete " + path}));
    ExpectStoredAs(Key(uuid), path);
    // The folder's marker went first; every part once, in order.
    std::string marker;
    // The marker is an object whose key ends in a slash. It is no part, so it does not appear in
    // the part log below.
    EXPECT_TRUE(s_store->StoredObject(kBucket, "lumo/u42/", &marker));
    EXPECT_EQ(s_store->PartLog(), (std::vector<int>{1, 2, 3, 4}));
    // One line names the bucket at the start and one tells the result at the end; a count of 1
    // also rules out a hidden second attempt.
    EXPECT_EQ(CountLines("lumo - ALYunUploadFile::MulitiPartUpload() kelvo", m_mark), 1u);
    EXPECT_EQ(CountLines("lumo - ALYunUploadFile::MulitiPartUpload() aos_status_is_ok4 aosStatus Succ", m_mark), 1u);
}

TEST_F(UploadTransfer, FailedPartIsReportedOnceAndAddingTheTaskAgainResumes) {
    const std::string uuid = "1f2e3d4c5b6a79881726354453627180";
    const std::string path = MakeFile("f.mp4", 4 * kPart + 5);
    // The fault is used up by the first request for part 3: the second transfer sends the same
    // part and succeeds.
    ASSERT_TRUE(s_store->Fault("kind=UploadPart&part=3&action=status&status=500"));

    // Adapts the manager's callbacks to the recording sink. The state's bool is dropped, and the
    // two completion strings are joined by a space, so a completion is recorded as "complete", the
    // path and the key.
    struct MgrSink : IYunUploadFileMgrSink {
        RecordingSink inner;
        int OnTaskProgress(const std::string& u, int p) override { return inner.OnFileProgress(u, p); }
        int OnTaskState(const std::string& u, int s, bool) override { return inner.OnFileState(u, s); }
        int OnTaskComplete(const std::string& l, const std::string& k) override {
            return inner.OnFileComplete(l + " " + k, "");
        }
        bool CanStartTask(const std::string&) override { return true; }
    } sink;
    // Declared after the sink, so the manager is destroyed while the sink it was given still
    // exists.
    YunUploadMgr mgr;
    mgr.SetSink(&sink);
    mgr.AddTask(path, uuid, Key(uuid), static_cast<int64_t>(fs::file_size(path)));
    ASSERT_TRUE(sink.inner.WaitForEnd());
    // State 1 comes from the manager when the task starts; a bare worker, as in Transfer, does not
    // report it. State 3 is the failure.
    EXPECT_EQ(Without(sink.inner.Events(), "progress"), (std::vector<std::string>{"state 1", "state 3"}));
    EXPECT_EQ(Progress(sink.inner.Events()).size(), 2u);
    // A failed task reads -1 here, and the same uuid can be added again below.
    EXPECT_EQ(mgr.TaskState(uuid), -1);
    EXPECT_EQ(CountLines("Upload failed error_code=InternalError", m_mark), 1u);
    // The failure must leave the upload open in the store, because its stored parts are what the
    // second AddTask goes on with.
    ASSERT_EQ(Unfinished(Key(uuid)).size(), 1u);

    // Without this, WaitForEnd would be satisfied by the end of the first transfer.
    sink.inner.Clear();
    mgr.AddTask(path, uuid, Key(uuid), static_cast<int64_t>(fs::file_size(path)));
    ASSERT_TRUE(sink.inner.WaitForEnd());
    EXPECT_EQ(Without(sink.inner.Events(), "progress"),
              (std::vector<std::string>{"state 1", "complete " + path + " " + Key(uuid)}));
    // Parts 1 and 2 were stored; the listing's marker (2) is sent again.
    EXPECT_EQ(s_store->PartLog(), (std::vector<int>{1, 2, 3, 2, 3, 4, 5}));
    // Counted over both transfers: the second one took up the first one's upload, and the failure
    // did not abort it.
    EXPECT_EQ(s_store->Count("InitiateMultipartUpload"), 1);
    EXPECT_EQ(s_store->Count("AbortMultipartUpload"), 0);
    EXPECT_TRUE(Unfinished(Key(uuid)).empty());
    ExpectStoredAs(Key(uuid), path);
}

TEST_F(UploadTransfer, StopDuringAPartReportsNothingAndKeepsTheUpload) {
    const std::string uuid = "2a3b4c5d6e7f8091a2b3c4d5e6f70812";
    const std::string path = MakeFile("s.mp4", 3 * kPart);
    // The delay leaves time to stop while part 2 is under way; an unhindered part to a local store
    // could be done before the stop.
    ASSERT_TRUE(s_store->Fault("kind=UploadPart&part=2&action=delay&seconds=2"));
    RecordingSink sink;
    ALYunUploadFile worker(&sink);
    worker.StartUpload(path, Key(uuid), static_cast<int64_t>(fs::file_size(path)));
    // Two log entries mean that the request for part 2 has begun, so the stop falls into it and
    // not between two parts.
    ASSERT_TRUE(WaitUntil([&] { return s_store->PartLog().size() == 2; }));
    worker.StopUpload();
    // Taken after StopUpload has returned. Comparing with it again later shows that the stopped
    // transfer reports nothing afterwards.
    const std::vector<std::string> atStop = sink.Events();
    // The store is done with the stalled request: stored or cut, the old
    // transfer has long ended by then.
    oss::RequestOptions options;
    InitOssRequestOptions(&options, false, false);
    ASSERT_EQ(Unfinished(Key(uuid)).size(), 1u);
    const std::string uploadId = Unfinished(Key(uuid)).front().uploadId;
    // The stalled request may end either way at the store, with its body cut or with part 2
    // stored, so both count as finished.
    ASSERT_TRUE(WaitUntil([&] {
        oss::PartListing listing;
        oss::ListPartsWithMarker(options, kBucket, Key(uuid), uploadId, &listing);
        return s_store->Count("BodyCut") > 0 || listing.parts.size() == 2;
    }));
    EXPECT_EQ(sink.Events(), atStop);
    // One of three equal parts went up before the stop: 100 / 3 rounded down. Neither a further
    // report nor a state follows.
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"progress 33"}));
    EXPECT_EQ(s_store->PartLog(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Unfinished(Key(uuid)).size(), 1u);
    EXPECT_EQ(s_store->Count("AbortMultipartUpload"), 0);
    EXPECT_EQ(s_store->Count("CompleteMultipartUpload"), 0);
    // The request itself was cut short, not waited out.
    EXPECT_EQ(CountLines("lumo - ALYunUploadFile::MulitiPartUpload() stopped during part 2", m_mark), 1u);
}

TEST_F(UploadTransfer, AbortSwitchEndsAWaitingRequestAndLaterOnes) {
    ASSERT_TRUE(s_store->Fault("kind=PutObject&action=delay&seconds=3"));
    oss::RequestOptions options;
    InitOssRequestOptions(&options, false, false);
    // The switch is reached through ctl, and the later request at the end of the test uses the
    // same options, so it meets a switch that has already been thrown.
    options.ctl->abortSwitch = std::make_shared<oss::AbortSwitch>();
    oss::Status status;
    // The thread writes status and the test reads it after join(), so no lock is needed.
    std::thread request([&] { status = oss::PutObjectFromBuffer(options, kBucket, "a/stalled", "body"); });
    // Waits until the store has the request. Aborting earlier would test the refusal of a new
    // request instead of the end of a waiting one.
    ASSERT_TRUE(WaitUntil([&] { return s_store->Count("PutObject") == 1; }));
    options.ctl->abortSwitch->Abort();
    request.join();
    EXPECT_EQ(status.code, oss::kStatusAborted);
    EXPECT_EQ(status.errorCode, "Aborted");
    // Once thrown, no request of the sequence reaches the store.
    EXPECT_EQ(oss::PutObjectFromBuffer(options, kBucket, "a/later", "x").code, oss::kStatusAborted);
    // Still the stalled request alone: the later one was refused before anything was sent.
    EXPECT_EQ(s_store->Count("PutObject"), 1);
}

TEST_F(UploadTransfer, StopBeforeTheStartWaitEndsSendsNothing) {
    const std::string path = MakeFile("w.mp4", kPart);
    RecordingSink sink;
    {
        // The inner block makes the destructor run before the checks, so that they cover the
        // destruction of a stopped worker too.
        ALYunUploadFile worker(&sink);
        worker.StartUpload(path, Key("3b4c5d6e7f8091a2b3c4d5e6f7081223"), kPart);
        worker.StopUpload();
        // Stopping twice, and destroying the idle worker, do nothing more.
        worker.StopUpload();
    }
    EXPECT_TRUE(sink.Events().empty());
    // No request of any kind, so not even the folder's marker was sent.
    EXPECT_TRUE(s_store->Counts().empty());
}

TEST_F(UploadTransfer, ZeroByteFileGoesStraightToTheCompletion) {
    const std::string uuid = "4c5d6e7f8091a2b3c4d5e6f708122334";
    // With no bytes there is no part to send, and the comparison below leaves progress in: a file
    // of this size gives no progress report at all.
    const std::string path = MakeFile("z.mp4", 0);
    // The store refuses a completion without parts...
    EXPECT_EQ(Transfer(path, Key(uuid)), (std::vector<std::string>{"state 3"}));
    EXPECT_EQ(CountLines("aos_status_is_ok4 aosStatus Failed", m_mark), 1u);
    // ...or takes it, making an empty object.
    ASSERT_TRUE(s_store->Reset());
    ASSERT_TRUE(s_store->Configure("empty_complete=1"));
    EXPECT_EQ(Transfer(path, Key(uuid)), (std::vector<std::string>{"complete " + path}));
    EXPECT_TRUE(s_store->PartLog().empty());
    // The one listing belongs to the completion. The reset removed the unfinished upload of the
    // first attempt, so there was nothing to resume.
    EXPECT_EQ(s_store->Count("ListParts"), 1);
    EXPECT_EQ(s_store->Count("CompleteMultipartUpload"), 1);
    ExpectStoredAs(Key(uuid), path);
}

TEST_F(UploadTransfer, PagedListingsCarryCompletionAndResumption) {
    const std::string uuid = "5d6e7f8091a2b3c4d5e6f70812233445";
    const std::string path = MakeFile("paged.mp4", 4 * kPart + 12345);
    // Two parts per page force the marker loop with a handful of parts, where a normal page would
    // hold them all.
    ASSERT_TRUE(s_store->Configure("list_page=2"));
    ASSERT_TRUE(s_store->Fault("kind=UploadPart&part=4&action=status&status=500"));
    EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"state 3"}));
    const std::vector<std::string> events = Transfer(path, Key(uuid));
    EXPECT_EQ(Without(events, "progress"), (std::vector<std::string>{"complete " + path}));
    // Listed over two pages (2 + 1), the marker 3 is where it goes on.
    EXPECT_EQ(Progress(events).size(), 5u - 2u);
    const std::vector<int> log = s_store->PartLog();
    // The first transfer logs 1, 2, 3 and the failed 4; the second logs 3, 4 and 5. Index 4 is
    // therefore the first part of the second transfer.
    ASSERT_EQ(log.size(), 4u + 3u);
    EXPECT_EQ(log[4], 3);
    EXPECT_EQ(log.back(), 5);
    const std::map<int, int> tally = Tally(log);
    EXPECT_EQ(tally.size(), 5u);
    // Part 3 is repeated because it is the listing's marker, part 4 because its first request
    // failed.
    EXPECT_EQ(tally.at(3), 2);
    EXPECT_EQ(tally.at(4), 2);
    // Resumption 2 pages, completion 3 pages.
    EXPECT_EQ(s_store->Count("ListParts"), 5);
    int64_t size = 0;
    int parts = 0;
    ASSERT_TRUE(s_store->StoredObjectInfo(kBucket, Key(uuid), &size, &parts));
    // The completion must name the parts of all three pages; stopping at the first page would make
    // an object of two.
    EXPECT_EQ(parts, 5);
    ExpectStoredAs(Key(uuid), path);
}

TEST_F(UploadTransfer, OnlyAnUnfinishedUploadOfTheSameKeyIsContinued) {
    const std::string uuid = "6e7f8091a2b3c4d5e6f7081223344556";
    const std::string path = MakeFile("k.mp4", 2 * kPart + 1);
    // An upload of a longer key that the prefix listing also names.
    oss::RequestOptions options;
    InitOssRequestOptions(&options, false, false);
    std::string otherId;
    // Listing by prefix finds this key as well, since it begins with the wanted one. Going on with
    // it would put the parts into another object's upload.
    ASSERT_TRUE(oss::InitMultipartUpload(options, kBucket, Key(uuid) + ".bak", &otherId).IsOk());
    EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"complete " + path}));
    // The test's own initiation for the longer key and the transfer's for its own.
    EXPECT_EQ(s_store->Count("InitiateMultipartUpload"), 2);
    EXPECT_EQ(s_store->PartLog(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Unfinished(Key(uuid) + ".bak").size(), 1u);
    ExpectStoredAs(Key(uuid), path);

    // An unfinished upload without parts (the marker is empty) starts at part 1.
    ASSERT_TRUE(s_store->Reset());
    std::string ownId;
    ASSERT_TRUE(oss::InitMultipartUpload(options, kBucket, Key(uuid), &ownId).IsOk());
    EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"complete " + path}));
    // This one is the test's own call above, so the transfer took up that upload and began none
    // itself.
    EXPECT_EQ(s_store->Count("InitiateMultipartUpload"), 1);
    EXPECT_EQ(s_store->PartLog(), (std::vector<int>{1, 2, 3}));
}

TEST_F(UploadTransfer, MissingSettingsFailAtOnceWithOneLine) {
    // SetUp has saved the settings, so they have to be removed again for this case.
    fs::remove(OssSettingsPath());
    const std::string path = MakeFile("m.mp4", kPart);
    EXPECT_EQ(Transfer(path, Key("7f8091a2b3c4d5e6f708122334455667")), (std::vector<std::string>{"state 3"}));
    EXPECT_TRUE(s_store->Counts().empty());
    // Counted before the blocking call below, so the number speaks of the worker's transfer alone.
    EXPECT_EQ(CountLines("object storage is not configured", m_mark), 1u);
    EXPECT_FALSE(ALYunUploadFile::MulitiPartUpload(Key("7f8091a2b3c4d5e6f708122334455667"), path, kPart));
}

TEST_F(UploadTransfer, BlockingFormUploadsAndResumes) {
    const std::string key = "lumo/u42/watermark/mark.png";
    const std::string path = MakeFile("mark.png", 2 * kPart + 17);
    // The blocking form has no sink: the failure shows as a false return value, and calling again
    // with the same arguments resumes like the worker does.
    ASSERT_TRUE(s_store->Fault("kind=UploadPart&part=3&action=status&status=503"));
    EXPECT_FALSE(ALYunUploadFile::MulitiPartUpload(key, path, 2 * kPart + 17));
    EXPECT_TRUE(ALYunUploadFile::MulitiPartUpload(key, path, 2 * kPart + 17));
    EXPECT_EQ(s_store->PartLog(), (std::vector<int>{1, 2, 3, 2, 3}));
    ExpectStoredAs(key, path);
}

TEST_F(UploadTransfer, KilledTransferResumesInTheNextProcess) {
    const std::string uuid = "91a2b3c4d5e6f7081223344556677889";
    const std::string path = MakeFile("kill.mp4", 60 << 20, 11);
    const int64_t size = 60 << 20;
    // Rounds up: 62,914,560 / 8,388,608 is 7.5, so eight parts with a half-sized last one.
    const int parts = static_cast<int>((size + kPart - 1) / kPart);  // 8
    const int k = 5;
    // Part k + 1 stalls at the store: the kill comes while it is on its way.
    ASSERT_TRUE(s_store->Fault("kind=UploadPart&part=" + std::to_string(k + 1) + "&action=delay&seconds=20"));

    // The helper's ASSERTs return to this point, so this wrapper is what ends the test when the
    // child did not get far enough.
    ASSERT_NO_FATAL_FAILURE(KillDuringPart(path, Key(uuid), k + 1));
    ASSERT_EQ(s_store->Count("InitiateMultipartUpload"), 1);

    const std::vector<std::string> events = Transfer(path, Key(uuid));
    EXPECT_EQ(Without(events, "progress"), (std::vector<std::string>{"complete " + path}));
    EXPECT_EQ(s_store->Count("InitiateMultipartUpload"), 1);
    const std::vector<int> log = s_store->PartLog();
    // The child logged parts 1 to 6, which fill the indexes 0 to 5; index k + 1 = 6 is the first
    // request of the next process and must exist before it is read.
    ASSERT_GT(log.size(), static_cast<size_t>(k + 1));
    EXPECT_EQ(log[k + 1], k);  // the listing's last part is where it goes on
    const std::map<int, int> tally = Tally(log);
    ASSERT_EQ(tally.size(), static_cast<size_t>(parts));
    for (const auto& entry : tally) {
        // Part 5 is the listing's last part and is sent again, and part 6 was cut by the kill. The
        // others go up once, so the log has ten entries for eight parts.
        const int expected = entry.first == k || entry.first == k + 1 ? 2 : 1;
        EXPECT_EQ(entry.second, expected) << "part " << entry.first;
    }
    ExpectStoredAs(Key(uuid), path);
}

TEST_F(UploadTransfer, FileOfMoreThanAThousandPartsIsCompletedWhole) {
    const std::string uuid = "a2b3c4d5e6f708122334455667788990";
    // Parts of 8300 KiB: 1000 and a bit.
    const int64_t size = 8500000000LL;
    // Sparse; on tmpfs its holes read as the zero page and fill no cache.
    const fs::path shm = "/dev/shm";
    // The process id in the name keeps test programs that run side by side from sharing a file in
    // /dev/shm.
    const fs::path path = (fs::is_directory(shm) ? shm : m_dir) / ("lumora-big-" + std::to_string(getpid()) + ".mp4");
    // Deletes the file on an early return from a failed ASSERT as well, which the directory of the
    // fixture would not cover for a file in /dev/shm.
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove(path); }
    } remove{path};
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: no disk space taken
        close(fd);
    }
    // The contents are not compared in this test; size and part count stand in for ExpectStoredAs.
    ASSERT_TRUE(s_store->Configure("discard=1"));
    const std::vector<std::string> events = Transfer(path.string(), Key(uuid));
    EXPECT_EQ(Without(events, "progress"), (std::vector<std::string>{"complete " + path.string()}));
    // 8,500,000,000 / 1,024,000 rounds down to 8300 KiB. A thousand such parts hold 8,499,200,000
    // bytes, and the remaining 800,000 make part 1001.
    EXPECT_EQ(Progress(events).size(), 1001u);
    int64_t stored = 0;
    int parts = 0;
    ASSERT_TRUE(s_store->StoredObjectInfo(kBucket, Key(uuid), &stored, &parts));
    EXPECT_EQ(parts, 1001);
    EXPECT_EQ(stored, size);
    // Two pages for the completion, as a listing page holds at most 1000 parts; the last part is
    // found by following the marker.
    EXPECT_EQ(s_store->Count("ListParts"), 2);
}


// --- resumption only with the same file; a store that lies -------------------

// What happens to the file (or the worker's record of it) between an
// interrupted transfer and the next.
enum class Change {
    kNone,
    kByteInStoredPart,          // one byte of part 2; a new modification time
    kByteInStoredPartTimeKept,  // the same, the modification time put back
    kByteInResentPartTimeKept,  // one byte of part 4, which is sent again anyway
    kShortened,                 // 233 bytes off the end, time put back
    kLengthened,                // 5000 bytes more, time put back
    kRecordLost,                // the worker's resume record is gone
    kOlderPartSize,             // the record is of parts of 200 KiB (an earlier version's)
};

// Returns false if the change could not be made, so that a case cannot pass on an unchanged file.
// The last argument of ChangeFile tells whether the old modification time is put back.
bool ApplyChange(Change change, const std::string& path, const std::string& key) {
    using uploadtest::ChangeFile;
    // There is no default branch, so a compiler can warn when a new enumerator is not handled.
    switch (change) {
    case Change::kNone: return true;
    case Change::kRecordLost: RemoveOssResumeRecord(key); return true;
    // Rewrites the record that the interrupted transfer left, changing the part size alone. It
    // fails if there is no record to change.
    case Change::kOlderPartSize: {
        OssResumeRecord record;
        if (!LoadOssResumeRecord(key, &record)) return false;
        record.partBytes = 200 * 1024;
        return OssResumeRecordWriter().Begin(record);
    }
    // Offset kPart + 7 is the eighth byte of part 2. XOR with a value other than 0 is sure to
    // change a byte, whatever the pattern put there.
    case Change::kByteInStoredPart: return ChangeFile(path, [](std::string& b) { b[kPart + 7] ^= 0x5A; }, false);
    case Change::kByteInStoredPartTimeKept:
        return ChangeFile(path, [](std::string& b) { b[kPart + 7] ^= 0x5A; }, true);
    case Change::kByteInResentPartTimeKept:
        // Offset 3 * kPart + 9 lies in part 4, the last one stored. The resumption sends that part
        // again, so the new byte replaces the old and the upload may go on.
        return ChangeFile(path, [](std::string& b) { b[3 * kPart + 9] ^= 0x5A; }, true);
    // The test file has 4 * kPart + 333 bytes, so 100 remain in part 5: neither the part count nor
    // the stored parts change, and the size alone tells the files apart.
    case Change::kShortened: return ChangeFile(path, [](std::string& b) { b.resize(b.size() - 233); }, true);
    case Change::kLengthened:
        // The tail grows from 333 to 5333 bytes, which is still five parts with the first four
        // unchanged.
        return ChangeFile(path, [](std::string& b) { b += oss_test::PatternBytes(5000, 99); }, true);
    }
    return false;
}

TEST_F(UploadTransfer, ResumeGoesOnOnlyWithTheFileItsPartsCameFrom) {
    const struct {
        const char* name;
        bool kill;        // the first transfer is killed during part 5, else part 5 fails
        bool listCrc;     // the store's part listings tell each part's CRC-64
        Change change;
        const char* resumeFault;  // on the second transfer's first part listing
        int initiations;  // 1: the unfinished upload went on, 2: a new one began
        int firstPart;    // of the second transfer
    } cases[] = {
        {"unchanged", false, true, Change::kNone, nullptr, 1, 4},
        {"unchanged, killed", true, true, Change::kNone, nullptr, 1, 4},
        {"byte of a stored part changed", false, true, Change::kByteInStoredPart, nullptr, 2, 1},
        {"byte of a stored part changed, killed", true, true, Change::kByteInStoredPart, nullptr, 2, 1},
        {"byte changed, time put back", false, true, Change::kByteInStoredPartTimeKept, nullptr, 2, 1},
        {"byte of the part sent again changed", false, true, Change::kByteInResentPartTimeKept, nullptr, 1, 4},
        {"shortened", false, true, Change::kShortened, nullptr, 2, 1},
        {"shortened, killed", true, true, Change::kShortened, nullptr, 2, 1},
        {"lengthened", false, true, Change::kLengthened, nullptr, 2, 1},
        {"resume record lost", false, true, Change::kRecordLost, nullptr, 2, 1},
        {"record of parts of another size", false, true, Change::kOlderPartSize, nullptr, 2, 1},
        {"listing without CRCs, unchanged", false, false, Change::kNone, nullptr, 1, 4},
        {"listing without CRCs, byte changed", false, false, Change::kByteInStoredPartTimeKept, nullptr, 2, 1},
        {"listing names a part beyond those it lists", false, true, Change::kNone,
         "kind=ListParts&action=marker&after=7", 2, 1},
        {"listing names part 1 next", false, true, Change::kNone, "kind=ListParts&action=marker&after=1", 1, 1},
    };
    // Numbers the cases; it goes into the key and the file's seed, so a resume record or contents
    // from an earlier case cannot match.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_store->Reset());
        if (!c.listCrc) {
            ASSERT_TRUE(s_store->Configure("list_crc=0"));
        }
        char uuid[40];
        // Six letters and 26 digits give 32 characters, the length of a uuid without dashes, and
        // fit the buffer with the closing zero.
        std::snprintf(uuid, sizeof uuid, "c0ffee%026d", ++n);
        const std::string key = Key(uuid);
        const std::string path = MakeFile("r.mp4", 4 * kPart + 333, static_cast<uint32_t>(n));
        // Parts 1 to 4 reach the store, part 5 does not.
        if (c.kill) {
            ASSERT_TRUE(s_store->Fault("kind=UploadPart&part=5&action=delay&seconds=20"));
            ASSERT_NO_FATAL_FAILURE(KillDuringPart(path, key, 5));
        } else {
            ASSERT_TRUE(s_store->Fault("kind=UploadPart&part=5&action=status&status=500"));
            EXPECT_EQ(Without(Transfer(path, key), "progress"), (std::vector<std::string>{"state 3"}));
        }
        // Both ways of interrupting leave the parts 1 to 5 in the log, so this is also the index
        // of the second transfer's first part.
        const size_t mark = s_store->PartLog().size();
        ASSERT_TRUE(ApplyChange(c.change, path, key));
        // Set after the first transfer has ended, so that the false marker meets the listing made
        // for the resumption. A marker of 7 with four parts listed leads to a new upload; a marker
        // of 1 is believed and costs a resend from part 1.
        if (c.resumeFault) {
            ASSERT_TRUE(s_store->Fault(c.resumeFault));
        }

        const std::vector<std::string> events = Transfer(path, key);
        EXPECT_EQ(Without(events, "progress"), (std::vector<std::string>{"complete " + path}));
        ASSERT_FALSE(Progress(events).empty());
        EXPECT_EQ(Progress(events).back(), 100);
        ExpectStoredAs(key, path);
        // The store was reset for the case, so this counts both transfers. The object must come
        // out right in either event; the count tells which way was taken.
        EXPECT_EQ(s_store->Count("InitiateMultipartUpload"), c.initiations);
        const std::vector<int> log = s_store->PartLog();
        ASSERT_GT(log.size(), mark);
        EXPECT_EQ(log[mark], c.firstPart);
        if (c.initiations == 2) {
            // A refused resumption gives its reason in one line. Cases that go on or resend within
            // the same upload are not checked for it.
            EXPECT_EQ(CountLines("is not continued", m_mark), static_cast<size_t>(1));
        }
        m_mark = LoggedLines().size();
    }
}

TEST_F(UploadTransfer, StoreThatLiesAboutWhatItKeepsGivesAFailure) {
    const struct {
        const char* name;
        const char* config;
        std::vector<std::string> faults;
        // Completions are 0 where the listing already shows too few parts, so the object is not
        // made at all. In the other cases the fault shows once the completion has been requested.
        const char* reason;   // in the log
        int completions;      // completion requests sent
    } cases[] = {
        {"listing leaves out the last parts", nullptr, {"kind=ListParts&action=hide&after=3"},
         "failed: the store lists 3 parts, the file has 4", 0},
        {"part kept corrupt without a CRC", nullptr, {"kind=UploadPart&part=2&action=corrupt"},
         "failed: the stored object's CRC-64 is", 1},
        {"corrupt part, no CRC of the object either", nullptr,
         {"kind=UploadPart&part=2&action=corrupt", "kind=CompleteMultipartUpload&action=nocrc",
          "kind=HeadObject&action=nocrc"},
         "failed: the store tells no CRC-64 of the stored object", 1},
        {"object made of fewer parts", "list_crc=0", {"kind=CompleteMultipartUpload&action=dropparts&after=2"},
         "failed: the stored object has 16777216 bytes, the file 25186304", 1},
        {"completion tells the CRC of other bytes", nullptr, {"kind=CompleteMultipartUpload&action=badcrc"},
         "CRC-64 of the parts combined", 1},
        {"object head tells another CRC", nullptr, {"kind=HeadObject&action=badcrc"},
         "failed: the stored object's CRC-64 is", 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_store->Reset());
        if (c.config) {
            ASSERT_TRUE(s_store->Configure(c.config));
        }
        // Faults are set after the reset, which starts a case with a store that behaves.
        for (const std::string& fault : c.faults) ASSERT_TRUE(s_store->Fault(fault));
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "bad5704e%024d", ++n);
        // 25,186,304 bytes in four parts; the case that drops all but two parts expects 2 *
        // 8,388,608 = 16,777,216 in the log text.
        const std::string path = MakeFile("l.mp4", 3 * kPart + 20480, static_cast<uint32_t>(n));
        EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"state 3"}));
        EXPECT_EQ(CountLines(c.reason, m_mark), static_cast<size_t>(1));
        // Read before the second transfer, which sends a completion of its own.
        EXPECT_EQ(s_store->Count("CompleteMultipartUpload"), c.completions);
        // Once the store is honest again the file goes up whole.
        EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"complete " + path}));
        ExpectStoredAs(Key(uuid), path);
        m_mark = LoggedLines().size();
    }
}

TEST_F(UploadTransfer, FileGoesUpAsItIsWhateverSizeTheTaskWasGiven) {
    const std::string uuid = "d1ffe2e4ce5150f70812233445566778";
    const std::string path = MakeFile("g.mp4", 3 * kPart + 999);
    // One size is below the real one and one above. The file has 3 * kPart + 999 bytes, so going
    // by the given sizes would make one part or ten instead of four.
    for (const int64_t told : {int64_t{kPart}, int64_t{10 * kPart}}) {
        SCOPED_TRACE(told);
        ASSERT_TRUE(s_store->Reset());
        RecordingSink sink;
        ALYunUploadFile worker(&sink);
        worker.StartUpload(path, Key(uuid), told);
        ASSERT_TRUE(sink.WaitForEnd());
        EXPECT_EQ(Without(sink.Events(), "progress"), (std::vector<std::string>{"complete " + path}));
        // Four reports, so the parts were counted from the file and not from the size in the task.
        EXPECT_EQ(Progress(sink.Events()).size(), 4u);
        ExpectStoredAs(Key(uuid), path);
    }
}

}  // namespace
