// The block upload to the second platform against the local platform
// server: block sizes and step-1 fields, resumption from the progress file,
// the repetition rule, step-3 failures, bad input, a stop during a pass,
// HTTPS with and without the test CA, a transfer killed again and again, and
// a resumption only with the file its blocks came from.

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/core/BrivoUploadProgressJson.h"
#include "app/core/DataFolder.h"
#include "app/core/IniStores.h"
#include "app/core/TextCoding.h"
#include "app/files/ALYunUploadFile.h"
#include "app/portal/NetSettings.h"
#include "tests/netapi/PlatformServer.h"
#include "tests/support/PlatformPeer.h"
#include "tests/upload/FileChange.h"
#include "tests/upload/UploadSink.h"

// Drives ALYunUploadFile against the local platform server and compares three records of each
// transfer: the events its RecordingSink received, the requests the server saw, and the progress
// record kept through BrivoUploadProgressJson. A transfer announces the file in step 1, sends
// numbered blocks in step 2 and closes the upload in step 3. Tests order faults by step, block and
// attempt before the transfer starts, then read the sequence back with Steps. The kill test runs
// this same program again as a child process, so the progress file on disk is all that links one
// run to the next.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nettest::PlatformServer;
using nettest::Recorded;
using uploadtest::Progress;
using uploadtest::WaitUntil;
using uploadtest::RecordingSink;
using uploadtest::Without;

constexpr int64_t kBlock = 200 * 1024;  // the block size of files up to 190 MiB


// The file name in the key, without its extension, is the name under which the progress record is
// stored. Tests use the same uuid for Key and StoredRecord to find the record of a transfer.
std::string Key(const std::string& uuid) { return "lumo/u42/" + uuid + ".mp4"; }

