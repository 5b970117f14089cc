/*
 * Brings up a private X display and answers questions about it over an xcb connection separate
 * from Qt's. Start runs Xvfb, connects, paints the root and then adds openbox and xcompmgr as the
 * kind asks, waiting for each before going on; Stop takes it all down in reverse. Queries made
 * while a QApplication exists first sync Qt, so that the server has handled the application's
 * requests before this connection asks. The free functions at the end work on the result of Stack,
 * where a later entry lies above an earlier one.
 */
#include "tests/support/Desktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"

namespace testsupport {

namespace {

// xcb hands out replies from malloc that the caller must release with free, not delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A null reply gives an empty pointer. When the result is dropped, the reply is freed at once,
// which is how the pure round trips below use it.
template <typename T>
Reply<T> Take(T* reply) {
    return Reply<T>(reply, &std::free);
}

// A child process with its output in log, ended with the test process.
pid_t Spawn(const std::vector<std::string>& argv, const QString& display, const QString& log, int keepFd = -1) {
    // The pointers alias the strings in argv, so argv has to stay alive until the child has called
    // execvp.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const QByteArray logPath = log.toLocal8Bit();
    const QByteArray displayVar = display.toLocal8Bit();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Appending lets stdout and stderr share one file without overwriting each other, and
        // keeps what an earlier run logged.
        const int out = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // Closes what the child inherited, including the log's first descriptor, since 1 and 2
        // already refer to the same file. Only keepFd survives: Xvfb needs it to report its
        // number.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd) ::close(fd);
        }
        // An empty display leaves the variable as inherited; Xvfb is started that way, being the
        // server itself.
        if (!displayVar.isEmpty()) ::setenv("DISPLAY", displayVar.constData(), 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // A failed fork returns -1 here, which End and Alive take as no process. A failed exec shows
    // only later, as a child that has exited with 127.
    return pid;
}

// Asks with SIGTERM, polls for 200 x 10 ms, about two seconds, and then uses SIGKILL, which a
// process cannot ignore. The pid is reset to -1, so a repeated call does nothing.
void End(pid_t* pid) {
    if (*pid <= 0) return;
    ::kill(*pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(*pid, nullptr, WNOHANG) == *pid) {
            *pid = -1;
            return;
        }
        QThread::msleep(10);
    }
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    *pid = -1;
}

// With WNOHANG, waitpid returns 0 while the child has not ended. A child stopped by SIGSTOP counts
// as alive too, because WUNTRACED is not given.
bool Alive(pid_t pid) { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

}  // namespace

const char* DesktopName(DesktopKind kind) {
    switch (kind) {
        case DesktopKind::WindowManager: return "openbox";
        case DesktopKind::Composited: return "composited";
        case DesktopKind::Bare: break;
    }
    return "bare";
}

DesktopKind DesktopFromEnv() {
    const QByteArray name = qgetenv("LUMORA_TEST_DESKTOP");
    if (name == "openbox") return DesktopKind::WindowManager;
    if (name == "composited") return DesktopKind::Composited;
    return DesktopKind::Bare;
}

// After a failed step Stop has run, so false leaves no process and no connection behind. The
// environment variables are set only once everything is up.
bool Desktop::Start(DesktopKind kind, QString* error) {
    Stop();
    m_kind = kind;
    const QString logDir = TestTmpDir() + QStringLiteral("/desktop");
    QDir().mkpath(logDir);

    // Xvfb picks a free display and writes its number into the pipe.
    int fds[2];
    if (::pipe(fds) != 0) {
        *error = QStringLiteral("no pipe");
        return false;
    }
    // Xvfb gets the write end by its number. This process then closes its own copy; otherwise an
    // Xvfb that dies early would not give end of file, and the loop below would run its full 20
    // seconds.
    m_xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-noreset",
                    "-nolisten", "tcp"},
                   QString(), logDir + QStringLiteral("/xvfb.log"), fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    QElapsedTimer timer;
    timer.start();
    // The number can arrive in pieces, and only the newline proves it complete. Each poll waits at
    // most 200 ms, so the time limit is checked regularly.
    while (timer.elapsed() < 20000 && number.find('\n') == std::string::npos) {
        if (::poll(&p, 1, 200) > 0) {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, size_t(n));
        }
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        *error = QStringLiteral("Xvfb gave no display number (see %1/xvfb.log)").arg(logDir);
        Stop();
        return false;
    }
    // atoi stops at the newline: "7\n" gives 7, and Display() then gives ":7".
    m_number = std::atoi(number.c_str());

    const QByteArray display = Display().toLocal8Bit();
    m_conn = xcb_connect(display.constData(), nullptr);
    // xcb_connect returns an object even on failure, and that has to be disconnected as well; Stop
    // does so because m_conn is set.
    if (xcb_connection_has_error(m_conn)) {
        *error = QStringLiteral("cannot connect to %1").arg(Display());
        Stop();
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    m_root = screen->root;
    // The desktop colour as a root picture too, which a compositing manager
    // paints (it would paint its own grey otherwise).
    const uint32_t background = Background() & 0xffffff;
    const xcb_pixmap_t picture = xcb_generate_id(m_conn);
    // One pixel is enough, since the server tiles a background pixmap over the window. The pixmap
    // is not freed here, because the root property goes on naming its id for the compositor to
    // read.
    xcb_create_pixmap(m_conn, screen->root_depth, picture, m_root, 1, 1);
    const xcb_gcontext_t gc = xcb_generate_id(m_conn);
    xcb_create_gc(m_conn, gc, picture, XCB_GC_FOREGROUND, &background);
    const xcb_rectangle_t pixel{0, 0, 1, 1};
    xcb_poly_fill_rectangle(m_conn, picture, gc, 1, &pixel);
    xcb_free_gc(m_conn, gc);
    xcb_change_window_attributes(m_conn, m_root, XCB_CW_BACK_PIXMAP, &picture);
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_root, Atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32, 1,
                        &picture);
    // Width and height 0 reach to the far edges, so the whole root is repainted with the new
    // background.
    xcb_clear_area(m_conn, 0, m_root, 0, 0, 0, 0);
    // The server handles a connection's requests in order, so this reply means the background and
    // the property are in place before another client starts.
    Take(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));

    if (kind != DesktopKind::Bare) {
        m_wm = Spawn({"openbox", "--sm-disable"}, Display(), logDir + QStringLiteral("/openbox.log"));
        if (!WaitForWindowManager(20000)) {
            *error = QStringLiteral("openbox did not come up (see %1/openbox.log)").arg(logDir);
            Stop();
            return false;
        }
    }
    if (kind == DesktopKind::Composited) {
        m_compositor = Spawn({"xcompmgr"}, Display(), logDir + QStringLiteral("/xcompmgr.log"));
        if (!WaitForCompositor(20000)) {
            *error = QStringLiteral("xcompmgr did not come up (see %1/xcompmgr.log)").arg(logDir);
            Stop();
            return false;
        }
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

// Clients go before the server they are connected to. Each step skips what is not there, so this
// may run on a half-started desktop or twice in a row.
void Desktop::Stop() {
    HoldCompositor(false);  // a stopped process would not see its end
    End(&m_compositor);
    End(&m_wm);
    if (m_conn) {
        xcb_disconnect(m_conn);
        m_conn = nullptr;
    }
    End(&m_xvfb);
}

bool Desktop::HoldCompositor(bool held) {
    if (m_compositor <= 0) return false;
    if (held == m_compositorHeld) return true;
    if (::kill(m_compositor, held ? SIGSTOP : SIGCONT) != 0) return false;
    m_compositorHeld = held;
    if (!held) return true;
    // The signal is only queued when kill returns: held once the kernel
    // reports the process stopped (left waitable for the later end).
    siginfo_t info{};
    // WEXITED is included so that a compositor that dies instead of stopping ends the wait too;
    // si_code then differs from CLD_STOPPED and the result is false.
    while (::waitid(P_PID, id_t(m_compositor), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return false;
    }
    return info.si_code == CLD_STOPPED;
}

// The 0 passed as only_if_exists makes the server create an unknown name, so a wait can look up
// its atom before the awaited program has used it. Without a reply the result is 0, the null atom.
quint32 Desktop::Atom(const char* name) const {
    auto reply = Take(xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : 0;
}

// Ready means that the root property holds one 32-bit window id, hence the length of 4 bytes. If
// openbox exits, Alive ends the wait before the time is up.
bool Desktop::WaitForWindowManager(int timeoutMs) const {
    const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && Alive(m_wm)) {
        auto reply = Take(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, m_root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (reply && xcb_get_property_value_length(reply.get()) == 4) return true;
        QThread::msleep(20);
    }
    return false;
}

// A compositing manager owns this selection while it runs; the S0 stands for screen 0, the one
// Xvfb is given.
bool Desktop::WaitForCompositor(int timeoutMs) const {
    const xcb_atom_t selection = Atom("_NET_WM_CM_S0");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && Alive(m_compositor)) {
        auto reply = Take(xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, selection), nullptr));
        if (reply && reply->owner != XCB_NONE) return true;
        QThread::msleep(20);
    }
    return false;
}

