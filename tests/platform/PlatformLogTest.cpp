/*
 * Checks where formatted log lines end up: on stderr with the level number in brackets, or in an
 * installed sink, which gets the bare text. Capture collects sink lines in g_lines, shared by the
 * tests and emptied before each.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/PlatformLog.h"

namespace {

struct Line {
    plat::LogLevel level;
    std::string text;
};
std::vector<Line> g_lines;

void Capture(plat::LogLevel level, const char* line) { g_lines.push_back({level, line}); }

class PlatformLog : public ::testing::Test {
protected:
    void SetUp() override { g_lines.clear(); }
    // The sink is process-wide, so it is removed even when a test stops early.
    void TearDown() override { plat::SetPlatformLogSink(nullptr); }
};

TEST_F(PlatformLog, WithoutASinkLinesGoToStderrWithTheirLevel) {
    ::testing::internal::CaptureStderr();
    plat::PlatformLog(plat::LogLevel::kWarn, "codec - %s refused %d", "open", 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[8] codec - open refused 3\n");
}

TEST_F(PlatformLog, TheInstalledSinkTakesEveryLineUntilItIsRemoved) {
    plat::SetPlatformLogSink(&Capture);
    plat::PlatformLog(plat::LogLevel::kError, "a %d", 1);
    // Of the 3000 characters 1023 arrive, the last byte of the buffer being the terminating zero.
    plat::PlatformLog(plat::LogLevel::kInfo, "%s", std::string(3000, 'x').c_str());
    plat::SetPlatformLogSink(nullptr);
    ::testing::internal::CaptureStderr();
    plat::PlatformLog(plat::LogLevel::kStatus, "after");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[2] after\n");
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].level, plat::LogLevel::kError);
    EXPECT_EQ(g_lines[0].text, "a 1");
    EXPECT_EQ(g_lines[1].text, std::string(1023, 'x')) << "cut to the 1024-byte buffer";
}

}  // namespace
