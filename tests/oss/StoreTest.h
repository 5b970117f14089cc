#pragma once

// The fixture of the tests against the local store: one store per suite with
// the test account and bucket, forgotten before each test. The HTTP layer
// must be up for the suite (its control requests go through it).

#include <gtest/gtest.h>

#include <string>

#include "tests/oss/LocalStore.h"

namespace oss_test {

class StoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_store = new LocalStore;
        std::string error;
        ASSERT_TRUE(s_store->Start({}, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete s_store;
        s_store = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_store && s_store->Running());
        ASSERT_TRUE(s_store->Reset());
    }

    static inline LocalStore* s_store = nullptr;
};

}  // namespace oss_test
