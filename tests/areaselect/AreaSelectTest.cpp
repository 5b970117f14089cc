// The area selector on the test display: a frozen picture of the screen, drags
// and clicks made with xdotool (real pointer events), windows of another
// client to snap to, Esc from the keyboard.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QWindow>

#include <cstdlib>
#include <functional>

#include "app/shell/SelectWidget.h"
#include "tests/support/TestX.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

using testsupport::TestX;

constexpr uint32_t kRed = 0xc03020;
constexpr uint32_t kGreen = 0x20a040;
constexpr uint32_t kBlue = 0x2040c0;

void Xdotool(const QStringList& args) { ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString(); }

bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
    return testsupport::WaitFor(done, timeoutMs);
}
void ProcessFor(int ms) {
    ProcessUntil([] { return false; }, ms);
}

// The root colour after the selector's black veil of alpha 128.
uint32_t Darkened(uint32_t rgb) {
    auto channel = [](uint32_t c) { return (c * 127 + 127) / 255; };
    return channel(rgb >> 16 & 0xff) << 16 | channel(rgb >> 8 & 0xff) << 8 | channel(rgb & 0xff);
}
bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)) > 2) return false;
    }
    return true;
}
uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

class AreaSelect : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::TestApp(); }
    void SetUp() override {
        ASSERT_EQ(QApplication::platformName(), QString("xcb")) << "needs the test display";
        ASSERT_TRUE(m_x.Ok());
        m_selector.SetResultHandlers(
            [this](int left, int top, int width, int height) {
                m_result = QRect(left, top, width, height);
                ++m_selected;
            },
            [this] { ++m_canceled; });
        m_selector.setGeometry(QGuiApplication::primaryScreen()->geometry());
    }
    void TearDown() override {
        m_selector.hide();
        m_x.DestroyAll();
        ProcessFor(50);
    }

    // As the main window starts a selection: freeze, show, wait until shown.
    void Start(int cursorX, int cursorY) {
        Xdotool({"mousemove", QString::number(cursorX), QString::number(cursorY)});
        m_selector.initShowMap();
        m_selector.ShowAndFocus();
        ASSERT_TRUE(ProcessUntil([this] { return m_selector.isVisible() && m_selector.windowHandle()->isExposed(); }));
        ProcessFor(100);
    }
    bool WaitOutcome() { return ProcessUntil([this] { return m_selected + m_canceled > 0; }); }

    TestX m_x;
    SelectWidget m_selector;
    QRect m_result;
    int m_selected = 0;
    int m_canceled = 0;
};

TEST_F(AreaSelect, FrozenPictureIsTheScreenAtStart) {
    const xcb_window_t red = m_x.Window(200, 150, 400, 300, kRed);
    m_x.Window(700, 500, 300, 200, kGreen);
    const int w = m_x.RootWidth(), h = m_x.RootHeight();
    Xdotool({"mousemove", "400", "300"});
    const std::vector<uint32_t> atStart = m_x.Pixels(0, 0, w, h);
    m_selector.initShowMap();

    // The screen changes after the start; the picture must not.
    m_x.SetColour(red, kBlue);
    const QImage shot = m_selector.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(w, h));

    // Inside the window under the cursor: the screen as it was. Elsewhere: the
    // same, darkened. Outline and handles (4 pixels about the window's edges),
    // the magnifier beside the cursor and the veil's own outline are left out.
    const QRect selection(200, 150, 400, 300);
    const QRect magnifier(400 + 17, 300 + 24, 101, 101);
    int compared = 0, wrong = 0;
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const QPoint p(x, y);
            if (magnifier.contains(p)) continue;
            if (selection.adjusted(-5, -5, 5, 5).contains(p) && !selection.adjusted(5, 5, -5, -5).contains(p)) continue;
            const uint32_t before = atStart[size_t(y) * size_t(w) + size_t(x)];
            const uint32_t want = selection.contains(p) ? before : Darkened(before);
            ++compared;
            if (!Near(Rgb(shot, x, y), want) && wrong++ < 5) {
                ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << Rgb(shot, x, y) << " want " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << compared;
    EXPECT_EQ(Rgb(shot, 400, 300), kRed);
    EXPECT_TRUE(Near(Rgb(shot, 850, 600), Darkened(kGreen)));

    // A new start takes a new picture.
    m_selector.initShowMap();
    EXPECT_EQ(Rgb(m_selector.grab().toImage(), 400, 300), kBlue);
}

struct DragCase {
    const char* name;
    QPoint from;
    QPoint to;
    QRect want;
};
class AreaSelectDrag : public AreaSelect, public ::testing::WithParamInterface<DragCase> {};