QImage Desktop::GrabScreen() const {
    if (!m_conn) return QImage();
    // The X server first: every request of the application made so far is done.
    if (QApplication::instance()) QGuiApplication::sync();
    auto reply = Take(xcb_get_image_reply(
        m_conn, xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, 1920, 1080, ~0u), nullptr));
    // The size must match the -screen argument in Start: 1920 x 1080 x 4 is 8294400 bytes. A
    // shorter reply yields a null image instead of a read past its end.
    if (!reply || xcb_get_image_data_length(reply.get()) < 1920 * 1080 * 4) return QImage();
    QImage image(1920, 1080, QImage::Format_RGB32);
    // One copy does for all rows, as both sides hold 1920 x 4 = 7680 bytes a row without padding.
    std::memcpy(image.bits(), xcb_get_image_data(reply.get()), size_t(1920) * 1080 * 4);
    return image;
}

QImage Desktop::SaveScreen(const QString& name) const {
    const QImage image = GrabScreen();
    SaveGrab(image, name);
    return image;
}

void Desktop::SaveGrab(const QImage& image, const QString& name) {
    image.save(QDir(ScreensDir()).absoluteFilePath(name + QStringLiteral(".png")));
    const QString shots = QString::fromLocal8Bit(qgetenv("LUMORA_SHOTS_DIR"));
    if (!shots.isEmpty() && QDir().mkpath(shots)) image.save(QDir(shots).absoluteFilePath(name + ".png"));
}