std::string Md5Of(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// The output of std::mt19937 is fixed by the standard, so a seed gives the same bytes on each run.
// Blocks differ from one another, so an assembly in the wrong order changes the MD5.
std::string Pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

std::string PartOf(const Recorded& r, const std::string& name) {
    for (const auto& part : r.parts) {
        if (part.name == name) return part.data;
    }
    return "<none>";
}

std::vector<std::string> PartNames(const Recorded& r) {
    std::vector<std::string> names;
    for (const auto& part : r.parts) names.push_back(part.name);
    return names;
}

// Relies on "source" being the last part of a request, which
// NewUploadAnnouncesTheFileAndSendsItInBlocks checks for steps 1 and 3. A request without parts
// gives -1, apart from 0 for an empty source.
int64_t SourceSize(const Recorded& r) { return r.parts.empty() ? -1 : r.parts.back().size; }

// "1", "3" or "2:<block>" for each block-upload request, in order.
std::vector<std::string> Steps(const std::vector<Recorded>& requests) {
    std::vector<std::string> steps;
    for (const Recorded& r : requests) {
        const std::string step = PartOf(r, "step");
        steps.push_back(step == "2" ? "2:" + PartOf(r, "block_index") : step);
    }
    return steps;
}

struct Record {
    bool found = false;
    // partSize is in KiB, 200 for blocks of 204800 bytes. index is the last block recorded as
    // sent, so a resumed transfer begins at index + 1; -1 means no block.
    int partSize = 0, blocks = 0, index = -1;
    std::string token, expiration;
};

Record StoredRecord(const std::string& uuid) {
    Record r;
    r.found = BrivoUploadProgressJson::Instance().ReadJson(uuid, &r.partSize, &r.blocks, &r.index, &r.token,
                                                           &r.expiration);
    return r;
}

// --- child process: a transfer that may be killed ---------------------------

TEST(BlockUploadChild, DISABLED_TransferUntilDoneOrKilled) {
    // The input comes through the environment, since the parent starts this test as a program of
    // its own. Run without these variables, it fails at the check below.
    const char* path = std::getenv("LUMORA_BLOCK_CHILD_FILE");
    const char* key = std::getenv("LUMORA_BLOCK_CHILD_KEY");
    const char* address = std::getenv("LUMORA_BLOCK_CHILD_ADDRESS");
    ASSERT_TRUE(path && key && address);
    // The parent's settings are in another process, so the address has to be set again here.
    NetIni::Instance().SetInfo(address, "brivo", "Test");
    RecordingSink sink;
    ALYunUploadFile worker(&sink);
    worker.StartUpload(path, key, static_cast<int64_t>(fs::file_size(path)));
    ASSERT_TRUE(sink.WaitForEnd(600));
    const std::vector<std::string> events = sink.Events();
    const bool complete = !events.empty() && events.back().rfind("complete", 0) == 0;
    // What went wrong, for the parent's log.
    if (!complete)
        for (const std::string& event : events) std::fprintf(stderr, "child report: %s\n", event.c_str());
    // Ends the process at once, without destructors or gtest's own summary. The parent reads the
    // code: 0 for a complete transfer, 3 for one that ended otherwise.
    std::_Exit(complete ? 0 : 3);
}

// --- fixture -----------------------------------------------------------------

class BlockUpload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
        s_certs = new nettest::TestCerts;
        s_server = new PlatformServer;
        // A fatal failure inside the helper returns only from the helper; this macro stops the
        // suite setup as well.
        ASSERT_NO_FATAL_FAILURE(testsupport::StartTestPlatform(s_server, "block-server", "qzwk", s_certs));
    }
    static void TearDownTestSuite() {
        // The server was started with these certificates, so it is deleted before them.
        delete s_server;
        delete s_certs;
        s_server = nullptr;
        curl_global_cleanup();
    }
    void SetUp() override {
        // The null check covers a suite setup that failed early. Reset clears the requests and
        // faults of the previous test, which would otherwise mix with this one's.
        ASSERT_TRUE(s_server && s_server->Reset());
        // Set again for each test, because some tests change the address or clear the CA file and
        // leave it so.
        NetIni::Instance().SetInfo(s_server->HttpBase(), "brivo", "Test");
        NetSettings::Instance().SetCaFile(s_certs->ca.string());
        m_dir = nettest::TestRoot() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The file is
    // closed, and so flushed, when the QFile goes out of scope, before the caller can start a
    // transfer.
    std::string MakeFile(const std::string& name, size_t size, uint32_t seed = 7) {
        const fs::path path = m_dir / name;
        QFile file(QString::fromStdString(path.string()));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string bytes = Pattern(size, seed);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path.string();
    }

    // Runs one transfer to its end and returns its events. The sink is declared before the worker,
    // which holds a pointer to it, so the worker is destroyed first. The path must exist, since
    // fs::file_size throws otherwise.
    static std::vector<std::string> Transfer(const std::string& path, const std::string& key) {
        RecordingSink sink;
        ALYunUploadFile worker(&sink);
        worker.StartUpload(path, key, static_cast<int64_t>(fs::file_size(path)));
        EXPECT_TRUE(sink.WaitForEnd()) << "the transfer did not end";
        return sink.Events();
    }

    // The one upload of the server, with no problem in any request.
    static void ExpectCleanRequests() {
        for (const Recorded& r : s_server->Requests()) {
            // gtest evaluates the streamed message only on failure, so problems[0] is not touched
            // while the list is empty.
            EXPECT_TRUE(r.problems.empty()) << r.problems[0];
        }
    }

    // The pointer returned points into doc, so the caller must keep doc alive while using it. It
    // is null unless the server knows exactly one upload.
    static const rapidjson::Value* OnlyUpload(rapidjson::Document* doc) {
        EXPECT_TRUE(s_server->BlockUploads(doc));
        EXPECT_EQ(doc->MemberCount(), 1u);
        return doc->MemberCount() == 1 ? &doc->MemberBegin()->value : nullptr;
    }

    // Compares what the server put together with the file as it is on disk at this moment.
    // "assembled" is an object only for an upload that has been closed, so a missing step 3 fails
    // here too.
    void ExpectAssembledAs(const std::string& path) {
        rapidjson::Document doc;
        const rapidjson::Value* upload = OnlyUpload(&doc);
        ASSERT_TRUE(upload && (*upload)["assembled"].IsObject());
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string bytes = file.readAll().toStdString();
        EXPECT_EQ((*upload)["assembled"]["md5"].GetString(), Md5Of(bytes));
        EXPECT_EQ((*upload)["assembled"]["size"].GetInt64(), static_cast<int64_t>(bytes.size()));
    }

    static PlatformServer* s_server;
    static nettest::TestCerts* s_certs;
    fs::path m_dir;
};

PlatformServer* BlockUpload::s_server = nullptr;
nettest::TestCerts* BlockUpload::s_certs = nullptr;

// --- cases -------------------------------------------------------------------

