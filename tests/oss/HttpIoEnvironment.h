#pragma once

// The program's object-storage HTTP layer, up for the whole test program
// (the local store's control requests go through it too); with
// removeTraceLogs, this program's trace logs are removed once it is down.
// Register it with ::testing::AddGlobalTestEnvironment.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/files/OssAccess.h"
#include "tests/support/TraceLines.h"

namespace oss_test {

class HttpIoEnvironment : public ::testing::Environment {
public:
    explicit HttpIoEnvironment(bool removeTraceLogs = false) : m_removeTraceLogs(removeTraceLogs) {}
    void SetUp() override { ASSERT_EQ(OssHttpIoInitialize(), 0); }
    void TearDown() override {
        OssHttpIoDeinitialize();
        if (!m_removeTraceLogs) return;
        for (const std::filesystem::path& file : testsupport::TraceLogFiles()) std::filesystem::remove(file);
    }

private:
    bool m_removeTraceLogs;
};

}  // namespace oss_test
