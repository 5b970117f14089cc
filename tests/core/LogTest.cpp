#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/Log.h"
#include "common/CommonLog.h"
#include "tests/core/TestDirs.h"
#include "tests/support/TraceLines.h"

namespace {

namespace fs = std::filesystem;

const char kFlush[] = "lumo - LogTest flush";

// Every line this process has written so far.
std::vector<std::string> LoggedLines() { return testsupport::TraceLines(kFlush); }

// Level tag and text of the first line carrying the marker, or empty.
std::pair<std::string, std::string> FindLine(const std::string& marker) {
    const auto found = testsupport::FindTraceLines(marker, kFlush);
    return found.empty() ? std::pair<std::string, std::string>() : found.front();
}

class LogWrappers : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        for (const fs::path& file : testsupport::TraceLogFiles()) fs::remove(file);
    }
};

TEST_F(LogWrappers, EachWrapperWritesItsLevel) {
    LogInfo("lumo - LogTest::Info value=%d", 4);
    LogWarn("lumo - LogTest::Warn value=%s", "eight");
    LogError("lumo - LogTest::Error value=%u", 16u);
    EXPECT_EQ(FindLine("LogTest::Info").first, "INF");
    EXPECT_EQ(FindLine("LogTest::Info").second, "lumo - LogTest::Info value=4");
    EXPECT_EQ(FindLine("LogTest::Warn").first, "WAR");
    EXPECT_EQ(FindLine("LogTest::Error").first, "ERR");
    EXPECT_EQ(FindLine("LogTest::Error").second, "lumo - LogTest::Error value=16");
}

TEST_F(LogWrappers, CutsTextAt2048Characters) {
    const std::string exact = "EXACT" + std::string(2048 - 5 - 1, 'e') + "Z";
    ASSERT_EQ(exact.size(), 2048u);
    LogInfo("%s", exact.c_str());
    EXPECT_EQ(FindLine("EXACT").second, exact);

    const std::string longText = "LONG" + std::string(3000 - 4, 'l');
    LogWarn("%s", longText.c_str());
    const auto cut = FindLine("LONG");
    EXPECT_EQ(cut.first, "WAR");
    EXPECT_EQ(cut.second, longText.substr(0, 2048));
}

TEST_F(LogWrappers, EmptyFormatWritesAnEmptyLine) {
    const std::vector<std::string> before = LoggedLines();
    const char* empty = "";
    LogError(empty, 0);
    const std::vector<std::string> after = LoggedLines();
    int emptyErrors = 0;
    for (const std::string& line : after) {
        if (line.size() > 4 && line.compare(line.size() - 4, 4, "ERR-") == 0) ++emptyErrors;
    }
    for (const std::string& line : before) {
        if (line.size() > 4 && line.compare(line.size() - 4, 4, "ERR-") == 0) --emptyErrors;
    }
    EXPECT_EQ(emptyErrors, 1);
}

TEST_F(LogWrappers, CommonAssertionsReachTheTraceLog) {
    COMMON_ASSERT_FAILED("LogTestExpr != 0");
    const auto line = FindLine("LogTestExpr");
    EXPECT_EQ(line.first, "ERR");
    EXPECT_NE(line.second.find("Assert failed: file="), std::string::npos);
    EXPECT_NE(line.second.find("expr=LogTestExpr != 0"), std::string::npos);
}

// Values from outside are written with their control characters escaped, so
// a value can never end its line and start a forged one.
TEST_F(LogWrappers, ControlCharactersInValuesAreEscaped) {
    struct Case {
        const char* name;
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"ForgedLine", "x\r\n991231 23:59:59.000 0001 0001 ERR-lumo - forged",
         "x\\r\\n991231 23:59:59.000 0001 0001 ERR-lumo - forged"},
        {"LineFeedOnly", "a\nb", "a\\nb"},
        {"Tab", "a\tb", "a\\tb"},
        {"EscapeAndBell", "a\x1b[2J\x07z", "a\\x1b[2J\\x07z"},
        {"Delete", "a\x7f", "a\\x7f"},
        {"ChineseStaysAsItIs", "张老师", "张老师"},
        {"GbkBecomesUtf8", "\xd5\xc5\xc0\xcf\xca\xa6", "张老师"},
        {"BackslashStaysAsItIs", "C:\\n", "C:\\n"},
    };
    for (const Case& c : cases) {
        LogInfo("lumo - LogTest::Escape %s value=%s|", c.name, c.value.c_str());
    }
    const std::vector<std::string> lines = LoggedLines();
    for (const Case& c : cases) {
        const std::string marker = std::string("lumo - LogTest::Escape ") + c.name + " value=";
        const auto line = FindLine(marker);
        EXPECT_EQ(line.first, "INF") << c.name;
        EXPECT_EQ(line.second, marker + c.written + "|") << c.name;
    }
    for (const std::string& l : lines) {
        EXPECT_NE(l.compare(0, 6, "991231"), 0) << "a forged line: " << l;
    }
}

}  // namespace