TEST_F(BlockUpload, NewUploadAnnouncesTheFileAndSendsItInBlocks) {
    const std::string uuid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
    // 5242880 / 204800 is 25.6, so there are 26 blocks: 25 full ones and a last one of 5242880 -
    // 25 * 204800 = 122880 bytes.
    const std::string path = MakeFile("a.mp4", 5242880);
    const std::vector<std::string> events = Transfer(path, Key(uuid));
    EXPECT_EQ(Without(events, "progress"), (std::vector<std::string>{"complete " + path}));
    const std::vector<int> progress = Progress(events);
    // One progress event for each block, and none for steps 1 and 3.
    ASSERT_EQ(progress.size(), 26u);
    EXPECT_EQ(progress.front(), 3);  // end of block 0: 204800 of 5242880 bytes
    EXPECT_EQ(progress.back(), 100);

    const std::vector<Recorded> requests = s_server->Requests();
    // One announcement, 26 blocks and one closing request.
    ASSERT_EQ(requests.size(), 28u);
    const Recorded& announce = requests.front();
    // The comparison covers the order of the parts as well as their names.
    EXPECT_EQ(PartNames(announce), (std::vector<std::string>{"block_size", "expiration", "file_blocks", "file_hash",
                                                             "file_size", "path", "step", "type", "source"}));
    std::string path64;
    Base64Encode(Key(uuid), &path64);
    EXPECT_EQ(PartOf(announce, "path"), path64);
    EXPECT_EQ(PartOf(announce, "file_blocks"), "26");
    EXPECT_EQ(PartOf(announce, "block_size"), "204800");
    EXPECT_EQ(PartOf(announce, "file_size"), "5242880");
    EXPECT_EQ(PartOf(announce, "step"), "1");
    EXPECT_EQ(PartOf(announce, "type"), "block");
    const std::string token = PartOf(announce, "file_hash");
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(token.size(), 32u);
    // The expiration is in seconds since the epoch; ten minutes to either side leave room for a
    // slow machine.
    EXPECT_NEAR(std::stoll(PartOf(announce, "expiration")), static_cast<long long>(std::time(nullptr)), 600);
    // Step 1 has a source part, but an empty one: the file's bytes travel in step 2 only.
    EXPECT_EQ(SourceSize(announce), 0);
    for (int i = 0; i < 26; ++i) {
        // The announcement is request 0, so block i is request 1 + i. Reading them by position
        // also checks that blocks go out in order.
        const Recorded& block = requests[1 + i];
        EXPECT_EQ(PartOf(block, "block_index"), std::to_string(i));
        EXPECT_EQ(PartOf(block, "save_token"), token);
        // The block hash is sent as the literal text "null", not left out or empty.
        EXPECT_EQ(PartOf(block, "block_hash"), "null");
        EXPECT_EQ(SourceSize(block), i < 25 ? kBlock : 122880) << "block " << i;
    }
    EXPECT_EQ(PartNames(requests.back()),
              (std::vector<std::string>{"expiration", "path", "save_token", "step", "type", "source"}));
    EXPECT_EQ(requests.back().Header("User-Agent"), "vexa_rec");
    ExpectCleanRequests();
    ExpectAssembledAs(path);
    EXPECT_FALSE(StoredRecord(uuid).found);  // deleted once step 3 succeeded
}

TEST_F(BlockUpload, FailurePointGetsThreeRepetitionsAndTheNextTransferContinues) {
    const std::string uuid = "1a1b2c3d4e5f60718293a4b5c6d7e8f9";
    const std::string path = MakeFile("b.mp4", 5242880, 8);
    // Attempt 1 is the normal send and 2 to 4 are its repetitions, so the transfer gives up just
    // as the fault runs out. The fifth attempt, made by the next transfer, gets through.
    ASSERT_TRUE(s_server->AddBlockFault(2, 7, {1, 2, 3, 4}, "500"));
    EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"state 3"}));
    std::vector<std::string> steps = Steps(s_server->Requests());
    std::vector<std::string> want{"1"};
    for (int i = 0; i <= 7; ++i) want.push_back("2:" + std::to_string(i));
    for (int pass = 0; pass < 3; ++pass) want.push_back("2:7");  // each repetition goes on after block 6
    EXPECT_EQ(steps, want);
    const Record record = StoredRecord(uuid);
    ASSERT_TRUE(record.found);
    // Block 7 never succeeded, so the record still names block 6 as the last one sent.
    EXPECT_EQ(record.index, 6);
    EXPECT_EQ(record.blocks, 26);
    EXPECT_EQ(record.partSize, 200);

    const size_t before = steps.size();
    const std::vector<std::string> events = Transfer(path, Key(uuid));
    EXPECT_EQ(Without(events, "progress"), (std::vector<std::string>{"complete " + path}));
    ASSERT_FALSE(Progress(events).empty());
    // 8 * 204800 * 100 / 5242880 is 31.25, cut to 31. A transfer that had begun again would report
    // 3 first.
    EXPECT_EQ(Progress(events).front(), static_cast<int>(8 * kBlock * 100 / 5242880));  // end of block 7
    steps = Steps(s_server->Requests());
    ASSERT_GT(steps.size(), before);
    // The server's list goes on across both transfers, so the entry at the old length is the first
    // request of the second one.
    EXPECT_EQ(steps[before], "2:7");  // no step 1
    ExpectCleanRequests();
    ExpectAssembledAs(path);
}

