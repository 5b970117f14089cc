#pragma once

// A desktop of the test's own, as a teacher has one: an Xvfb on a display
// number of its own (so that tests run side by side), bare, with a window
// manager (openbox) or with openbox and a compositing manager (xcompmgr),
// each process started and stopped by its pid. On a connection of its own it
// grabs the whole screen (the root window, as composed when a compositor
// runs) and reads the X stacking order of the top-level windows.

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>

#include <sys/types.h>

#include <string>
#include <vector>

class QWidget;
struct xcb_connection_t;

namespace testing {
class Environment;
}

namespace testsupport {

enum class DesktopKind { Bare, WindowManager, Composited };

// "bare", "openbox", "composited".
const char* DesktopName(DesktopKind kind);
// The set-up LUMORA_TEST_DESKTOP names (one of the names above); bare when
// unset or unknown.
DesktopKind DesktopFromEnv();

// One top-level window of the stacking order: the client window an
// application made (a window manager's frame is resolved to the client it
// holds), its place on the screen and the part of the screen it covers (its
// bounding shape).
struct StackedWindow {
    quint32 id = 0;
    QRect rect;
    QRegion shape;
    bool overrideRedirect = false;
};

class Desktop {
public:
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    ~Desktop() { Stop(); }

    // Starts the set-up on a free display of 1920 x 1080 with the desktop
    // colour Background(), and points DISPLAY (and Qt's platform) at it; call
    // before the test's QApplication is made. False with *error set when a
    // process does not come up.
    bool Start(DesktopKind kind, QString* error);
    // Ends the processes it started, by pid, newest first.
    void Stop();

    DesktopKind Kind() const { return m_kind; }
    QString Display() const { return QStringLiteral(":%1").arg(m_number); }
    static QRgb Background() { return qRgb(0x3a, 0x6e, 0xa5); }

    // The whole screen as it is shown.
    QImage GrabScreen() const;
    // Saves GrabScreen() as <name>.png in the screenshot folder (and in
    // LUMORA_SHOTS_DIR when set); the image.
    QImage SaveScreen(const QString& name) const;
    // Saves a grab taken before as SaveScreen does.
    static void SaveGrab(const QImage& image, const QString& name);

    // The mapped top-level windows in X stacking order, bottom first.
    std::vector<StackedWindow> Stack() const;
    // The part of window id (its own coordinates) that takes the pointer: its
    // input shape within its bounding shape.
    QRegion PointerShape(quint32 id) const;
    // _NET_CLIENT_LIST_STACKING of the window manager, bottom first; empty
    // without one.
    std::vector<quint32> ClientListStacking() const;

    // The keyboard focus goes to no window, as when the user works in another
    // program: the test's application becomes inactive.
    void FocusNothing() const;

    // Stops the compositing manager (held) or lets it go on, as a manager
    // whose core is busy: the screen then shows what it composed last. A hold
    // returns once the process has stopped. False without one.
    bool HoldCompositor(bool held);

private:
    bool WaitForWindowManager(int timeoutMs) const;
    bool WaitForCompositor(int timeoutMs) const;
    quint32 Atom(const char* name) const;
    quint32 ClientOf(quint32 window) const;
    // Shape kind of window (its own coordinates), the rectangle rect when unshaped.
    QRegion Shape(quint32 window, quint8 kind, const QRect& rect) const;

    DesktopKind m_kind = DesktopKind::Bare;
    int m_number = -1;
    pid_t m_xvfb = -1;
    pid_t m_wm = -1;
    pid_t m_compositor = -1;
    bool m_compositorHeld = false;
    xcb_connection_t* m_conn = nullptr;
    quint32 m_root = 0;
};

// A test environment that starts the set-up LUMORA_TEST_DESKTOP names
// before a test program's first test (a failed start fails its tests) and
// stops it after its last; *desktop is the desktop meanwhile, null outside.
// For ::testing::AddGlobalTestEnvironment.
::testing::Environment* NewDesktopEnvironment(Desktop** desktop);

// The X window of window, a top-level widget (0 before it has one).
quint32 WindowId(const QWidget* window);
// Window ids of the test process's visible top-level widgets.
std::vector<quint32> OwnWindowIds();
// stack as text for a failure message, bottom first: each window's id in hex,
// with the class name of the test process's visible widget that owns it.
std::string StackOrder(const std::vector<StackedWindow>& stack);

// Whether window id lies above every other of ids in stack.
bool IsTopMostOf(const std::vector<StackedWindow>& stack, quint32 id, const std::vector<quint32>& ids);
// The part of part (screen coordinates; window id's painted part) that a
// window above id covers or that lies off the screen: empty when fully
// visible. The whole part when id is not in the stack.
QRegion CoveredPart(const std::vector<StackedWindow>& stack, quint32 id, const QRegion& part, const QRect& screen);

}  // namespace testsupport