// Searches level by level for the window carrying WM_STATE, which a window manager puts on its
// clients. The window itself comes first, then three levels below it. If none has the property, as
// on a bare desktop, window itself is returned.
quint32 Desktop::ClientOf(quint32 window) const {
    const xcb_atom_t wmState = Atom("WM_STATE");
    std::vector<quint32> level{window};
    // A frame holds its client a few levels down.
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<quint32> next;
        for (quint32 w : level) {
            auto state = Take(xcb_get_property_reply(
                m_conn, xcb_get_property(m_conn, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
            if (state && state->type != XCB_NONE) return w;
            auto tree = Take(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, w), nullptr));
            // A window may vanish between two requests; its missing reply just drops that branch.
            if (!tree) continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
        }
        level.swap(next);
    }
    return window;
}

// The server lists the root's children bottom first, and that order is kept. The id is the
// client's, while rect and shape belong to the top-level window, thus to the frame if there is
// one.
std::vector<StackedWindow> Desktop::Stack() const {
    std::vector<StackedWindow> stack;
    if (!m_conn) return stack;
    // This also delivers pending Qt events, so widgets may change during the call.
    if (QApplication::instance()) QGuiApplication::sync();
    auto tree = Take(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr));
    if (!tree) return stack;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        const xcb_window_t top = children[i];
        auto attributes = Take(xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, top),
                                                               nullptr));
        // Unmapped and input-only windows show nothing, so they cannot cover anything.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
            continue;
        }
        auto geometry = Take(xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, top), nullptr));
        if (!geometry) continue;
        StackedWindow w;
        w.overrideRedirect = attributes->override_redirect != 0;
        // Window managers leave override-redirect windows unframed, so there is no client to look
        // for.
        w.id = w.overrideRedirect ? top : ClientOf(top);
        // X reports the size without the border, which lies on both sides: width 100 with border 2
        // takes 104 pixels.
        w.rect = QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                       geometry->height + 2 * geometry->border_width);
        // The part it covers: its bounding shape (the whole window unless shaped).
        w.shape = Shape(top, XCB_SHAPE_SK_BOUNDING, QRect(QPoint(0, 0), w.rect.size())).translated(w.rect.topLeft());
        stack.push_back(w);
    }
    return stack;
}

// Adds up the server's rectangles and clips them to rect, since a shape may reach beyond its
// window. No rectangles at all gives an empty region, which is not the same as a missing reply,
// where rect is returned.
QRegion Desktop::Shape(quint32 window, quint8 kind, const QRect& rect) const {
    auto rects = Take(xcb_shape_get_rectangles_reply(m_conn, xcb_shape_get_rectangles(m_conn, window, kind), nullptr));
    if (!rects) return QRegion(rect);
    QRegion shape;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(rects.get());
    const int n = xcb_shape_get_rectangles_rectangles_length(rects.get());
    for (int k = 0; k < n; ++k) shape += QRect(r[k].x, r[k].y, r[k].width, r[k].height);
    return shape & QRegion(rect);
}