TEST_F(BlockUpload, RepetitionRule) {
    // The three repetitions belong to the block that fails, not to the transfer. In the second
    // case block 5 fails twice and block 9 three times, five failures in all, and the upload still
    // completes: block 5 is sent 3 times and block 9 4 times. In the third case block 9 fails a
    // fourth time, which ends the transfer, so block 10 is never sent.
    const struct {
        const char* name;
        std::vector<std::pair<int, std::vector<int>>> faults;  // block, failing attempts
        const char* outcome;
        std::map<int, int> sends;  // requests per block
    } cases[] = {
        {"point 5 fails four passes", {{5, {1, 2, 3, 4}}}, "state 3", {{5, 4}, {6, 0}}},
        {"a new point 9 gets three of its own", {{5, {1, 2}}, {9, {1, 2, 3}}}, "complete", {{5, 3}, {9, 4}}},
        {"point 9 fails after its own three", {{5, {1}}, {9, {1, 2, 3, 4}}}, "state 3", {{5, 2}, {9, 4}, {10, 0}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the server's faults and requests, so that each case counts its sends from zero.
        ASSERT_TRUE(s_server->Reset());
        const std::string uuid = "2a1b2c3d4e5f60718293a4b5c6d7e8f" + std::to_string(n++);
        const std::string path = MakeFile("r.mp4", 12 * kBlock, n);
        for (const auto& fault : c.faults) ASSERT_TRUE(s_server->AddBlockFault(2, fault.first, fault.second, "500"));
        const std::vector<std::string> events = Without(Transfer(path, Key(uuid)), "progress");
        ASSERT_EQ(events.size(), 1u);
        // Compares the beginning only, since a "complete" event goes on with the path.
        EXPECT_EQ(events[0].rfind(c.outcome, 0), 0u) << events[0];
        const std::vector<std::string> steps = Steps(s_server->Requests());
        for (const auto& want : c.sends) {
            EXPECT_EQ(std::count(steps.begin(), steps.end(), "2:" + std::to_string(want.first)), want.second)
                << "block " << want.first;
        }
        // Repeated passes continue the announced upload, so step 1 goes out once however many
        // blocks fail.
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "1"), 1);
        // Cases that end in "state 3" leave their record behind; it is removed so that it does not
        // stay in the shared progress file.
        BrivoUploadProgressJson::Instance().DeleteIni(uuid);
    }
}

TEST_F(BlockUpload, CutOrLateBlockIsSentAgainByTheNextPass) {
    for (const char* action : {"drop", "delay"}) {
        SCOPED_TRACE(action);
        ASSERT_TRUE(s_server->Reset());
        // The second letter tells the actions apart: 'r' in "drop" gives the uuid ending 0, 'e' in
        // "delay" the ending 1. Each action thus has a record of its own.
        const std::string uuid = std::string("3a1b2c3d4e5f60718293a4b5c6d7e8f") + (action[1] == 'r' ? "0" : "1");
        // Three full blocks and one of 5 bytes, so blocks 0 to 3.
        const std::string path = MakeFile("c.mp4", 3 * kBlock + 5);
        ASSERT_TRUE(s_server->AddBlockFault(2, 1, {1}, action, 6000));  // past the 5000 ms wait for a reply
        const std::vector<std::string> events = Transfer(path, Key(uuid));
        EXPECT_EQ(Without(events, "progress"), (std::vector<std::string>{"complete " + path}));
        // Block 1 appears twice and nothing before it is repeated. In the "delay" case the server
        // had already received the first send, and the second must not spoil the assembled file.
        EXPECT_EQ(Steps(s_server->Requests()), (std::vector<std::string>{"1", "2:0", "2:1", "2:1", "2:2", "2:3", "3"}));
        ExpectCleanRequests();
        ExpectAssembledAs(path);
    }
}

TEST_F(BlockUpload, StepThreeFailureKeepsTheRecordAndTheNextTransferStartsAgainWithItsToken) {
    const char* actions[] = {"500", "drop", "nojson", "nopath"};
    int n = 0;
    for (const char* action : actions) {
        SCOPED_TRACE(action);
        ASSERT_TRUE(s_server->Reset());
        const std::string uuid = "4a1b2c3d4e5f60718293a4b5c6d7e8f" + std::to_string(n++);
        const std::string path = MakeFile("d.mp4", 2 * kBlock + 100, n);
        // Step 3 has no block number, hence -1. Only its first attempt fails, and the sequence
        // below shows that step 3, unlike a block, is not repeated within the transfer.
        ASSERT_TRUE(s_server->AddBlockFault(3, -1, {1}, action));
        EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"state 3"}));
        EXPECT_EQ(Steps(s_server->Requests()), (std::vector<std::string>{"1", "2:0", "2:1", "2:2", "3"}));
        const Record record = StoredRecord(uuid);
        ASSERT_TRUE(record.found);
        EXPECT_EQ(record.index, 2);  // the last block

        // The whole file again, from step 1, under the stored token.
        const std::vector<std::string> events = Transfer(path, Key(uuid));
        EXPECT_EQ(Without(events, "progress"), (std::vector<std::string>{"complete " + path}));
        // Three blocks reported again, so none was skipped although the record named the last
        // block as sent.
        EXPECT_EQ(Progress(events).size(), 3u);
        const std::vector<Recorded> requests = s_server->Requests();
        EXPECT_EQ(Steps(requests), (std::vector<std::string>{"1", "2:0", "2:1", "2:2", "3", "1", "2:0", "2:1", "2:2",
                                                             "3"}));
        ASSERT_EQ(requests.size(), 10u);
        // The first transfer made five requests, so number 5 is the second announcement. It
        // carries the token and expiration of the record instead of new ones.
        EXPECT_EQ(PartOf(requests[5], "file_hash"), record.token);
        EXPECT_EQ(PartOf(requests[5], "expiration"), record.expiration);
        ExpectAssembledAs(path);
        EXPECT_FALSE(StoredRecord(uuid).found);
    }
}

