// X errors about windows: Qt asks about the window manager's frames (the
// window under the pointer once a modal dialog hides), which go whenever a
// window is unframed; the server's BadWindow about such a window of another
// client stays off the console, one about a window of the program's own still
// shows.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/xerrors/ForeignWindowErrors.h"
#include "tests/support/QtMessages.h"

namespace {

// A window made and destroyed on the connection, gone when this returns.
xcb_window_t GoneWindow(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_destroy_window(connection, window);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return window;
}

// Asks what lies under a point of the window, as Qt does walking down the
// frames to the window under the pointer: the error, if any, goes to the
// application's events.
void AskWhere(xcb_window_t window) {
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::free(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates_unchecked(connection, root, window, 5, 5), nullptr));
}

// Runs the events until a message names the resource, or a second passed.
bool Printed(const testsupport::QtMessages& messages, xcb_window_t window) {
    const QString resource = QStringLiteral("resource id: %1,").arg(window);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (messages.Text().contains(resource)) return true;
    }
    return false;
}

}  // namespace

TEST(ForeignWindowErrors, AnotherClientsGoneWindowIsQuietTheProgramsOwnShows) {
    static int argc = 1;
    static char name[] = "plat_xerrors_test";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ASSERT_TRUE(QX11Info::isPlatformX11());
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);

    {
        // Without the filter Qt prints the error (the question reaches the
        // server as Qt's own would).
        testsupport::QtMessages messages;
        const xcb_window_t foreign = GoneWindow(other);
        AskWhere(foreign);
        EXPECT_TRUE(Printed(messages, foreign)) << messages.Text().toStdString();
        EXPECT_TRUE(messages.Text().contains("BadWindow")) << messages.Text().toStdString();
    }
    plat::QuietGoneForeignWindows();
    plat::QuietGoneForeignWindows();  // once is enough
    {
        testsupport::QtMessages messages;
        const xcb_window_t foreign = GoneWindow(other);
        const xcb_window_t own = GoneWindow(QX11Info::connection());
        // The errors come in the order asked: once the own one shows, the
        // foreign one would have.
        AskWhere(foreign);
        AskWhere(own);
        EXPECT_TRUE(Printed(messages, own)) << messages.Text().toStdString();
        EXPECT_FALSE(messages.Text().contains(QStringLiteral("resource id: %1,").arg(foreign)))
            << messages.Text().toStdString();
        EXPECT_EQ(messages.Text().count("XCB error"), 1) << messages.Text().toStdString();
    }
    xcb_disconnect(other);
}
