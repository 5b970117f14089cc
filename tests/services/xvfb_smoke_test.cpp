/*
 * Checks over xcb that the X server named by DISPLAY has a 1920x1080 screen and the expected root
 * colour at one pixel.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

TEST(XvfbService, RootWindowHasTheTestColour) {
    int screenNo = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
    ASSERT_EQ(xcb_connection_has_error(c), 0) << "DISPLAY=" << std::getenv("DISPLAY");
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    EXPECT_EQ(screen->width_in_pixels, 1920);
    EXPECT_EQ(screen->height_in_pixels, 1080);

    auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 10, 10, 1, 1, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
    ASSERT_NE(reply, nullptr);
    uint32_t pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(reply), sizeof pixel);
    // The mask drops the top byte, which carries no colour in a 24-bit deep pixel.
    EXPECT_EQ(pixel & 0xFFFFFF, 0x3a6ea5u);
    // An xcb reply is allocated with malloc and belongs to the caller.
    free(reply);
    xcb_disconnect(c);
}
