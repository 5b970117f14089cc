/*
 * Checks the process-wide data store through its interface, through the registry key beneath it
 * and from a second process. A static initialiser first points the environment at a fresh folder
 * tree, which has to happen before anything uses the store, and the folder tests reach the same
 * tree through Root(). The plain tests share one store and one process, so values stay behind
 * between them and each test uses names of its own. The shared tests start a probe program that
 * reads and writes the same store while this process does.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/registry/Registry.h"
#include "runtime/include/DataStore.h"
#include "runtime/include/TraceLog.h"
#include "tests/runtime-log/ProbeProcess.h"
#include "tests/runtime-store/StoreTestEnv.h"

namespace storetest {

namespace {

// The folders are created before the variables name them, and the returned path initialises
// g_root, so all of it runs during static initialisation, ahead of main and the first test.
std::filesystem::path MakeRoot() {
    std::filesystem::path root = probe::FreshDir("store-env");
    for (const char* sub : {"config", "data", "tmp", "common"}) std::filesystem::create_directories(root / sub);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("LUMORA_COMMON_APPDATA", (root / "common").c_str(), 1);
    // The runtime's own lines go to stderr, not beside the test executable.
    SetNoLogFile();
    return root;
}

// Before any test touches the store, which reads the environment on first use.
const std::filesystem::path g_root = MakeRoot();

}  // namespace

// The reference is usable only after this file's statics are initialised. Call it from test
// bodies, not from initialisers in other files, whose order relative to this one is not fixed.
const std::filesystem::path& Root() {
    return g_root;
}

}  // namespace storetest

namespace {

constexpr const char* kStoreKey = "Software\\Zentro\\Orbique\\DataStore";

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one.
IDataStore* Store() {
    IDataStore* store = nullptr;
    EXPECT_EQ(GetIDataStore(&store), 1);
    return store;
}

TEST(DataStore, IsOneProcessWideObject) {
    IDataStore* a = nullptr;
    IDataStore* b = nullptr;
    ASSERT_EQ(GetIDataStore(&a), 1);
    ASSERT_EQ(GetIDataStore(&b), 1);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(GetIDataStore(nullptr), 0);
}

TEST(DataStore, StringsAndNumbersRoundTrip) {
    IDataStore* store = Store();
    // The third text holds bytes that are not valid UTF-8 and must come back unchanged. The last
    // is 2047 characters, 2048 bytes with its terminator, the longest that the tests expect to be
    // readable.
    const std::string texts[] = {"", "hello", "\xD6\xD0\xCE\xC4 GBK", std::string(2047, 'a')};
    for (size_t i = 0; i < std::size(texts); ++i) {
        std::string name = "text" + std::to_string(i);
        ASSERT_EQ(store->SetString(name.c_str(), texts[i].c_str()), 1);
        char buffer[kDataStoreStringSize];
        ASSERT_EQ(store->GetString(name.c_str(), buffer), 1) << name;
        EXPECT_EQ(std::string(buffer), texts[i]);
    }
    for (int value : {0, -1, 42, INT_MIN, INT_MAX}) {
        ASSERT_EQ(store->SetInt("number", value), 1);
        // 7 is none of the written values, so a GetInt that reports success without storing
        // anything is noticed.
        int read = 7;
        ASSERT_EQ(store->GetInt("number", &read), 1);
        EXPECT_EQ(read, value);
    }
    // Overwriting changes the value; the names are case-insensitive.
    ASSERT_EQ(store->SetString("Mixed", "one"), 1);
    ASSERT_EQ(store->SetString("MIXED", "two"), 1);
    char buffer[kDataStoreStringSize];
    ASSERT_EQ(store->GetString("mixed", buffer), 1);
    EXPECT_STREQ(buffer, "two");
}

// Writing a longer string succeeds; the limit applies on reading. 2048 characters plus the
// terminator need 2049 bytes, and the read must fail before it copies anything.
TEST(DataStore, StringThatDoesNotFitTheBufferFails) {
    IDataStore* store = Store();
    ASSERT_EQ(store->SetString("long", std::string(2048, 'b').c_str()), 1);
    char buffer[kDataStoreStringSize];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(store->GetString("long", buffer), 0);
    EXPECT_EQ(buffer[0], 'z') << "the caller's buffer is left alone";
}

TEST(DataStore, MissingWrongTypeAndNullFail) {
    IDataStore* store = Store();
    ASSERT_EQ(store->SetString("aString", "x"), 1);
    ASSERT_EQ(store->SetInt("aNumber", 5), 1);
    char buffer[kDataStoreStringSize];
    int value = 0;
    EXPECT_EQ(store->GetString("neverWritten", buffer), 0);
    EXPECT_EQ(store->GetInt("neverWritten", &value), 0);
    // Types are not converted: a name that exists with the other type fails just like one that was
    // never written.
    EXPECT_EQ(store->GetInt("aString", &value), 0);
    EXPECT_EQ(store->GetString("aNumber", buffer), 0);
    EXPECT_EQ(store->SetString(nullptr, "x"), 0);
    EXPECT_EQ(store->SetString("n", nullptr), 0);
    EXPECT_EQ(store->GetString("aString", nullptr), 0);
    EXPECT_EQ(store->GetInt("aNumber", nullptr), 0);
}

TEST(DataStore, LivesUnderTheCurrentUsersStoreKey) {
    IDataStore* store = Store();
    ASSERT_EQ(store->SetString("visible", "in the registry"), 1);
    ASSERT_EQ(store->SetInt("visibleNumber", 1234), 1);
    // Reads through the registry class instead of the store, which pins down the key path and the
    // stored types: a string value and a DWORD.
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::Open(plat::RegRoot::kCurrentUser, kStoreKey, &key), plat::RegResult::kOk);
    std::string text;
    uint32_t number = 0;
    ASSERT_EQ(key.GetString("visible", &text), plat::RegResult::kOk);
    ASSERT_EQ(key.GetDword("visibleNumber", &number), plat::RegResult::kOk);
    EXPECT_EQ(text, "in the registry");
    EXPECT_EQ(number, 1234u);
}

TEST(DataStore, DeleteKeyRemovesASubKeyWithItsContent) {
    IDataStore* store = Store();
    ASSERT_EQ(store->SetInt("keepMe", 1), 1);
    plat::RegKey sub;
    ASSERT_EQ(plat::RegKey::Create(plat::RegRoot::kCurrentUser, std::string(kStoreKey) + "\\Sub\\Deeper", &sub),
              plat::RegResult::kOk);
    ASSERT_EQ(sub.SetString("v", "w"), plat::RegResult::kOk);

    // The name is relative to the store's key, and the nested Deeper key with its value must go
    // too. A second call gives 0 because nothing is left to delete.
    EXPECT_EQ(store->DeleteKey("Sub"), 1);
    plat::RegKey gone;
    EXPECT_EQ(plat::RegKey::Open(plat::RegRoot::kCurrentUser, std::string(kStoreKey) + "\\Sub", &gone),
              plat::RegResult::kNotFound);
    EXPECT_EQ(store->DeleteKey("Sub"), 0);
    int value = 0;
    EXPECT_EQ(store->GetInt("keepMe", &value), 1) << "values of the store stay";
}

class DataStoreShared : public ::testing::Test {
protected:
    void SetUp() override { m_dir = probe::FreshDir("store-shared"); }
    probe::Process Probe() {
        probe::Process p("STORE_PROBE", m_dir, "storeprobe");
        EXPECT_TRUE(p.Ok()) << "STORE_PROBE not set";
        return p;
    }
    std::filesystem::path m_dir;
};

TEST_F(DataStoreShared, TwoProcessesSeeEachOthersValues) {
    IDataStore* store = Store();
    probe::Process other = Probe();
    ASSERT_EQ(other.Run({"set", "fromChild", "hello parent"}).exitCode, 0);
    char buffer[kDataStoreStringSize];
    ASSERT_EQ(store->GetString("fromChild", buffer), 1);
    EXPECT_STREQ(buffer, "hello parent");

    ASSERT_EQ(store->SetInt("fromParent", -77), 1);
    probe::Result r = other.Run({"getint", "fromParent"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "-77\n");

    // Overwrites a value the child wrote and has the child read it back, so neither process may go
    // on serving what it saw or wrote earlier.
    ASSERT_EQ(store->SetString("fromChild", "changed by parent"), 1);
    r = other.Run({"get", "fromChild"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "changed by parent\n");
}

TEST_F(DataStoreShared, ReaderNeverSeesATornValueWhileAnotherProcessWrites) {
    IDataStore* store = Store();
    constexpr int kWrites = 300;
    probe::Process writer = Probe();
    writer.Start({"hammer", "busy", std::to_string(kWrites)});

    int reads = 0, last = -1;
    auto check = [&](bool* done) {
        char buffer[kDataStoreStringSize];
        // The writer may not have stored its first value yet, so a failed read is skipped; the
        // count of reads checked at the end makes sure that not all of them failed.
        if (!store->GetString("busy", buffer)) return;
        std::string value = buffer;
        int n = -1;
        ASSERT_EQ(std::sscanf(value.c_str(), "v%d:", &n), 1) << value.substr(0, 20);
        std::string expected = "v" + std::to_string(n) + ":";
        // Write n is "v<n>:" filled up to 1500 characters with the last digit of n, so 37 gives
        // "v37:" and 1496 sevens. Neighbouring writes use different digits, so a mixture of two
        // cannot match.
        expected.resize(1500, static_cast<char>('0' + n % 10));
        ASSERT_EQ(value, expected);
        // The same value may be read several times, so n may repeat but must not go back.
        ASSERT_GE(n, last) << "values arrive in writing order";
        last = n;
        ++reads;
        *done = n == kWrites - 1;
    };
    bool done = false;
    for (int i = 0; i < 20000 && !done; ++i) {
        check(&done);
        // An ASSERT in the lambda leaves only the lambda, so the loop has to ask for the failure
        // itself.
        if (HasFatalFailure()) break;
    }
    probe::Result r = writer.Wait();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Once the writer has exited, its last value must be there, so this read settles the result
    // even if the loop ran out of turns before seeing 299.
    check(&done);
    EXPECT_EQ(last, kWrites - 1);
    EXPECT_GT(reads, 0);
}

}  // namespace
