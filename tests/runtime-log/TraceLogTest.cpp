/*
 * Checks the trace log from outside: each test sets up a scratch folder, starts a copy of the
 * probe program there with commands as arguments, and judges the log files, the exit code and in
 * places stderr once the process has ended. The usual path runs from the ini text through
 * MakeProbe and Run to DefaultFiles or DefaultLines, whose lines Parse takes apart. The child's
 * pid links a run to its files, because default file names carry it in hex. Files must be read
 * after the run returns, since lines still queued are written while the probe exits. Parameterised
 * suites reuse the same fixture with tables of settings and expected results.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "tests/runtime-log/ProbeProcess.h"

namespace {

namespace fs = std::filesystem;
using probe::CrLfLines;
using testsupport::ReadFile;
using testsupport::WriteFile;

// date time.ms pid tid LVL-text
const std::regex kLine(R"(^(\d{6}) (\d\d):(\d\d):(\d\d)\.(\d{3}) ([0-9a-f]{4,}) ([0-9a-f]{4,}) ([A-Z]{3})-(.*)$)");

// Fields of one line as text, with pid and tid still in hex so that they compare directly with
// Hex4. The time of day has no field: its form is checked by kLine and then dropped.
struct Parsed {
    std::string date, pid, tid, level, text;
};

// Matches the whole line, so a torn line or two lines run together at the front make it return
// false, and *out is then left as it was. For "240309 23:59:58.001 00ff 00ff INF-L4-0" it gives
// date 240309, pid and tid 00ff, level INF and text L4-0. Groups 2 to 5 are the time, hence the
// jump from m[1] to m[6].
bool Parse(const std::string& line, Parsed* out) {
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) return false;
    *out = Parsed{m[1], m[6], m[7], m[8], m[9]};
    return true;
}

// Four digits is the least width, not a limit: pid 255 gives "00ff" and pid 74565 gives "12345".
// That is why the patterns here accept four or more hex digits.
std::string Hex4(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(pid));
    return text;
}

// Sorted because a directory iterator promises no order, and callers rely on the first name being
// the lowest index or the earliest date. The order is that of text, so index 10 would come before
// 2. A folder that does not exist makes the iterator throw, which fails the test.
std::vector<std::string> LogFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".log") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Default files of one process: "<exe>_<yymmdd>_<pid>_<index>.log".
std::vector<std::string> DefaultFiles(const fs::path& dir, const std::string& exe, pid_t pid) {
    // exe goes into the pattern unescaped, so a program name used here must have no regex
    // characters such as a dot or a plus. With exe tracer and pid 255 the pattern accepts
    // "tracer_240309_00ff_0.log" but no module file such as "net_0.log".
    std::regex name("^" + exe + R"(_\d{6}_)" + Hex4(pid) + R"(_\d+\.log$)");
    std::vector<std::string> out;
    for (const auto& n : LogFiles(dir))
        if (std::regex_match(n, name)) out.push_back(n);
    return out;
}

// Gives each test a folder of its own, which serves as program folder, current folder and default
// log folder of the probe at once. Files of one test therefore can't be counted by another.
class TraceLog : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Parameterised tests have a slash in both the suite name and the test name, as in
        // "Settings/TraceLogRing". Left in, it would turn the folder name into a path of several
        // levels.
        std::replace(name.begin(), name.end(), '/', '_');
        m_dir = probe::FreshDir(name);
    }

    // An empty ini writes no system.ini at all, so the probe runs on its defaults. The ini has to
    // be in place before the process starts. A failed copy is reported with EXPECT, since ASSERT
    // can't be used in a function that returns a value; the test then goes on and fails at its
    // exit code.
    probe::Process MakeProbe(const std::string& ini, const std::string& exe = "tracer") {
        if (!ini.empty()) WriteFile(m_dir / "system.ini", ini);
        probe::Process p("TRACE_LOG_PROBE", m_dir, exe);
        EXPECT_TRUE(p.Ok()) << "TRACE_LOG_PROBE not set";
        return p;
    }

    // The single default file of pid beside the probe, as lines.
    std::vector<std::string> DefaultLines(pid_t pid, const std::string& exe = "tracer") {
        auto files = DefaultFiles(m_dir, exe, pid);
        EXPECT_EQ(files.size(), 1u) << "default files of " << pid;
        // EXPECT does not stop the function, so without this check front() would be called on an
        // empty vector. The caller then fails on its own line count.
        if (files.empty()) return {};
        return CrLfLines(ReadFile(m_dir / files.front()));
    }

    fs::path m_dir;
};

TEST_F(TraceLog, FirstLineCreatesDefaultFileIndexZeroWithLevelNames) {
    struct LevelCase {
        int level;
        const char* name;
    };
    // The third and fourth pairs from 0x10004 on show that only the low 16 bits choose the name:
    // 0x10004 leaves 4, INF, and 0x7FFF0010 leaves 16, ERR. A value that is none of the four known
    // levels, such as 3 or 0, is expected as UNK and still written.
    const LevelCase cases[] = {{2, "STA"},       {4, "INF"},          {8, "WAR"}, {16, "ERR"},
                               {0x10004, "INF"}, {0x7FFF0010, "ERR"}, {3, "UNK"}, {0, "UNK"}};
    // One process gets all the write commands, so the lines land in one file in the order of the
    // cases and can be compared by index. Length 0 means no padding, which leaves the text at
    // "L2-0".
    std::vector<std::string> args;
    for (const auto& c : cases) {
        for (const char* a : {"write", "-"}) args.push_back(a);
        args.push_back(std::to_string(c.level));
        args.push_back("1");
        args.push_back("0");
    }
    probe::Process p = MakeProbe("");
    probe::Result r = p.Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Start forks and then replaces the child with the probe, which keeps the pid, so r.pid is the
    // number in the file name.
    auto files = DefaultFiles(m_dir, "tracer", r.pid);
    ASSERT_EQ(files.size(), 1u);
    // The size is tested first because substr with a start past the end would throw; "_0.log" is 6
    // characters long.
    EXPECT_TRUE(files[0].size() > 6 && files[0].substr(files[0].size() - 6) == "_0.log") << files[0];
    const std::string fileDate = files[0].substr(std::string("tracer_").size(), 6);

    std::string raw = ReadFile(m_dir / files[0]);
    // CrLfLines keeps a last line that has no CR LF, so the line count alone would not show a
    // missing line end.
    ASSERT_TRUE(raw.size() >= 2 && raw.substr(raw.size() - 2) == "\r\n");
    auto lines = CrLfLines(raw);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        Parsed parsed;
        ASSERT_TRUE(Parse(lines[i], &parsed));
        EXPECT_EQ(parsed.level, cases[i].name);
        // The number in the text is the full level as passed, not the masked one: 0x10004 appears
        // as "L65540-0".
        EXPECT_EQ(parsed.text, "L" + std::to_string(cases[i].level) + "-0");
        EXPECT_EQ(parsed.pid, Hex4(r.pid));
        // On Linux the id of a process's first thread equals the process id, so the same hex text
        // is expected in both fields.
        EXPECT_EQ(parsed.tid, Hex4(r.pid)) << "the probe's main thread wrote it";
        EXPECT_EQ(parsed.date, fileDate);
    }
}

// Two runs with the same module name must share net_0.log: the second adds its line behind the two
// of the first. The order of pids checked at the end would break if the second run emptied the
// file or started another index.
TEST_F(TraceLog, ModuleNameAppendsToItsOwnRingInCurrentFolder) {
    probe::Process p = MakeProbe("");
    probe::Result first = p.Run({"write", "net", "8", "2", "0"});
    probe::Result second = p.Run({"write", "net", "8", "1", "0"});
    ASSERT_EQ(first.exitCode, 0);
    ASSERT_EQ(second.exitCode, 0);

    EXPECT_EQ(LogFiles(m_dir), std::vector<std::string>{"net_0.log"}) << "no default file, no date or pid";
    auto lines = CrLfLines(ReadFile(m_dir / "net_0.log"));
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> pids;
    for (const auto& line : lines) {
        Parsed parsed;
        ASSERT_TRUE(Parse(line, &parsed)) << line;
        EXPECT_EQ(parsed.level, "WAR");
        pids.push_back(parsed.pid);
    }
    EXPECT_EQ(pids, (std::vector<std::string>{Hex4(first.pid), Hex4(first.pid), Hex4(second.pid)}));
}

// ringSize is the number of files expected to remain, which may differ from the count in the ini:
// a count of 0 is expected to act as 1.
struct RingCase {
    const char* name;
    const char* ini;
    int ringSize;
};

class TraceLogRing : public TraceLog, public ::testing::WithParamInterface<RingCase> {};

// 1 MiB files; lines of 1000 characters plus the stamp.
TEST_P(TraceLogRing, FilesFillInTurnAndRotationRecreatesTheNextIndex) {
    const RingCase& c = GetParam();
    // With four-digit ids a line has a stamp of 34 characters, 1000 of text and CR LF, 1036 bytes
    // in all. A file passes 1048576 bytes with its 1013th line, so three files take 3039 lines and
    // 461 remain for the fourth. Changing the line length or the file size means working out this
    // count again.
    constexpr int kLines = 3500;  // three full files and half of a fourth
    probe::Process p = MakeProbe(c.ini);
    probe::Result r = p.Run({"write", "-", "4", std::to_string(kLines), "1000"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    auto files = DefaultFiles(m_dir, "tracer", r.pid);
    ASSERT_EQ(files.size(), static_cast<size_t>(c.ringSize));
    // Relies on the sorted list, where index 0 comes first: cutting "0.log" leaves
    // "tracer_<date>_<pid>_", to which any index can be added.
    const std::string base = files[0].substr(0, files[0].size() - std::string("0.log").size());

    // Oldest to newest: the indexes after 0, then the recreated index 0.
    std::vector<int> numbers;
    for (int k = 1; k <= c.ringSize; ++k) {
        // For three files k = 1, 2, 3 gives the indexes 1, 2, 0; for a ring of one it gives just
        // 0.
        int index = k % c.ringSize;
        fs::path file = m_dir / (base + std::to_string(index) + ".log");
        ASSERT_TRUE(fs::exists(file)) << file;
        uintmax_t size = fs::file_size(file);
        EXPECT_LT(size, 1048576u + 1100u) << "a file outgrows the limit by one line at most";
        // Index 0 was recreated last and is still being filled when the probe ends, so the lower
        // bound holds for the other files alone.
        if (index != 0) {
            EXPECT_GE(size, 1048576u) << file;
        }
        for (const auto& line : CrLfLines(ReadFile(file))) {
            Parsed parsed;
            ASSERT_TRUE(Parse(line, &parsed));
            // Skips the three characters "L4-"; atoi then stops at the first 'x' of the padding.
            numbers.push_back(std::atoi(parsed.text.c_str() + 3));  // "L4-<n>xxx"
        }
    }
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), kLines - 1);
    // Across the files, oldest first, the numbers must run on without a gap or a repeat, so
    // rotation loses no line between two files. With four-digit ids they start at 1013 for three
    // files and at 3039 for one.
    for (size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << i;
    // Three rotations happened: index 0 now holds only the lines after the third.
    EXPECT_GT(numbers.front(), 0);
    // 461 lines of 1036 bytes are about 478,000 bytes, well under the limit; a file that had been
    // appended to instead of recreated would be larger.
    EXPECT_LT(fs::file_size(m_dir / (base + "0.log")), 1048576u);
}

// The two ini texts also differ in the case of the section name and in the space before the equals
// sign, so both spellings have to be read alike. The case name becomes part of the test name,
// where gtest allows letters, digits and underscores but no spaces.
INSTANTIATE_TEST_SUITE_P(
    Settings, TraceLogRing,
    ::testing::Values(RingCase{"ThreeFiles", "[logout]\nLogFileSizeperProcess =1\nLogFileCountperProcess =3\n", 3},
                      RingCase{"ZeroCountsAsOne", "[LOGOUT]\nLogFileSizeperProcess=1\nLogFileCountperProcess=0\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// One setting and where its lines should end up. The probe writes three ordinary lines and one
// forced line, so fileLines is 4 when the files are on and 1 when only the forced line gets there.
struct OutputCase {
    const char* name;
    const char* outputType;
    bool noLogFirst;
    size_t fileLines;    // including the ForceWrite line
    size_t stderrLines;
};

class TraceLogOutput : public TraceLog, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(TraceLogOutput, OutputTypeChoosesFilesOrStderrButForceWriteAlwaysWrites) {
    const OutputCase& c = GetParam();
    probe::Process p = MakeProbe(std::string("[logout]\nlogoutputtype=") + c.outputType + "\n");
    std::vector<std::string> args;
    // The probe carries out its arguments from left to right, so nolog has to come before the
    // writes it should affect.
    if (c.noLogFirst) args.push_back("nolog");
    for (const char* a : {"write", "-", "4", "3", "0", "force", "-", "FORCED"}) args.push_back(a);
    probe::Result r = p.Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    auto files = DefaultFiles(m_dir, "tracer", r.pid);
    ASSERT_EQ(files.size(), 1u);
    auto lines = CrLfLines(ReadFile(m_dir / files[0]));
    ASSERT_EQ(lines.size(), c.fileLines);
    // The count was asserted just above and is at least 1 in each case, so back() has a line to
    // return. The forced line must also be the last one.
    EXPECT_NE(lines.back().find("INF-FORCED"), std::string::npos);

    auto errLines = CrLfLines(r.err);
    // At most the three ordinary lines are expected here: the forced line goes to the file and
    // does not show up on stderr.
    ASSERT_EQ(errLines.size(), c.stderrLines) << r.err;
    for (const auto& line : errLines) {
        Parsed parsed;
        EXPECT_TRUE(Parse(line, &parsed)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, TraceLogOutput,
                         ::testing::Values(OutputCase{"FilesOnly", "7", false, 4, 0},
                                           OutputCase{"DebugOnly", "2", false, 1, 3},
                                           OutputCase{"DebugAndFiles", "3", false, 4, 3},
                                           OutputCase{"SetNoLogFileWinsOverIni", "3", true, 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TraceLog, ForceWriteWaitsForQueuedLines) {
    probe::Process p = MakeProbe("");
    probe::Result r = p.Run({"write", "-", "4", "3000", "40", "force", "-", "LAST", "write", "-", "8", "1", "0"});
    ASSERT_EQ(r.exitCode, 0);
    auto lines = DefaultLines(r.pid);
    ASSERT_EQ(lines.size(), 3002u);
    EXPECT_NE(lines[2999].find("INF-L4-2999x"), std::string::npos);
    EXPECT_NE(lines[3000].find("INF-LAST"), std::string::npos);
    EXPECT_NE(lines[3001].find("WAR-L8-0"), std::string::npos);
}

// The limit applies to the text without its stamp: 3000 characters come out as 1023, and the line
// still ends properly, as Parse and the count of two show. The 10-character line proves that short
// texts are not padded or cut.
TEST_F(TraceLog, TrcWritefCutsItsTextAt1023Characters) {
    probe::Process p = MakeProbe("");
    probe::Result r = p.Run({"writef", "10", "writef", "3000"});
    ASSERT_EQ(r.exitCode, 0);
    auto lines = DefaultLines(r.pid);
    ASSERT_EQ(lines.size(), 2u);
    Parsed a, b;
    ASSERT_TRUE(Parse(lines[0], &a));
    ASSERT_TRUE(Parse(lines[1], &b));
    EXPECT_EQ(a.text, std::string(10, 'y'));
    EXPECT_EQ(b.text, std::string(1023, 'y'));
}

// A program linking the library gets the trace log as the platform layers'
// sink when it loads: their lines arrive at their level, text unchanged.
TEST_F(TraceLog, PlatformLogLinesArriveAsTheyStand) {
    probe::Process p = MakeProbe("");
    probe::Result r = p.Run({"platlog", "8", "0", "platlog", "16", "0", "platlog", "4", "3000"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Lines that reach the trace log must not be printed on stderr as well.
    EXPECT_EQ(r.err, "");
    auto lines = DefaultLines(r.pid);
    ASSERT_EQ(lines.size(), 3u);
    Parsed parsed[3];
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Parse(lines[i], &parsed[i])) << lines[i];
    EXPECT_EQ(parsed[0].level + "-" + parsed[0].text, "WAR-P8");
    EXPECT_EQ(parsed[1].level + "-" + parsed[1].text, "ERR-P16");
    EXPECT_EQ(parsed[2].level, "INF");
    // The probe sends "P4" and 2998 times 'p'; 1023 characters remain, the 2 of "P4" and 1021 of
    // padding.
    EXPECT_EQ(parsed[2].text, "P4" + std::string(1021, 'p'));
}

// The files are UTF-8 whatever the callers hand in: each run of bytes that is
// not UTF-8 is text of the program's 8-bit code page (GBK) and converted, the
// rest stays as it is; ForceWrite does the same.
TEST_F(TraceLog, LinesAreUtf8AndGbkTextsAreConverted) {
    // Input bytes and the UTF-8 text expected in the file. A hex escape takes in every hex digit
    // that follows it, so the character after one must not be 0-9 or a-f; a space or an 'x' ends
    // it. In the fourth case C4 A3 is a well-formed UTF-8 pair but D6 D0 is not, so the run has to
    // be judged as a whole.
    const struct {
        const char* in;
        const char* written;
    } cases[] = {
        {"displayName=\xD1\xDD\xCA\xBE\xBB\xFA\xB9\xB9 listSize=1", "displayName=演示机构 listSize=1"},
        {"path=/home/录制/a.mp4", "path=/home/录制/a.mp4"},
        // Both in one line, each run on its own.
        {"a=\xD1\xDD\xCA\xBE b=录制", "a=演示 b=录制"},
        // A GBK run whose first character alone would read as UTF-8.
        {"n=\xC4\xA3\xD6\xD0", "n=模中"},
        // A trail byte in the ASCII range.
        {"n=\x81\x40x", "n=\xE4\xB8\x82x"},
        // Neither: a byte that is no character.
        {"n=\xFF", "n=?"},
    };
    std::vector<std::string> args;
    for (const auto& c : cases)
        for (const char* a : {"text", "-", c.in}) args.push_back(a);
    // The forced line is added after the table and so comes last in the file, which explains the
    // extra one in the line count.
    for (const char* a : {"force", "-", "realName=\xD1\xDD\xCA\xBE"}) args.push_back(a);
    probe::Process p = MakeProbe("");
    probe::Result r = p.Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto lines = DefaultLines(r.pid);
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed parsed;
        ASSERT_TRUE(Parse(lines[i], &parsed)) << lines[i];
        // The last line has no entry in cases; the comparison with the table's size keeps the
        // index inside it and picks the forced text instead.
        EXPECT_EQ(parsed.text, i < std::size(cases) ? cases[i].written : "realName=演示");
    }
}

// Lines of different threads may mix in any order, but those of one thread must stay in sequence.
// Each worker counts from 0, so a lost, doubled or swapped line shows at once as a wrong n.
TEST_F(TraceLog, EightThreadsLoseAndInterleaveNothing) {
    constexpr int kThreads = 8, kLines = 1000;
    probe::Process p = MakeProbe("");
    probe::Result r = p.Run({"threads", std::to_string(kThreads), std::to_string(kLines)});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    auto lines = DefaultLines(r.pid);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::map<int, int> next;              // thread -> next line number
    std::map<int, std::string> threadId;  // thread -> tid field
    for (const auto& line : lines) {
        Parsed parsed;
        ASSERT_TRUE(Parse(line, &parsed)) << line;
        int t = -1, n = -1;
        char rest = 0;
        // The extra %c detects text behind the number: "T3 N17" fills two fields, while "T3 N17T4"
        // would fill three and fail.
        ASSERT_EQ(std::sscanf(parsed.text.c_str(), "T%d N%d%c", &t, &n, &rest), 2) << line;
        // A thread seen for the first time gets 0 from the map, which is just the number its first
        // line must have.
        ASSERT_EQ(n, next[t]) << "thread " << t;
        next[t] = n + 1;
        if (threadId.count(t)) {
            ASSERT_EQ(threadId[t], parsed.tid);
        }
        threadId[t] = parsed.tid;
    }
    ASSERT_EQ(next.size(), static_cast<size_t>(kThreads));
    for (const auto& kv : next) EXPECT_EQ(kv.second, kLines);
    // Eight different ids show that the tid field names the thread that logged the line, not one
    // thread that writes for all.
    std::set<std::string> distinct;
    for (const auto& kv : threadId) distinct.insert(kv.second);
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
}

TEST_F(TraceLog, FirstLineAfterMidnightStartsTheNextDaysFiles) {
    // faketime is an outside tool, so the test is skipped rather than failed where the shell can't
    // find it.
    if (std::system("command -v faketime >/dev/null 2>&1") != 0) GTEST_SKIP() << "faketime missing";
    probe::Process p = MakeProbe("");
    // A sanitizer runtime in the probe must accept faketime's library loaded before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept and the new one is added after a colon: "detect_leaks=0"
    // becomes "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0". Passing the new option alone
    // would drop them, since the child's variable is replaced.
    std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                              "verify_asan_link_order=0";
    // The faked clock starts two seconds before midnight. waitday polls until the local day
    // changes, at most 500 times 10 ms, so the second write falls on 10 March within the same
    // process. The monotonic clock is left real.
    probe::Result r = p.Run({"write", "-", "4", "1", "0", "waitday", "write", "-", "8", "1", "0"},
                            {"faketime", "2024-03-09 23:59:58"}, {"FAKETIME_DONT_FAKE_MONOTONIC=1", asanOptions});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // faketime runs the probe as its child, so the probe's pid is read off the names.
    std::vector<std::string> names = LogFiles(m_dir);
    // Names differ first in the date, so the sorted list has the earlier day in front.
    ASSERT_EQ(names.size(), 2u);
    std::smatch m0, m1;
    const std::regex name(R"(^tracer_(\d{6})_([0-9a-f]{4,})_0\.log$)");
    ASSERT_TRUE(std::regex_match(names[0], m0, name)) << names[0];
    ASSERT_TRUE(std::regex_match(names[1], m1, name)) << names[1];
    EXPECT_EQ(m0[1], "240309");
    EXPECT_EQ(m1[1], "240310");
    // The same pid in both names shows that one process changed files at midnight, and the index
    // starts at 0 again for the new day.
    EXPECT_EQ(m0[2], m1[2]);

    auto before = CrLfLines(ReadFile(m_dir / names[0]));
    auto after = CrLfLines(ReadFile(m_dir / names[1]));
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    Parsed a, b;
    ASSERT_TRUE(Parse(before[0], &a));
    ASSERT_TRUE(Parse(after[0], &b));
    EXPECT_EQ(a.date + a.level + a.text, "240309INFL4-0");
    EXPECT_EQ(b.date + b.level + b.text, "240310WARL8-0");
    EXPECT_EQ(a.pid, std::string(m0[2]));
}

TEST_F(TraceLog, LogDirIsTrimmedAndCreated) {
    fs::path logDir = m_dir / "logs" / "deep";
    // The value has two spaces on each side, and neither "logs" nor "deep" exists yet, so the path
    // must be trimmed and both levels created.
    probe::Process p = MakeProbe("[logout]\nlogdir=  " + logDir.string() + "  \n");
    probe::Result r = p.Run({"write", "-", "4", "2", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(DefaultFiles(m_dir, "tracer", r.pid).empty());
    auto files = DefaultFiles(logDir, "tracer", r.pid);
    ASSERT_EQ(files.size(), 1u);
    std::string text = ReadFile(logDir / files[0]);
    EXPECT_NE(text.find("INF-L4-0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("INF-L4-1\r\n"), std::string::npos) << text;
}

TEST_F(TraceLog, LogDirBlockedByAUsersFileKeepsTheFileAndUsesTheProgramFolder) {
    // A regular file stands where the log path needs a folder, so "notes/logs" can't be created
    // without removing it.
    WriteFile(m_dir / "notes", "user data");
    probe::Process p = MakeProbe("[logout]\nlogdir=" + (m_dir / "notes" / "logs").string() + "\n");
    probe::Result r = p.Run({"write", "-", "4", "1", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    ASSERT_TRUE(fs::is_regular_file(m_dir / "notes"));
    EXPECT_EQ(ReadFile(m_dir / "notes"), "user data");
    std::string all;
    // Besides the probe's own line the log holds messages about the failed folder. They are joined
    // and searched, so the test does not depend on how many there are or in which order they come.
    for (const auto& line : DefaultLines(r.pid)) all += line + "\n";
    EXPECT_NE(all.find("ERR-tessel - Tql_MakeSureDirectoryPathExists step1 failed!"), std::string::npos) << all;
    EXPECT_NE(all.find("refused"), std::string::npos) << all;
    EXPECT_EQ(all.find("DeletePathFile"), std::string::npos) << all;
    EXPECT_NE(all.find("INF-L4-0"), std::string::npos) << all;
}

TEST_F(TraceLog, ReadOnlyProgramFolderSendsTheFilesToTheUsersLogFolder) {
    const fs::path data = probe::FreshDir(m_dir.filename().string() + "_data");
    probe::Process p = MakeProbe("");
    // Must come after MakeProbe, which still has to copy the program into this folder.
    fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    // The probe writes its stdout and stderr into its folder: started from a
    // writable one, its own folder read-only.
    const fs::path logs = data / "Zentro" / "Lumora" / "log";
    probe::Result r = p.Run({"write", "-", "4", "2", "0"}, {}, {"XDG_DATA_HOME=" + data.string()});
    // Write permission is given back before the first ASSERT, because a failing ASSERT leaves the
    // test at once and would leave behind a folder whose contents can't be removed.
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    EXPECT_TRUE(DefaultFiles(m_dir, "tracer", r.pid).empty()) << "nothing beside the program";
    auto files = DefaultFiles(logs, "tracer", r.pid);
    ASSERT_EQ(files.size(), 1u);
    std::string text = ReadFile(logs / files[0]);
    EXPECT_NE(text.find("INF-L4-1\r\n"), std::string::npos) << text;
    // The mask leaves the permission bits to compare, which must be 0700: full access for the
    // owner and none for group or others.
    EXPECT_EQ(fs::status(logs).permissions() & fs::perms::all, fs::perms::owner_all) << "the user's own folder";
}

TEST_F(TraceLog, FixedNamesAreNeverWrittenThroughALink) {
    enum class Kind { kSymlink, kHardLink, kDanglingSymlink };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {{"symbolic link", Kind::kSymlink}, {"hard link", Kind::kHardLink},
                 {"dangling link", Kind::kDanglingSymlink}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each kind of link gets its own folder, with the enum's number as suffix, so net_0.log of
        // one round is not there in the next.
        const fs::path dir = probe::FreshDir(m_dir.filename().string() + "_" + std::to_string(int(c.kind)));
        const fs::path victim = dir / "victim.txt";
        const fs::path ring = dir / "net_0.log";
        // For the dangling link the target is left out on purpose; a hard link, on the other hand,
        // needs an existing file.
        if (c.kind != Kind::kDanglingSymlink) WriteFile(victim, "someone else's file");
        if (c.kind == Kind::kHardLink) {
            fs::create_hard_link(victim, ring);
        } else {
            fs::create_symlink(victim, ring);
        }
        // Built directly because MakeProbe always uses m_dir, and the link has to lie in the
        // folder the probe runs in.
        probe::Process p("TRACE_LOG_PROBE", dir, "tracer");
        probe::Result r = p.Run({"write", "net", "8", "1", "0"});
        ASSERT_EQ(r.exitCode, 0) << r.err;

        if (c.kind == Kind::kDanglingSymlink) {
            // symlink_status looks at the path itself. A write through the link would have created
            // victim.txt.
            EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "the link's target was not made";
        } else {
            EXPECT_EQ(ReadFile(victim), "someone else's file");
        }
        // The link is ruled out first, since the next two checks follow links and would describe
        // the target. A link count of 1 then shows that the file no longer shares its data with
        // the victim.
        ASSERT_FALSE(fs::is_symlink(ring));
        ASSERT_TRUE(fs::is_regular_file(ring));
        EXPECT_EQ(fs::hard_link_count(ring), 1u);
        EXPECT_NE(ReadFile(ring).find("WAR-L8-0\r\n"), std::string::npos);
    }
}

// The lines name the user and the platform: new files and a module's file of
// an older run alike are readable by their owner only.
TEST_F(TraceLog, FilesAreTheOwnersOnly) {
    const fs::path older = m_dir / "net_0.log";
    WriteFile(older, "an older run\r\n");
    // Set to 0644 explicitly, so that the file starts out readable by others whatever the umask
    // is; otherwise the check for 0600 could pass without the log having changed anything.
    fs::permissions(older, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read, fs::perm_options::replace);
    probe::Process p = MakeProbe("");
    probe::Result r = p.Run({"write", "-", "4", "1", "0", "write", "net", "8", "1", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto files = DefaultFiles(m_dir, "tracer", r.pid);
    ASSERT_EQ(files.size(), 1u);
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(m_dir / files[0]).permissions() & fs::perms::all, ownerOnly);
    EXPECT_EQ(fs::status(older).permissions() & fs::perms::all, ownerOnly);
    EXPECT_NE(ReadFile(older).find("WAR-L8-0\r\n"), std::string::npos);
}

// Old files for the clean-up: name and age in days (negative: in the future).
struct OldFile {
    std::string name;
    double ageDays;
};

// files are laid out before the run with their ages, and deleted names those that must be gone
// afterwards. The rest must survive, so a clean-up that removes too much fails as well.
struct CleanCase {
    const char* name;
    const char* ini;
    std::vector<OldFile> files;
    std::set<std::string> deleted;
};

class TraceLogClean : public TraceLog, public ::testing::WithParamInterface<CleanCase> {};

TEST_P(TraceLogClean, OldLogsGoAtWriterStart) {
    const CleanCase& c = GetParam();
    // Taken once, so the ages of all files refer to the same instant and their order is exactly
    // that of ageDays.
    const auto now = fs::file_time_type::clock::now();
    for (const auto& f : c.files) {
        WriteFile(m_dir / f.name, "old");
        // Days become seconds and then the file clock's own unit: 10.5 days are 907,200 seconds. A
        // negative age moves the time stamp past now.
        auto age = std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::duration<double>(f.ageDays * 86400.0));
        fs::last_write_time(m_dir / f.name, now - age);
    }
    // Three entries that must stay: a folder with a matching name, a log without the program's
    // name and a matching name without the .log ending. The two files are made 400 days old, so
    // that age is not what spares them.
    fs::create_directory(m_dir / "Lumora_folder.log");
    WriteFile(m_dir / "other.log", "not ours");
    WriteFile(m_dir / "Lumora.txt", "not a log");
    fs::last_write_time(m_dir / "other.log", now - std::chrono::hours(24 * 400));
    fs::last_write_time(m_dir / "Lumora.txt", now - std::chrono::hours(24 * 400));

    // The copy is named Lumora because the old files are matched by the program's name.
    probe::Process p = MakeProbe(c.ini, "Lumora");
    probe::Result r = p.Run({"write", "-", "4", "1", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    for (const auto& f : c.files)
        EXPECT_EQ(fs::exists(m_dir / f.name), c.deleted.count(f.name) == 0) << f.name;
    EXPECT_TRUE(fs::is_directory(m_dir / "Lumora_folder.log"));
    EXPECT_TRUE(fs::exists(m_dir / "other.log"));
    EXPECT_TRUE(fs::exists(m_dir / "Lumora.txt"));
    // The run's own file must exist after the clean-up, in addition to the old ones that were
    // kept.
    EXPECT_EQ(DefaultFiles(m_dir, "Lumora", r.pid).size(), 1u);
}

std::vector<OldFile> TwentyFiveFiles() {
    // The updater's files contain the program's name and count as well.
    std::vector<OldFile> files;
    // Ages fall from 30 days at i = 0 to 6 days at i = 24, so the lowest numbers are the oldest.
    // Each fifth name, from 100 to 120, is an updater's.
    for (int i = 0; i < 25; ++i)
        files.push_back(OldFile{(i % 5 == 0 ? "Lumora_update_" : "Lumora_") + std::to_string(100 + i) + "_0.log", 30.0 - i});
    return files;
}

std::set<std::string> FiveOldest() {
    std::set<std::string> s;
    // With 25 old files and 20 to keep, i = 0 to 4 must go, aged 30 to 26 days. The names must be
    // built just as in TwentyFiveFiles; the first is "Lumora_update_100_0.log".
    for (int i = 0; i < 5; ++i) s.insert((i % 5 == 0 ? "Lumora_update_" : "Lumora_") + std::to_string(100 + i) + "_0.log");
    return s;
}

// In the second case a limit of 5 would cost 20 files if the clean-up ran, so their survival shows
// that RunMode=0 turns it off. In the third the limit of 10 days falls between 10.5 and 9.5, and
// "xLumora_c.log" shows that the program's name need not come first.
INSTANTIATE_TEST_SUITE_P(
    Rules, TraceLogClean,
    ::testing::Values(
        // 276 keeps its low 8 bits: 20.
        CleanCase{"CountRuleKeepsTheNewest", "[logout]\nRunMode=1\nLogMaintainMethod=1\nreservelogfiles=276\n",
                  TwentyFiveFiles(), FiveOldest()},
        CleanCase{"NoCleanUpWithoutRunMode", "[logout]\nRunMode=0\nreservelogfiles=5\n", TwentyFiveFiles(), {}},
        CleanCase{"AgeRuleStopsAtTheFirstYoungerFile",
                  "[logout]\nRunMode=1\nLogMaintainMethod=2\nreserveddays=10\n",
                  {{"Lumora_a.log", 30}, {"Lumora_b.log", 20}, {"xLumora_c.log", 10.5}, {"Lumora_d.log", 9.5},
                   {"Lumora_e.log", 1}, {"Lumora_future.log", -20}},
                  {"Lumora_a.log", "Lumora_b.log", "xLumora_c.log"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
