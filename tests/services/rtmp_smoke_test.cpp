/*
 * Connects in write mode to the RTMP server named by LUMORA_TEST_RTMP_URL and opens a stream
 * there.
 */
#include <gtest/gtest.h>
#include <librtmp/rtmp.h>

#include <cstdlib>
#include <string>

TEST(RtmpService, PublishIsAccepted) {
    const char* base = std::getenv("LUMORA_TEST_RTMP_URL");
    ASSERT_NE(base, nullptr);
    std::string url = std::string(base) + "/smoke";
    RTMP* r = RTMP_Alloc();
    RTMP_Init(r);
    // librtmp keeps pointers into this buffer, so url must outlive the session.
    ASSERT_TRUE(RTMP_SetupURL(r, &url[0]));
    RTMP_EnableWrite(r);
    ASSERT_TRUE(RTMP_Connect(r, nullptr)) << url;
    EXPECT_TRUE(RTMP_ConnectStream(r, 0));
    EXPECT_TRUE(RTMP_IsConnected(r));
    RTMP_Close(r);
    RTMP_Free(r);
}