TEST_F(BlockUpload, ZeroByteFileSendsStepsOneAndThreeOnly) {
    const std::string uuid = "5a1b2c3d4e5f60718293a4b5c6d7e8f9";
    const std::string path = MakeFile("e.mp4", 0);
    // Compared without filtering out progress, so this also checks that an empty file reports
    // none.
    EXPECT_EQ(Transfer(path, Key(uuid)), (std::vector<std::string>{"complete " + path}));
    const std::vector<Recorded> requests = s_server->Requests();
    EXPECT_EQ(Steps(requests), (std::vector<std::string>{"1", "3"}));
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(PartOf(requests[0], "file_blocks"), "0");
    EXPECT_EQ(PartOf(requests[0], "file_size"), "0");
    ExpectCleanRequests();
}

TEST_F(BlockUpload, RecordThatDoesNotFitTheFileStartsANewUpload) {
    const std::string uuid = "6a1b2c3d4e5f60718293a4b5c6d7e8f9";
    const std::string path = MakeFile("f.mp4", 3 * kBlock);
    const std::string stale = "00112233445566778899aabbccddeeff";
    // The record claims 40 blocks of 200 KiB, while the file has 3. The block size fits, so it is
    // the block count that makes the record unusable.
    BrivoUploadProgressJson::Instance().WriteJson(uuid, 200, 40, 1, stale, "1700000000");
    EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"complete " + path}));
    const std::vector<Recorded> requests = s_server->Requests();
    EXPECT_EQ(Steps(requests), (std::vector<std::string>{"1", "2:0", "2:1", "2:2", "3"}));
    ASSERT_FALSE(requests.empty());
    // The stale token must go with the stale record; otherwise the new blocks would be sent under
    // a token from another upload.
    EXPECT_NE(PartOf(requests[0], "file_hash"), stale);
    ExpectAssembledAs(path);
}

TEST_F(BlockUpload, BadInputFailsWithOneReportAndKeepsTheRecord) {
    const std::string uuid = "7a1b2c3d4e5f60718293a4b5c6d7e8f9";
    const std::string path = MakeFile("g.mp4", 3 * kBlock);
    nettest::HeldPort closed;
    const struct {
        const char* name;
        std::string address;
        std::string file;
    } cases[] = {
        {"address that cannot be split", "no address/", path},
        {"refused connection", "http://127.0.0.1:" + std::to_string(closed.port()) + "/", path},
        {"missing file", s_server->HttpBase(), (m_dir / "missing.mp4").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each case with index 0, so that a case which deletes or advances the
        // record is noticed.
        BrivoUploadProgressJson::Instance().WriteJson(uuid, 200, 3, 0, "00112233445566778899aabbccddeeff", "17");
        NetIni::Instance().SetInfo(c.address, "brivo", "Test");
        // Transfer cannot be used here, since it asks for the size of the file and would throw for
        // the missing one. The size is given by hand instead.
        RecordingSink sink;
        ALYunUploadFile worker(&sink);
        worker.StartUpload(c.file, Key(uuid), 3 * kBlock);
        ASSERT_TRUE(sink.WaitForEnd());
        // Stopping a transfer that has already ended must add no second report to the one checked
        // below.
        worker.StopUpload();
        EXPECT_EQ(sink.Events(), (std::vector<std::string>{"state 3"}));
        const Record record = StoredRecord(uuid);
        EXPECT_TRUE(record.found);
        EXPECT_EQ(record.index, 0);
    }
    // The missing file is tried with the server's true address, so the empty list shows that the
    // file is opened before anything is sent.
    EXPECT_TRUE(s_server->Requests().empty());
    BrivoUploadProgressJson::Instance().DeleteIni(uuid);
}

TEST_F(BlockUpload, StopDuringABlockEndsThePassQuietly) {
    const std::string uuid = "8a1b2c3d4e5f60718293a4b5c6d7e8f9";
    const std::string path = MakeFile("h.mp4", 6 * kBlock);
    // Holds back the reply to block 3 for 30 seconds, so the stop falls while that request is
    // under way.
    ASSERT_TRUE(s_server->AddBlockFault(2, 3, {1}, "delay", 30000));
    RecordingSink sink;
    ALYunUploadFile worker(&sink);
    worker.StartUpload(path, Key(uuid), 6 * kBlock);
    ASSERT_TRUE(WaitUntil([&] { return Steps(s_server->Requests()).size() == 5; }));  // step 1, blocks 0 to 3
    // The record and the events are read straight afterwards, so StopUpload must not return while
    // the worker can still change them.
    worker.StopUpload();
    const Record record = StoredRecord(uuid);
    ASSERT_TRUE(record.found);
    // The server has received block 3, but no reply came back, so the record stops at block 2.
    // Block 3 is then sent a second time by the next transfer.
    EXPECT_EQ(record.index, 2);
    // A stop asked for by the caller gives neither "complete" nor "state 3"; the sink keeps only
    // the progress of blocks 0 to 2.
    EXPECT_EQ(Without(sink.Events(), "progress"), std::vector<std::string>{});
    EXPECT_EQ(Progress(sink.Events()).size(), 3u);
    // The next transfer goes on with block 3.
    EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"complete " + path}));
    EXPECT_EQ(Steps(s_server->Requests()),
              (std::vector<std::string>{"1", "2:0", "2:1", "2:2", "2:3", "2:3", "2:4", "2:5", "3"}));
    ExpectAssembledAs(path);
}

