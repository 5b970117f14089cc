/*
 * Tests the dump writer from two sides. Crashes happen in a second process: RunProbe starts it in
 * a fresh folder, OnlyCrashDump checks the name of the file it left and ReadDump takes the
 * contents apart. Requested dumps are made in this process through DumpNow, which returns. The
 * last tests feed fixed values to the helpers for file names, times, folders and memory-map lines.
 * CreateDumpWriter gives the same writer at each call, so settings made by one in-process test
 * last until another changes them.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "runtime/include/DumpWriter.h"
#include "runtime/src/dump/DumpFormat.h"
#include "tests/runtime-log/ProbeProcess.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizer's own crash handling and preload rules apply
#else
constexpr bool kSanitized = false;
#endif

// Expected in three places: as the program to run, at the start of dump names and in the path of
// the probe's own data blocks.
constexpr const char* kProbeName = "DumpProbe";

// ---- reading dump files

struct Block {
    // The kind of memory; the tests look for stack, data and full.
    std::string label;
    uint64_t start = 0;
    // Length of data in bytes, as the block's head line gives it.
    uint64_t size = 0;
    // The file the memory was mapped from, empty when the head line names none.
    std::string path;
    std::string data;
};

struct DumpFile {
    std::string header;  // everything before the memory blocks
    std::vector<Block> blocks;
    bool complete = false;  // every block well-formed and the end mark found

    // An empty pathPart is found in any path, so the label alone decides then.
    bool HasBlock(const std::string& label, const std::string& pathPart) const {
        for (const Block& b : blocks) {
            if (b.label == label && b.path.find(pathPart) != std::string::npos) return true;
        }
        return false;
    }
    // A plain byte search. The data may contain zero bytes, but a marker passed as a C string ends
    // at its first one.
    bool AnyBlockContains(const std::string& label, const std::string& bytes) const {
        for (const Block& b : blocks) {
            if (b.label == label && b.data.find(bytes) != std::string::npos) return true;
        }
        return false;
    }
};

// Reads a text header followed by blocks of raw memory. At the first malformed spot it stops and
// returns what it has with complete still false, so a test can look at the header of a damaged
// dump too.
DumpFile ReadDump(const fs::path& path) {
    DumpFile dump;
    std::string text = testsupport::ReadFile(path);
    size_t pos = text.find("[memory]\n");
    if (pos == std::string::npos) return dump;
    dump.header = text.substr(0, pos);
    // The length of the "[memory]" line with its line break.
    pos += 9;
    while (pos < text.size()) {
        // Tested just where a block could begin, so the same characters inside dumped memory do
        // not end the reading.
        if (text.compare(pos, 6, "[end]\n") == 0) {
            // Bytes after the end mark make the dump incomplete as well.
            dump.complete = pos + 6 == text.size();
            break;
        }
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) break;
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Such a line stands for memory that was left out, so no data follows it.
        if (line.rfind("skipped ", 0) == 0) continue;
        std::smatch m;
        // For example, "memory data 0x1000 4096 /opt/x" gives the label data, the start 4096 from
        // hexadecimal, the size 4096 from decimal and the path /opt/x. The path may be absent.
        static const std::regex kHead(R"(memory (\w+) 0x([0-9a-f]+) (\d+)(?: (.*))?)");
        if (!std::regex_match(line, m, kHead)) break;
        Block b;
        b.label = m[1];
        b.start = std::stoull(m[2], nullptr, 16);
        b.size = std::stoull(m[3]);
        b.path = m[4];
        // The size is checked against the file before the data is touched. With pos 100 and size
        // 16 the file needs 117 bytes, and the byte at 116 must be the closing line break.
        if (pos + b.size + 1 > text.size() || text[pos + b.size] != '\n') break;
        b.data = text.substr(pos, b.size);
        pos += b.size + 1;
        dump.blocks.push_back(std::move(b));
    }
    return dump;
}

std::vector<fs::path> FilesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    // A folder that was not created counts as empty, which the sink case without a dump folder
    // relies on.
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    return files;
}

std::vector<fs::path> CoreFiles(const fs::path& dir) {
    std::vector<fs::path> cores;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Matches plain "core" as well as names such as "core.1234", in subfolders too.
        if (entry.path().filename().string().rfind("core", 0) == 0) cores.push_back(entry.path());
    }
    return cores;
}

// Local date as the crash names write it ("2024105"), now.
std::string DateText() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    // The fields of tm count years from 1900 and months from 0: 124, 9 and 5 become "2024105".
    // Without padding the text is 6 to 8 digits long.
    return std::to_string(t.tm_year + 1900) + std::to_string(t.tm_mon + 1) + std::to_string(t.tm_mday);
}

unsigned FileMode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Keeps the permission bits and drops the file type. If stat fails, the zeroed struct gives 0,
    // which no test expects.
    return st.st_mode & 07777;
}

// One run of the probe in a fresh folder with its dump folder "dump".
struct ProbeRun {
    fs::path dir;
    fs::path dumpDir;
    probe::Result result;
    // Taken on both sides of the run, since midnight may pass during it; a dump may carry either
    // date.
    std::string dateBefore, dateAfter;
};

// Words in prefix go in front of the probe's command line, to run it through another program. With
// makeDumpDir false the dump folder is left out, so that a dump has nowhere to go.
ProbeRun RunProbe(const std::string& name, const std::string& actions, std::vector<std::string> args,
             bool makeDumpDir = true, const std::vector<std::string>& prefix = {}) {
    ProbeRun run;
    run.dir = probe::FreshDir(name);
    run.dumpDir = run.dir / "dump";
    if (makeDumpDir) fs::create_directories(run.dumpDir);
    probe::Process process("DUMP_PROBE", run.dir, kProbeName);
    EXPECT_TRUE(process.Ok()) << "DUMP_PROBE not set";
    // The probe expects its action list as the first argument, ahead of the options.
    args.insert(args.begin(), actions);
    run.dateBefore = DateText();
    run.result = process.Run(args, prefix);
    run.dateAfter = DateText();
    return run;
}

// The one dump a crash of that run left, checked by name; empty path when not.
fs::path OnlyCrashDump(const ProbeRun& run) {
    std::vector<fs::path> files = FilesIn(run.dumpDir);
    EXPECT_EQ(files.size(), 1u) << "dump files in " << run.dumpDir;
    // EXPECT does not leave the function, so the case has to be handled here before files[0] is
    // used.
    if (files.size() != 1) return {};
    const std::string name = files[0].filename().string();
    std::smatch m;
    static const std::regex kName(R"(DumpProbe_(\d+)_(\d+)_@(\d+)\.dmp)");
    EXPECT_TRUE(std::regex_match(name, m, kName)) << name;
    // After a failed match there is no pid text, and std::stoi would throw on the empty string.
    if (m.empty()) return {};
    EXPECT_EQ(std::stoi(m[1]), run.result.pid) << name;
    EXPECT_TRUE(m[2] == run.dateBefore || m[2] == run.dateAfter) << name;
    return files[0];
}

// ---- crashes

struct CrashCase {
    const char* action;
    // Used twice: the process must exit with 128 plus this number, and the dump must name it.
    int signal;
    const char* signalName;
    const char* frame;  // a function the backtrace must name
    const char* thread;  // "" for the main thread, else the probe's thread option
};

class CrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashTest, LeavesExactlyOneDumpAndNoCore) {
    const CrashCase& c = GetParam();
    // 6181 is 0x1825, the value looked for in the header below; the probe reads the option as
    // decimal.
    std::vector<std::string> args = {"dir=dump", "type=6181"};
    if (*c.thread) args.push_back(c.thread);
    // The thread option is part of the folder name, so segv on the main thread and on a worker do
    // not share a folder.
    ProbeRun run = RunProbe(std::string("crash-") + c.action + (*c.thread ? "-" : "") + c.thread, c.action,
                       args, true);
    // An exit with 128 + signal, 139 for SIGSEGV, shows that the handler ended the process itself.
    // A process killed by the signal is reported as -1, as in the tests without handlers.
    EXPECT_EQ(run.result.exitCode, 128 + c.signal) << run.result.out << run.result.err;
    // The probe prints this after its last action, so finding it would mean that the crash did not
    // end the process.
    EXPECT_EQ(run.result.out.find("survived"), std::string::npos);
    EXPECT_TRUE(CoreFiles(run.dir).empty());

    fs::path file = OnlyCrashDump(run);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(FileMode(file), 0600u);
    DumpFile dump = ReadDump(file);
    EXPECT_TRUE(dump.complete);
    // rfind with position 0 looks at the start alone, so this tests a prefix.
    EXPECT_EQ(dump.header.rfind("LUMORA CRASH DUMP 1\n", 0), 0u);
    EXPECT_NE(dump.header.find("\npid: " + std::to_string(run.result.pid) + "\n"), std::string::npos);
    EXPECT_NE(dump.header.find("signal: " + std::to_string(c.signal) + " " + c.signalName + "\n"),
              std::string::npos)
        << dump.header.substr(0, 600);
    EXPECT_NE(dump.header.find("dump type: 0x00001825\n"), std::string::npos);
    EXPECT_NE(dump.header.find("\nrip 0x"), std::string::npos);
    EXPECT_NE(dump.header.find(c.frame), std::string::npos) << "backtrace misses " << c.frame;
    EXPECT_NE(dump.header.find("[maps]\n"), std::string::npos);
    EXPECT_TRUE(dump.HasBlock("stack", "")) << "no stack block";
    // Data segments only of modules in the program's folder: the probe's own.
    EXPECT_TRUE(dump.HasBlock("data", kProbeName));
    EXPECT_FALSE(dump.HasBlock("data", "libc"));
    EXPECT_FALSE(dump.HasBlock("data", "libTessel"));
}

// A pure virtual call and an uncaught exception both end in abort, hence SIGABRT. The overflow is
// tried on three kinds of thread because a handler can run after it just on an alternate signal
// stack, which each thread has to set up for itself.
INSTANTIATE_TEST_SUITE_P(
    EveryWay, CrashTest,
    ::testing::Values(CrashCase{"segv", SIGSEGV, "SIGSEGV", "CrashBySegv", ""},
                      CrashCase{"bus", SIGBUS, "SIGBUS", "CrashByBus", ""},
                      CrashCase{"ill", SIGILL, "SIGILL", "CrashByIll", ""},
                      CrashCase{"fpe", SIGFPE, "SIGFPE", "CrashByFpe", ""},
                      CrashCase{"abrt", SIGABRT, "SIGABRT", "CrashByAbort", ""},
                      CrashCase{"purecall", SIGABRT, "SIGABRT", "CrashByPureCall", ""},
                      CrashCase{"uncaught", SIGABRT, "SIGABRT", "CrashByUncaught", ""},
                      CrashCase{"overflow", SIGSEGV, "SIGSEGV", "CrashByRecursion", ""},
                      CrashCase{"segv", SIGSEGV, "SIGSEGV", "CrashBySegv", "thread"},
                      CrashCase{"purecall", SIGABRT, "SIGABRT", "CrashByPureCall", "thread"},
                      CrashCase{"overflow", SIGSEGV, "SIGSEGV", "CrashByRecursion", "thread"},
                      CrashCase{"overflow", SIGSEGV, "SIGSEGV", "CrashByRecursion", "framework"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
        const std::string thread = info.param.thread;
        // Test names must be unique and overflow occurs three times, so the thread goes into the
        // name, as in overflowOnFrameworkThread.
        return std::string(info.param.action) +
               (thread.empty() ? "" : thread == "thread" ? "OnThread" : "OnFrameworkThread");
    });

TEST(DumpWriter, PureCallIsLoggedAndMarked) {
    ProbeRun run = RunProbe("purecall-log", "purecall", {"dir=dump"});
    EXPECT_EQ(run.result.exitCode, 128 + SIGABRT);
    fs::path file = OnlyCrashDump(run);
    ASSERT_FALSE(file.empty());
    EXPECT_NE(ReadDump(file).header.find("reason: pure virtual function call\n"), std::string::npos);
    bool logged = false;
    for (const fs::path& f : FilesIn(run.dir)) {
        // Looks through each file of the run folder instead of assuming a log name. The probe
        // program is left out, because the text could turn up in it as a string constant.
        if (fs::is_regular_file(f) && f.filename() != kProbeName &&
            testsupport::ReadFile(f).find("tessel - myPurecallHandler a pure virtual function is called.") !=
                std::string::npos) {
            logged = true;
        }
    }
    EXPECT_TRUE(logged) << "no trace-log line in " << run.dir;
}

// Shows that the core check above can see a core file at all.
TEST(DumpWriter, WithoutHandlersTheSystemLeavesACore) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer handles the crash itself";
    std::string pattern = testsupport::ReadFile("/proc/sys/kernel/core_pattern");
    // A pattern may also send cores to a program or to another folder, where CoreFiles would not
    // see them. The test is skipped then, as it would say nothing about the check.
    if (pattern.rfind("core", 0) != 0) GTEST_SKIP() << "cores are not written to the folder: " << pattern;
    ProbeRun run = RunProbe("no-handlers", "segv", {"dir=dump", "noinstall"});
    EXPECT_EQ(run.result.exitCode, -1) << "killed by the signal";
    EXPECT_FALSE(CoreFiles(run.dir).empty());
    EXPECT_TRUE(FilesIn(run.dumpDir).empty());
    // Removed because a core can be large and has served its purpose.
    for (const fs::path& core : CoreFiles(run.dir)) fs::remove(core);
}

TEST(DumpWriter, UninstalledHandlersWriteNoDump) {
    // The actions run in order: the handlers are removed first, then abort meets the system's
    // default action.
    ProbeRun run = RunProbe("uninstalled", "uninstall,abrt", {"dir=dump"});
    EXPECT_NE(run.result.out.find("uninstall=1"), std::string::npos);
    EXPECT_EQ(run.result.exitCode, -1) << "killed by the signal";
    EXPECT_TRUE(FilesIn(run.dumpDir).empty());
    for (const fs::path& core : CoreFiles(run.dir)) fs::remove(core);
}

// faketime runs the probe as its child: the pid is not the one started.
TEST(DumpWriter, CrashOnTheFifthOfOctoberIsNamedWithUnpaddedDate) {
    if (kSanitized) GTEST_SKIP() << "faketime's preload does not run under the sanitizer";
    // OnlyCrashDump does not fit here: it would compare with the real date and with the pid of
    // faketime.
    ProbeRun run = RunProbe("october", "segv", {"dir=dump"}, true, {"faketime", "2024-10-05 08:30:05"});
    EXPECT_EQ(run.result.exitCode, 128 + SIGSEGV) << run.result.err;
    std::vector<fs::path> files = FilesIn(run.dumpDir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex(R"(DumpProbe_\d+_2024105_@\d+\.dmp)")))
        << files[0];
}

TEST(DumpWriter, InstallingTwiceFindsItsOwnHandler) {
    // The probe installs once at startup and again as an action, so two install lines are
    // expected.
    ProbeRun run = RunProbe("install-twice", "install,exit", {});
    EXPECT_EQ(run.result.exitCode, 0);
    // The first installation gives 0 and the second 1, for a handler already in place. Under a
    // sanitizer, which brings handlers of its own, even the first gives 1.
    if (run.result.out.find("sanitizer=1") == std::string::npos)
        EXPECT_NE(run.result.out.find("install=0\ninstall=1\n"), std::string::npos) << run.result.out;
    else
        EXPECT_NE(run.result.out.find("install=1\ninstall=1\n"), std::string::npos) << run.result.out;
}

// ---- the sink

struct SinkCase {
    const char* name;
    std::vector<std::string> args;
    bool makeDumpDir;
    // One digit for each call, in order: 0 before writing, 1 after a written dump, 2 when none
    // could be written. A veto at stage 0 leaves it at "0".
    const char* stages;  // what the sink heard
    bool dumpWritten;
};

class SinkTest : public ::testing::TestWithParam<SinkCase> {};

TEST_P(SinkTest, HearsTheStages) {
    const SinkCase& c = GetParam();
    // Called here to learn where the folder lies; RunProbe makes it afresh under the same name.
    // The stage file goes beside it, so it neither gets cleared nor counts as a dump.
    fs::path dir = probe::FreshDir(std::string("sink-") + c.name);
    std::vector<std::string> args = c.args;
    fs::path stages = dir.parent_path() / (std::string("stages-") + c.name);
    // The probe appends to the file, so a leftover from an earlier run would turn "01" into
    // "0101".
    fs::remove(stages);
    args.push_back("sink=" + stages.string());
    ProbeRun run = RunProbe(std::string("sink-") + c.name, "segv", args, c.makeDumpDir);
    EXPECT_EQ(run.result.exitCode, 128 + SIGSEGV) << "the crash still ends the process";
    EXPECT_EQ(testsupport::ReadFile(stages), c.stages);
    EXPECT_EQ(FilesIn(run.dumpDir).size(), c.dumpWritten ? 1u : 0u);
    EXPECT_TRUE(CoreFiles(run.dir).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stages, SinkTest,
    ::testing::Values(SinkCase{"written", {"dir=dump"}, true, "01", true},
                      SinkCase{"vetoed", {"dir=dump", "veto"}, true, "0", false},
                      SinkCase{"nofolder", {}, true, "02", false},
                      SinkCase{"missingfolder", {"dir=dump"}, false, "02", false}),
    [](const ::testing::TestParamInfo<SinkCase>& info) { return std::string(info.param.name); });

// ---- DumpNow

TEST(DumpWriter, DumpNowKeepsRunningAndTagsOnlyItsOwnDump) {
    // The first dump has a tag with a slash, which becomes an underscore in the name; the crash
    // then writes the second.
    ProbeRun run = RunProbe("dumpnow-then-crash", "dumpnow:first/tag,segv", {"dir=dump"});
    EXPECT_EQ(run.result.exitCode, 128 + SIGSEGV);
    EXPECT_NE(run.result.out.find("dumpnow=1\n"), std::string::npos) << run.result.out;
    std::vector<fs::path> files = FilesIn(run.dumpDir);
    ASSERT_EQ(files.size(), 2u);
    const std::string pid = std::to_string(run.result.pid);
    int tagged = 0, plain = 0;
    for (const fs::path& f : files) {
        std::string name = f.filename().string();
        // A tagged name carries 17 digits, date and time down to the millisecond, where a plain
        // one has the 6 to 8 of the unpadded date. The two patterns therefore cannot match the
        // same file.
        if (std::regex_match(name, std::regex("DumpProbe_first_tag_" + pid + R"(_\d{17}_@\d+\.dmp)"))) ++tagged;
        if (std::regex_match(name, std::regex("DumpProbe_" + pid + R"(_\d{6,8}_@\d+\.dmp)"))) ++plain;
    }
    EXPECT_EQ(tagged, 1);
    EXPECT_EQ(plain, 1) << "the crash after DumpNow carries no tag";
}

// In this process: the dump is written and the test goes on.
class DumpNowTest : public ::testing::Test {
protected:
    class CountingSink : public IDumpWriterSink {
    public:
        int OnDumpWritten(int stage) override {
            stages += static_cast<char>('0' + stage);
            // A 0 at the first stage would veto the dump.
            return 1;
        }
        std::string stages;
    };

    void SetUp() override {
        m_dir = probe::FreshDir("dumpnow");
        m_writer = CreateDumpWriter();
        ASSERT_NE(m_writer, nullptr);
        ASSERT_EQ(m_writer->SetDumpDir(m_dir.c_str()), 1);
        m_writer->SetSink(&m_sink);
    }
    void TearDown() override {
        // The writer outlives the fixture, so it must let go of m_sink before that is destroyed.
        // The type is put back too, for tests that do not set one.
        m_writer->SetSink(nullptr);
        m_writer->SetDumpType(0x1825);
    }

    fs::path m_dir;
    IDumpWriter* m_writer = nullptr;
    CountingSink m_sink;
};

// Initialised data of the test program, so it lies in its data segment.
char g_dataMarker[] = "lumora-data-segment-marker";

// DumpNow with a marker in this thread's own stack: the address checks'
// stand-in stacks (for use after return) would keep it on the heap.
__attribute__((no_sanitize_address, noinline)) int DumpNowWithStackMarker(IDumpWriter* writer, const char* tag) {
    // Volatile keeps the compiler from dropping an array that nothing else appears to use.
    volatile char stackMarker[32] = "lumora-stack-marker";
    // The result is stored so that the marker can be read after the call. This frame, and the
    // marker in it, thus still exists while the dump is written.
    const int result = writer->DumpNow(tag);
    (void)stackMarker[0];
    return result;
}

TEST_F(DumpNowTest, WritesATaggedDumpWithStackAndOwnDataSegments) {
    EXPECT_EQ(m_writer->SetDumpType(0x1825), 1);
    ASSERT_EQ(DumpNowWithStackMarker(m_writer, "snap"), 1);
    EXPECT_EQ(m_sink.stages, "01");

    fs::path file = m_writer->GetDumpFileName();
    EXPECT_EQ(file.parent_path(), m_dir);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(FileMode(file), 0600u);
    // The dump is named after the running program, whatever name this test binary was built under.
    const std::string exe = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE(std::regex_match(file.filename().string(),
                                 std::regex(exe + "_snap_" + std::to_string(getpid()) + R"(_\d{17}_@\d+\.dmp)")))
        << file;
    // No signal was raised; a requested dump is recorded as SIGTRAP on the calling thread.
    EXPECT_EQ(m_writer->GetExceptionRecord()->signal, static_cast<uint32_t>(SIGTRAP));
    EXPECT_EQ(m_writer->GetExceptionRecord()->threadId, static_cast<uint32_t>(gettid()));

    DumpFile dump = ReadDump(file);
    EXPECT_TRUE(dump.complete);
    EXPECT_NE(dump.header.find("tag: snap\n"), std::string::npos);
    EXPECT_NE(dump.header.find("reason: requested\n"), std::string::npos);
    EXPECT_TRUE(dump.AnyBlockContains("stack", "lumora-stack-marker"));
    EXPECT_TRUE(dump.AnyBlockContains("data", g_dataMarker));
    EXPECT_FALSE(dump.HasBlock("data", "libc")) << "system modules' data is left out";
    EXPECT_FALSE(dump.HasBlock("full", ""));
}

TEST_F(DumpNowTest, TypeZeroWritesNoDataAndTypeTwoWritesAllMemory) {
    ASSERT_EQ(m_writer->SetDumpType(0), 1);
    ASSERT_EQ(m_writer->DumpNow(""), 1);
    DumpFile none = ReadDump(m_writer->GetDumpFileName());
    EXPECT_TRUE(none.complete);
    // The stack is written even with type 0; the type governs what comes on top of it.
    EXPECT_TRUE(none.HasBlock("stack", ""));
    EXPECT_FALSE(none.HasBlock("data", ""));
    const std::string exe = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE(std::regex_match(fs::path(m_writer->GetDumpFileName()).filename().string(),
                                 std::regex(exe + "_" + std::to_string(getpid()) + R"(_\d{6,8}_@\d+\.dmp)")))
        << "an empty tag gives the plain name";

    // A sanitizer reserves terabytes of shadow memory: too much to write here.
    if (kSanitized) return;
    ASSERT_EQ(m_writer->SetDumpType(2), 1);
    ASSERT_EQ(m_writer->DumpNow("full"), 1);
    DumpFile full = ReadDump(m_writer->GetDumpFileName());
    EXPECT_TRUE(full.complete);
    // In contrast to the data blocks, full blocks include the system libraries.
    EXPECT_TRUE(full.HasBlock("full", "libc")) << "nothing is dropped";
    EXPECT_TRUE(full.AnyBlockContains("full", g_dataMarker));
}

TEST_F(DumpNowTest, TagWithSlashStaysInTheDumpFolder) {
    ASSERT_EQ(m_writer->DumpNow("../../escape"), 1);
    fs::path file = m_writer->GetDumpFileName();
    EXPECT_EQ(file.parent_path(), m_dir);
    EXPECT_TRUE(fs::exists(file));
    // The slashes alone are replaced, so "../../escape" turns into ".._.._escape", a plain file
    // name. The outer underscores in the search are the separators around the tag.
    EXPECT_NE(file.filename().string().find("_.._.._escape_"), std::string::npos) << file;
}

TEST(DumpWriterFolder, MissingFolderFailsButRecordsTheName) {
    IDumpWriter* writer = CreateDumpWriter();
    // The child folder is not created here, and the last check makes sure that the writer does not
    // create it either.
    fs::path dir = probe::FreshDir("dumpnow-missing") / "absent";
    ASSERT_EQ(writer->SetDumpDir(dir.c_str()), 1);
    EXPECT_EQ(writer->SetDumpDir(nullptr), 0);
    ASSERT_EQ(writer->DumpNow("x"), 1);
    EXPECT_EQ(fs::path(writer->GetDumpFileName()).parent_path(), dir) << "the null folder kept the old one";
    EXPECT_FALSE(fs::exists(dir));
}

// ---- names and times

TEST(DumpFileName, PlainAndTaggedForms) {
    dump::LocalTime t;
    t.year = 2024;
    t.month = 10;
    t.day = 5;
    t.hour = 8;
    t.minute = 30;
    t.second = 5;
    t.millisecond = 7;
    char name[256];
    // With no tag the date is unpadded and has no time, so 5 October 2024 is 2024105.
    ASSERT_TRUE(dump::BuildDumpFileName(name, sizeof name, "/d", "Lumora", nullptr, 1234, t, 99));
    EXPECT_STREQ(name, "/d/Lumora_1234_2024105_@99.dmp");
    ASSERT_TRUE(dump::BuildDumpFileName(name, sizeof name, "/d", "Lumora", "", 1234, t, 99));
    EXPECT_STREQ(name, "/d/Lumora_1234_2024105_@99.dmp");
    // A tag brings the padded form, 2024 10 05 08 30 05 007, run together. The last number is the
    // largest that 32 unsigned bits hold and must not come out negative.
    ASSERT_TRUE(dump::BuildDumpFileName(name, sizeof name, "/d", "Lumora", "tag", 1234, t, 4294967295u));
    EXPECT_STREQ(name, "/d/Lumora_tag_1234_20241005083005007_@4294967295.dmp");
    t.month = 12;
    t.day = 25;
    ASSERT_TRUE(dump::BuildDumpFileName(name, sizeof name, "/d", "Lumora", nullptr, 7, t, 0));
    EXPECT_STREQ(name, "/d/Lumora_7_20241225_@0.dmp");
    // The name needs 28 bytes with its terminator. A buffer of 20 makes the call fail instead of
    // giving a shortened name.
    EXPECT_FALSE(dump::BuildDumpFileName(name, 20, "/d", "Lumora", nullptr, 7, t, 0));
}

TEST(DumpFileName, LocalTimeFromUtc) {
    // 2024-10-05 23:59:59.999 UTC.
    const int64_t ms = 1728172799999;
    dump::LocalTime utc = dump::ToLocalTime(ms, 0);
    EXPECT_EQ(utc.year, 2024);
    EXPECT_EQ(utc.month, 10);
    EXPECT_EQ(utc.day, 5);
    EXPECT_EQ(utc.hour, 23);
    EXPECT_EQ(utc.minute, 59);
    EXPECT_EQ(utc.second, 59);
    EXPECT_EQ(utc.millisecond, 999);
    // The offset is in seconds east of UTC: 23:59 plus 8 hours is 07:59 on the 6th, so the day has
    // to carry over.
    dump::LocalTime east = dump::ToLocalTime(ms, 8 * 3600);
    EXPECT_EQ(east.day, 6);
    EXPECT_EQ(east.hour, 7);
    // 2000 is divisible by 400 and therefore a leap year, unlike other full centuries such as
    // 1900.
    dump::LocalTime leap = dump::ToLocalTime(951782400000, 0);  // 2000-02-29
    EXPECT_EQ(leap.month, 2);
    EXPECT_EQ(leap.day, 29);
    // Times before 1970 need division that rounds down. Rounding towards zero would give second 0
    // of 1970 with a millisecond of -1.
    dump::LocalTime before = dump::ToLocalTime(-1, 0);  // 1969-12-31 23:59:59.999
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.day, 31);
    EXPECT_EQ(before.millisecond, 999);
}

TEST(DumpFileName, ModuleFolderComparison) {
    EXPECT_TRUE(dump::SameFolder("/opt/Lumora/libTessel.so", "/opt/Lumora"));
    // Letter case and a slash at the end of the folder make no difference.
    EXPECT_TRUE(dump::SameFolder("/opt/LUMORA/libTessel.so", "/opt/lumora/"));
    // The file must lie directly in the folder; one in a subfolder does not count.
    EXPECT_FALSE(dump::SameFolder("/opt/Lumora/lib/libx.so", "/opt/Lumora"));
    EXPECT_FALSE(dump::SameFolder("/usr/lib/libc.so.6", "/opt/Lumora"));
    // A shared beginning is not enough: the folder name has to end where the file's folder ends.
    EXPECT_FALSE(dump::SameFolder("/opt/Lumora2/liby.so", "/opt/Lumora"));
    // The root folder is a case of its own, as its slash is the whole name.
    EXPECT_TRUE(dump::SameFolder("/init", "/"));
}

TEST(DumpFileName, MapsLines) {
    dump::MapRegion r;
    ASSERT_TRUE(dump::ParseMapsLine(
        "7f0a1c000000-7f0a1c021000 rw-p 00000000 00:00 0 ", &r));
    // The two addresses are hexadecimal, and the second is the first byte past the region: 0x21000
    // bytes here.
    EXPECT_EQ(r.start, 0x7f0a1c000000u);
    EXPECT_EQ(r.end, 0x7f0a1c021000u);
    EXPECT_STREQ(r.perms, "rw-p");
    EXPECT_STREQ(r.path, "");
    ASSERT_TRUE(dump::ParseMapsLine(
        "55d0c0a00000-55d0c0a01000 r--p 00002000 fd:01 1234567                    /usr/bin/a b", &r));
    // The inode is decimal, unlike the offset before it. The same r is used again, so the parser
    // has to replace the values of the first line.
    EXPECT_EQ(r.inode, 1234567u);
    // The path runs from the end of the padding to the end of the line, so a blank inside it is
    // kept.
    EXPECT_STREQ(r.path, "/usr/bin/a b");
    EXPECT_FALSE(dump::ParseMapsLine("garbage", &r));
}

}  // namespace