TEST_P(AreaSelectDrag, GivesTheDraggedRectangle) {
    const DragCase& c = GetParam();
    m_x.Window(250, 150, 300, 200, kRed);  // a drag ignores the windows below it
    const QPoint inside(c.want.right() - 10, c.want.top() + 10);
    const QPoint outside(c.want.left() - 20, c.want.top() - 20);
    const uint32_t insideBefore = m_x.Pixel(inside.x(), inside.y());
    const uint32_t outsideBefore = m_x.Pixel(outside.x(), outside.y());
    Start(c.from.x(), c.from.y());
    Xdotool({"mousedown", "1"});
    Xdotool({"mousemove", QString::number((c.from.x() + c.to.x()) / 2), QString::number(c.from.y())});
    Xdotool({"mousemove", QString::number(c.to.x()), QString::number(c.to.y())});
    ProcessFor(150);
    EXPECT_EQ(m_selected, 0);
    const QImage shot = m_selector.grab().toImage();
    shot.save(testsupport::TestTmpDir() + "/selection-" + c.name + ".png");
    // The outline is orange, the dragged area bright, outside it dark.
    EXPECT_EQ(Rgb(shot, c.want.left() + c.want.width() / 3, c.want.top()), 0xff7400u);
    EXPECT_EQ(Rgb(shot, inside.x(), inside.y()), insideBefore);
    EXPECT_TRUE(Near(Rgb(shot, outside.x(), outside.y()), Darkened(outsideBefore)));

    Xdotool({"mouseup", "1"});
    ASSERT_TRUE(WaitOutcome());
    EXPECT_EQ(m_selected, 1);
    EXPECT_EQ(m_canceled, 0);
    EXPECT_EQ(m_result, c.want);
    EXPECT_FALSE(m_selector.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Directions, AreaSelectDrag,
                         ::testing::Values(DragCase{"UpLeft", {300, 200}, {100, 100}, {100, 100, 200, 100}},
                                           DragCase{"DownRight", {100, 100}, {300, 200}, {100, 100, 200, 100}},
                                           DragCase{"Small", {400, 300}, {460, 340}, {400, 300, 60, 40}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ClickCase {
    const char* name;
    QPoint at;
    QRect want;
};
class AreaSelectClick : public AreaSelect, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(AreaSelectClick, GivesTheWindowUnderTheCursor) {
    m_x.Window(500, 300, 300, 200, kRed);
    m_x.Window(700, 400, 300, 200, kGreen);     // above the red one, overlapping it
    m_x.Window(1800, 900, 400, 300, kBlue);     // runs off the screen's right and bottom
    Start(5, 5);
    const ClickCase& c = GetParam();
    Xdotool({"mousemove", QString::number(c.at.x()), QString::number(c.at.y())});
    ProcessFor(100);
    Xdotool({"click", "1"});
    ASSERT_TRUE(WaitOutcome());
    EXPECT_EQ(m_selected, 1);
    EXPECT_EQ(m_result, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, AreaSelectClick,
    ::testing::Values(ClickCase{"Window", {550, 350}, {500, 300, 300, 200}},
                      ClickCase{"TopmostOfTwo", {750, 450}, {700, 400, 300, 200}},
                      // Clipped to the screen's last column and row.
                      ClickCase{"ClippedAtEdge", {1850, 950}, {1800, 900, 119, 179}},
                      // The bare desktop: the screen, one pixel short each way.
                      ClickCase{"Desktop", {100, 900}, {0, 0, 1919, 1079}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AreaSelect, HoverHighlightsTheWindowUnderTheCursor) {
    m_x.Window(500, 300, 300, 200, kRed);
    Start(5, 5);
    Xdotool({"mousemove", "600", "400"});
    ProcessFor(150);
    const QImage shot = m_selector.grab().toImage();
    shot.save(testsupport::TestTmpDir() + "/hover-window.png");
    EXPECT_EQ(Rgb(shot, 520, 480), kRed);
    EXPECT_EQ(Rgb(shot, 500, 350), 0xff7400u);
    EXPECT_TRUE(Near(Rgb(shot, 450, 350), Darkened(0x3a6ea5)));
}

TEST_F(AreaSelect, EscCancels) {
    Start(400, 300);
    Xdotool({"mousemove", "450", "350"});
    Xdotool({"key", "a"});  // other keys do nothing
    ProcessFor(100);
    EXPECT_EQ(m_canceled, 0);
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(WaitOutcome());
    EXPECT_EQ(m_canceled, 1);
    EXPECT_EQ(m_selected, 0);
    EXPECT_FALSE(m_selector.isVisible());
}

TEST_F(AreaSelect, RightButtonDoesNotSelect) {
    Start(400, 300);
    Xdotool({"click", "3"});
    ProcessFor(200);
    EXPECT_EQ(m_selected, 0);
    EXPECT_TRUE(m_selector.isVisible());
}

// The magnifier sits right of and below the cursor, and flips near the edges.
struct MagnifierCase {
    const char* name;
    QPoint cursor;
    QPoint corner;  // the magnifier's top-left corner
};
class AreaSelectMagnifier : public AreaSelect, public ::testing::WithParamInterface<MagnifierCase> {};

TEST_P(AreaSelectMagnifier, SitsBesideTheCursor) {
    const MagnifierCase& c = GetParam();
    m_x.Window(c.cursor.x() - 4, c.cursor.y() - 4, 8, 8, kRed);  // the magnified spot
    Xdotool({"mousemove", QString::number(c.cursor.x()), QString::number(c.cursor.y())});
    m_selector.initShowMap();
    const QImage shot = m_selector.grab().toImage();
    // White frame; the magnified red spot fills its middle (8 of 16 pixels, x 6.25).
    EXPECT_EQ(Rgb(shot, c.corner.x(), c.corner.y() + 10), 0xffffffu);
    EXPECT_EQ(Rgb(shot, c.corner.x() + 40, c.corner.y() + 40), kRed);
    EXPECT_EQ(Rgb(shot, c.corner.x() + 51, c.corner.y() + 30), 0x000000u);  // the black cross line
    EXPECT_NE(Rgb(shot, c.corner.x() + 10, c.corner.y() + 10), kRed);
}

INSTANTIATE_TEST_SUITE_P(Edges, AreaSelectMagnifier,
                         ::testing::Values(MagnifierCase{"Middle", {400, 300}, {417, 324}},
                                           MagnifierCase{"RightEdge", {1850, 300}, {1746, 324}},
                                           MagnifierCase{"BottomEdge", {400, 1000}, {417, 896}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