TEST_F(BlockUpload, HttpsNeedsTheTestCa) {
    // One byte more than a block gives two blocks, so four requests with steps 1 and 3.
    const std::string path = MakeFile("i.mp4", kBlock + 1);
    const std::string https = "https://127.0.0.1:" + std::to_string(s_server->HttpsPort()) + "/";
    NetIni::Instance().SetInfo(https, "brivo", "Test");
    const std::string uuid = "9a1b2c3d4e5f60718293a4b5c6d7e8f9";
    EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"complete " + path}));
    const std::vector<Recorded> requests = s_server->Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(requests[0].tls);
    ExpectAssembledAs(path);

    ASSERT_TRUE(s_server->Reset());
    // Without the CA file the test server's certificate has no known issuer, so the connection
    // must fail before any request is sent. SetUp sets the file again for the next test.
    NetSettings::Instance().SetCaFile(std::string());
    EXPECT_EQ(Transfer(path, Key("9b1b2c3d4e5f60718293a4b5c6d7e8f9")), (std::vector<std::string>{"state 3"}));
    rapidjson::Document doc;
    ASSERT_TRUE(s_server->BlockUploads(&doc));
    EXPECT_EQ(doc.MemberCount(), 0u);  // nothing reached the server
}

// The progress file read from disk, as a later process finds it: the index
// of the record of uuid, -1 without one; false when the file does not parse.
bool RecordedIndexOnDisk(const std::string& uuid, int* index) {
    *index = -1;
    QFile file(GetDataDirRuleA() + QStringLiteral("/BrivoUploadProgress.json"));
    // No file means no record, which is a valid state: index stays -1 and the result is true.
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Catches a file left half-written by a kill, which the caller treats as a failure and not as
    // a missing record.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    for (const auto& entry : doc.object().value(QStringLiteral("progress")).toArray()) {
        if (entry.toObject().value(QStringLiteral("vedioUID")).toString().toStdString() == uuid) {
            *index = entry.toObject().value(QStringLiteral("uploadBlockIndex")).toInt();
        }
    }
    return true;
}