QRegion Desktop::PointerShape(quint32 id) const {
    if (!m_conn) return QRegion();
    if (QApplication::instance()) QGuiApplication::sync();
    auto geometry = Take(xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, id), nullptr));
    if (!geometry) return QRegion();
    const QRect rect(0, 0, geometry->width, geometry->height);
    return Shape(id, XCB_SHAPE_SK_BOUNDING, rect) & Shape(id, XCB_SHAPE_SK_INPUT, rect);
}

std::vector<quint32> Desktop::ClientListStacking() const {
    std::vector<quint32> ids;
    if (!m_conn || m_wm <= 0) return ids;
    if (QApplication::instance()) QGuiApplication::sync();
    // The limit of 4096 counts 32-bit units, thus window ids.
    auto reply = Take(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, m_root, Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    if (!reply) return ids;
    const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes are 3 ids. An unset property has length 0 and gives an
    // empty list.
    ids.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
    return ids;
}

void Desktop::FocusNothing() const {
    if (!m_conn) return;
    xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    // Once this returns the server has moved the focus, but the application learns of it only when
    // it processes its events.
    Take(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
}

quint32 WindowId(const QWidget* window) {
    // The platform window's id: the widget's own may name a window Qt made
    // before it gave the window its visual.
    return window->windowHandle() ? quint32(window->windowHandle()->winId()) : 0;
}

// Widgets without a platform window are left out, so the list has no 0 from WindowId.
std::vector<quint32> OwnWindowIds() {
    std::vector<quint32> ids;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowHandle()) ids.push_back(WindowId(w));
    }
    return ids;
}

// A visible widget of class QLabel with id 0x1a00007 below a foreign window 0x40000a reads
// "1a00007(QLabel) 40000a ".
std::string StackOrder(const std::vector<StackedWindow>& stack) {
    std::string order;
    for (const StackedWindow& s : stack) {
        order += QString::number(s.id, 16).toStdString();
        for (QWidget* t : QApplication::topLevelWidgets()) {
            if (t->isVisible() && WindowId(t) == s.id) order += "(" + std::string(t->metaObject()->className()) + ")";
        }
        order += " ";
    }
    return order;
}

// Once id has been passed, a listed window further on lies above it. With the stack 5, 7, 9 and id
// 7, the list {5, 7} gives true and {7, 9} false. Windows not listed are ignored, and an id
// missing from the stack gives false.
bool IsTopMostOf(const std::vector<StackedWindow>& stack, quint32 id, const std::vector<quint32>& ids) {
    bool seen = false;
    for (const StackedWindow& w : stack) {
        if (w.id == id) {
            seen = true;
        } else if (seen && std::find(ids.begin(), ids.end(), w.id) != ids.end()) {
            return false;
        }
    }
    return seen;
}

// Starts with what lies off the screen: on a screen 1920 wide, a part 40 wide at x = 1900 begins
// with its right 20 columns covered. Then each window above id adds its overlap, whoever owns it;
// as a region union, overlapping windows count once.
QRegion CoveredPart(const std::vector<StackedWindow>& stack, quint32 id, const QRegion& part, const QRect& screen) {
    QRegion covered = part.subtracted(QRegion(screen));
    bool seen = false;
    for (const StackedWindow& w : stack) {
        if (w.id == id) {
            seen = true;
        } else if (seen) {
            covered += w.shape.intersected(part);
        }
    }
    return seen ? covered : part;
}

namespace {

// Works through the caller's pointer, which is set before Start runs. After a failed start it is
// therefore still non-null until TearDown deletes the desktop, whose destructor calls Stop.
class DesktopEnvironment : public ::testing::Environment {
public:
    explicit DesktopEnvironment(Desktop** desktop) : m_desktop(desktop) {}
    void SetUp() override {
        *m_desktop = new Desktop;
        QString error;
        ASSERT_TRUE((*m_desktop)->Start(DesktopFromEnv(), &error)) << error.toStdString();
    }
    void TearDown() override {
        delete *m_desktop;
        *m_desktop = nullptr;
    }

private:
    Desktop** m_desktop;
};

}  // namespace

::testing::Environment* NewDesktopEnvironment(Desktop** desktop) { return new DesktopEnvironment(desktop); }

}  // namespace testsupport