TEST_F(BlockUpload, KilledTransfersContinueAfterTheLastRecordedBlock) {
    const std::string uuid = "ab1b2c3d4e5f60718293a4b5c6d7e8f9";
    const int64_t size = 30 * 1024 * 1024;
    // Rounded up: 31457280 / 204800 is 153.6, so 154 blocks, numbered 0 to 153.
    const int blocks = static_cast<int>((size + kBlock - 1) / kBlock);
    const std::string path = MakeFile("kill.mp4", static_cast<size_t>(size), 11);
    // Each block takes a moment, so that the kills land during the upload.
    for (int i = 0; i < blocks; ++i) ASSERT_TRUE(s_server->AddBlockFault(2, i, {1, 2}, "delay", 60));

    // Seeded differently on each run, so the kills fall at other blocks each time.
    std::mt19937 random(std::random_device{}());
    std::vector<int> moments;  // blocks received before each kill
    std::uniform_int_distribution<int> pick(2, blocks - 2);  // block 0 is recorded by then
    // Draws until there are ten different moments. They are sorted afterwards because the server's
    // count only grows from one run to the next.
    while (moments.size() < 10) {
        const int m = pick(random);
        if (std::find(moments.begin(), moments.end(), m) == moments.end()) moments.push_back(m);
    }
    std::sort(moments.begin(), moments.end());

    // Set before the first spawn, since a child gets a copy of the environment as it is at that
    // moment.
    setenv("LUMORA_BLOCK_CHILD_FILE", path.c_str(), 1);
    setenv("LUMORA_BLOCK_CHILD_KEY", Key(uuid).c_str(), 1);
    setenv("LUMORA_BLOCK_CHILD_ADDRESS", s_server->HttpBase().c_str(), 1);
    // The child is this same test program, restricted by the filter to the one transfer test. That
    // test is named DISABLED_ so that normal runs skip it, hence the second flag.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=BlockUploadChild.DISABLED_TransferUntilDoneOrKilled";
    std::string disabled = "--gtest_also_run_disabled_tests";
    // posix_spawn wants writable character pointers and a null at the end. They point into the
    // three strings above, which must stay alive and unchanged while spawn is in use.
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    auto spawn = [&]() {
        pid_t child = -1;
        EXPECT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);
        return child;
    };
    auto received = [&]() {
        rapidjson::Document doc;
        int total = 0;
        // A failed query counts as nothing received, so the wait simply asks again.
        if (!s_server->BlockUploads(&doc)) return 0;
        for (auto& upload : doc.GetObject()) {
            // Adds up every send, repeated ones included, so the total can be higher than the
            // number of different blocks.
            for (auto& sends : upload.value["sends"].GetObject()) total += sends.value.GetInt();
        }
        return total;
    };

    std::map<int, int> allowedTwice;  // block in flight at a kill -> kills
    int lastIndex = -1;
    for (int moment : moments) {
        // Taken before the child starts, so that the entry at this position is the first request
        // of the new run.
        const size_t mark = s_server->Requests().size();
        const pid_t child = spawn();
        ASSERT_GT(child, 0);
        const bool reached = WaitUntil([&] { return received() >= moment; }, 120);
        // Up to 50 ms more, within the 60 ms for which each block is delayed, so the kill may fall
        // before, during or after the writing of a record.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 50)(random)));
        // SIGKILL cannot be caught, so the child has no chance to finish a block or tidy up its
        // progress file.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Checked only after the child has been killed and waited for, so a failure here leaves no
        // process behind.
        ASSERT_TRUE(reached) << "the child did not reach block " << moment;
        // If the child had ended by itself the kill would have come too late, and the run would
        // say nothing about resumption.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";
        int index = -1;
        ASSERT_TRUE(RecordedIndexOnDisk(uuid, &index)) << "BrivoUploadProgress.json does not parse";
        const std::vector<std::string> steps = Steps(s_server->Requests());
        ASSERT_GT(steps.size(), mark);
        // This run went on after the record the last run left.
        EXPECT_EQ(steps[mark], lastIndex < 0 ? "1" : "2:" + std::to_string(lastIndex + 1));
        // A kill may lose the block in flight but not one already recorded.
        EXPECT_GE(index, lastIndex);
        // With index 41 on disk, block 42 may have been sent without being recorded, so it is
        // allowed one send more. Several kills at the same block add up.
        ++allowedTwice[index + 1];
        lastIndex = index;
    }

    const pid_t child = spawn();
    ASSERT_GT(child, 0);
    int status = 0;
    // WNOHANG lets the wait run out of time instead of blocking for good on a child that hangs.
    ASSERT_TRUE(WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 300));
    unsetenv("LUMORA_BLOCK_CHILD_FILE");
    unsetenv("LUMORA_BLOCK_CHILD_KEY");
    unsetenv("LUMORA_BLOCK_CHILD_ADDRESS");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    rapidjson::Document doc;
    const rapidjson::Value* upload = OnlyUpload(&doc);
    ASSERT_TRUE(upload);
    // One announcement over all eleven runs: each later run took up the upload begun by the first.
    EXPECT_EQ((*upload)["announced"].GetInt(), 1);
    for (int i = 0; i < blocks; ++i) {
        const std::string name = std::to_string(i);
        ASSERT_TRUE((*upload)["sends"].HasMember(name.c_str())) << "block " << i << " never sent";
        // One send for each block, plus one for each kill that found it in flight. More would mean
        // that recorded blocks were sent again.
        EXPECT_LE((*upload)["sends"][name.c_str()].GetInt(), 1 + allowedTwice[i]) << "block " << i;
    }
    ExpectCleanRequests();
    ExpectAssembledAs(path);
    int index = 0;
    EXPECT_TRUE(RecordedIndexOnDisk(uuid, &index));
    // The finished upload has removed its record from the file on disk as well.
    EXPECT_EQ(index, -1);
}


TEST_F(BlockUpload, ResumeGoesOnOnlyWithTheFileItsBlocksCameFrom) {
    using uploadtest::ChangeFile;
    const int64_t size = 12 * kBlock + 77;  // 13 blocks
    // Block 1 holds byte kBlock + 3 and has been sent by the time of the change. Cutting 50 of the
    // last block's 77 bytes, or adding 4, still leaves 13 blocks, so the block count alone could
    // not tell these files apart. Putting the time back shows that the modification time is not
    // relied on.
    const struct {
        const char* name;
        std::function<bool(const std::string& path, const std::string& uuid)> change;
        bool continued;  // blocks 0 to 4 kept, else a new upload from step 1
    } cases[] = {
        {"unchanged", [](const std::string&, const std::string&) { return true; }, true},
        {"byte of a sent block changed",
         [](const std::string& p, const std::string&) { return ChangeFile(p, [](std::string& b) { b[kBlock + 3] ^= 1; }, false); },
         false},
        {"byte of a sent block changed, time put back",
         [](const std::string& p, const std::string&) { return ChangeFile(p, [](std::string& b) { b[kBlock + 3] ^= 1; }, true); },
         false},
        {"byte of a block not yet sent changed, time put back",
         [](const std::string& p, const std::string&) {
             // Byte 3 of block 7, which the first transfer never reached. Blocks 0 to 4 still
             // match the file, so they are kept and the changed block goes out in its new form.
             return ChangeFile(p, [](std::string& b) { b[7 * kBlock + 3] ^= 1; }, true);
         },
         true},
        {"shortened within the last block, time put back",
         [](const std::string& p, const std::string&) { return ChangeFile(p, [](std::string& b) { b.resize(b.size() - 50); }, true); },
         false},
        {"lengthened within the last block, time put back",
         [](const std::string& p, const std::string&) { return ChangeFile(p, [](std::string& b) { b += "more"; }, true); },
         false},
        {"record without the file check",
         [](const std::string&, const std::string& uuid) {
             // Writes the same values back without the data that ties the record to its file. Such
             // a record cannot show where its blocks came from, so it is not continued.
             const Record r = StoredRecord(uuid);
             BrivoUploadProgressJson::Instance().WriteJson(uuid, r.partSize, r.blocks, r.index, r.token, r.expiration);
             return r.found;
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_server->Reset());
        const std::string uuid = "cb1b2c3d4e5f60718293a4b5c6d7e8f" + std::to_string(n++);
        const std::string path = MakeFile("v.mp4", static_cast<size_t>(size), static_cast<uint32_t>(20 + n));
        // Blocks 0 to 4 succeed and block 5 fails all four attempts, which leaves each case a
        // record with index 4 to start from.
        ASSERT_TRUE(s_server->AddBlockFault(2, 5, {1, 2, 3, 4}, "500"));
        EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"state 3"}));
        const Record before = StoredRecord(uuid);
        ASSERT_TRUE(before.found);
        ASSERT_EQ(before.index, 4);
        const size_t mark = s_server->Requests().size();
        // Between the two transfers: after the record was stored and before anything reads it
        // again.
        ASSERT_TRUE(c.change(path, uuid));

        EXPECT_EQ(Without(Transfer(path, Key(uuid)), "progress"), (std::vector<std::string>{"complete " + path}));
        const std::vector<Recorded> requests = s_server->Requests();
        ASSERT_GT(requests.size(), mark);
        const std::vector<std::string> steps = Steps(std::vector<Recorded>(requests.begin() + mark, requests.end()));
        EXPECT_EQ(steps.front(), c.continued ? "2:5" : "1");
        if (!c.continued) {
            // A new upload needs a new token, or its blocks would join those of the old file on
            // the server.
            EXPECT_NE(PartOf(requests[mark], "file_hash"), before.token);
        }
        // Exactly one upload was closed, and it is the file as it is now.
        rapidjson::Document doc;
        ASSERT_TRUE(s_server->BlockUploads(&doc));
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string bytes = file.readAll().toStdString();
        int assembled = 0;
        for (auto& upload : doc.GetObject()) {
            // Where the upload was begun anew, the first one can remain on the server without ever
            // being closed; it is passed over here.
            if (!upload.value["assembled"].IsObject()) continue;
            ++assembled;
            EXPECT_EQ(upload.value["assembled"]["md5"].GetString(), Md5Of(bytes));
            EXPECT_EQ(upload.value["assembled"]["size"].GetInt64(), static_cast<int64_t>(bytes.size()));
        }
        EXPECT_EQ(assembled, 1);
        EXPECT_FALSE(StoredRecord(uuid).found);
        ExpectCleanRequests();
    }
}

}  // namespace
