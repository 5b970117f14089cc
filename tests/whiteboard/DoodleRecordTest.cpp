// The doodle layer in the running program on the test display: switched on
// from the main window and the mini bar, drawn on with real pointer input
// (xdotool), recorded with the screen. With a compositing manager the layer
// is see-through: in frames decoded from the MP4 the red rectangle's outline
// stands where it was drawn with the desktop visible inside it. Without one
// the switch says so in a tip and the layer stays closed.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <memory>

#include "app/record/Mp4RecordMgr.h"
#include "app/widgets/LmTipDialog.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/whiteboard/DoodleToolWidget.h"
#include "app/whiteboard/DoodleWidget.h"
#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/DxfSegWidget.h"
#include "app/whiteboard/LinesChoosedWidget.h"
#include "app/whiteboard/PaintSizeColorWidget.h"
#include "app/whiteboard/Ui_DoodleToolBarWidget.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/shell/MiniRecordWidget.h"
#include "platform/compositor/Compositor.h"
#include "tests/support/CompositorProcess.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/VideoFrames.h"
#include "tests/support/Waits.h"
#include "tests/support/XInput.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace testsupport;

namespace {

const QColor kDesktop(40, 120, 200);
const QColor kRed(255, 0, 9);

bool Near(const QColor& c, const QColor& want, int tolerance) {
    return std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
           std::abs(c.blue() - want.blue()) <= tolerance;
}

// Whether a pixel within r of p is near the colour (thin lines are smeared
// by the 4:2:0 round trip).
bool ColourNear(const RgbFrame& pic, const QPoint& p, const QColor& want, int r = 4, int tolerance = 70) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (Near(pic.At(p.x() + dx, p.y() + dy), want, tolerance)) return true;
    return false;
}

QPoint Centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

void Click(const QPoint& p) {
    Xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
    Xdotool({"click", "1"});
}

// The last pointer position of a mouse move that reached a widget.
class MoveWatch : public QObject {
public:
    QPoint last{-1, -1};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) last = static_cast<QMouseEvent*>(event)->globalPos();
        return QObject::eventFilter(watched, event);
    }
};

// A left-button drag through the points, each move served before the next
// (the application would merge moves that queue up).
void Drag(const QList<QPoint>& points) {
    MoveWatch watch;
    qApp->installEventFilter(&watch);
    Xdotool({"mousemove", QString::number(points[0].x()), QString::number(points[0].y())});
    Xdotool({"mousedown", "1"});
    for (int i = 1; i < points.size(); ++i) {
        const QPoint a = points[i - 1];
        const QPoint b = points[i];
        for (int s = 1; s <= 6; ++s) {
            const QPoint p = a + (b - a) * s / 6;
            Xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
            WaitFor([&] { return watch.last == p; }, 3000);
        }
    }
    Xdotool({"mouseup", "1"});
    qApp->removeEventFilter(&watch);
}

class DoodleRecordTest : public RecordingWindowTest {
protected:
    static void SetUpTestSuite() {
        qRegisterMetaType<QGraphicsItem*>("QGraphicsItem*");
        RecordingWindowTest::SetUpTestSuite();
    }

    void SetUp() override {
        RecordingWindowTest::SetUp();
        if (HasFatalFailure()) return;
        wbtest::ResetSharedState();
        // A manager of an earlier test lets go of the display a moment after it ended.
        ASSERT_TRUE(WaitFor([] { return !plat::CompositorRunning(); }, 20000));
        // The lesson under the recording area: a plain coloured desktop.
        m_desktop.setWindowFlags(Qt::FramelessWindowHint);
        m_desktop.setStyleSheet(QStringLiteral("background-color: rgb(40, 120, 200);"));
        m_desktop.setGeometry(0, 0, 1920, 1080);
        m_desktop.show();
        ASSERT_TRUE(WaitShown(&m_desktop));
    }

    void OpenMainWindow() {
        OpenWindow(QRect(600, 200, 806, 606));
        ASSERT_TRUE(WaitShown(m_window.get()));
        Settle();
    }

    void StartCompositor() {
        ASSERT_TRUE(m_compositor.Start());
        ASSERT_TRUE(WaitFor([] { return plat::CompositorRunning(); }, 20000));
    }

    void TearDown() override {
        RecordingWindowTest::TearDown();
        m_compositor.Stop();
        m_desktop.hide();
        wbtest::ResetSharedState();
    }

    RECAreaWidget* Area() { return RECMainWindowTestAccess(m_window.get()).recArea(); }

    QWidget m_desktop;
    CompositorProcess m_compositor;
};

TEST_F(DoodleRecordTest, LayerWithItsToolBarOverTheFrame) {
    StartCompositor();
    OpenMainWindow();
    TestMainWindow& w = *m_window;
    DoodleWidget* doodle = Area()->doodle();
    ASSERT_EQ(doodle, GetDoodleWidget());
    ASSERT_FALSE(doodle->isVisible());

    w.SwitchDoodle();
    ASSERT_TRUE(WaitShown(doodle));
    EXPECT_TRUE(g_doodleOn);
    EXPECT_TRUE(doodle->IsActive());
    EXPECT_EQ(doodle->geometry(), Area()->frameGeometry());
    DoodleToolWidget* bar = doodle->toolBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(WaitShown(bar));
    EXPECT_EQ(bar->pos(), QPoint(600 - 63, 200 + (606 - bar->height()) / 2));
    Ui::DoodleToolBarWidget* ui = bar->form();

    // The pen popup opens right of the bar, 123 px above the swatch.
    const QPoint swatch = ui->OpenWidgetButton_2->mapToGlobal(QPoint(0, 0));
    Click(Centre(ui->OpenWidgetButton_2));
    ASSERT_TRUE(WaitFor([&] { return bar->SizeColorPopup() && bar->SizeColorPopup()->isVisible(); }, 10000));
    EXPECT_EQ(bar->SizeColorPopup()->geometry(), QRect(swatch.x() + 54, swatch.y() - 123, 170, 147));
    ASSERT_TRUE(WaitShown(bar->SizeColorPopup()));
    SaveRootScreen(QStringLiteral("doodle_layer_pen_popup"));
    auto* red = bar->SizeColorPopup()->findChild<QRadioButton*>(QStringLiteral("RedRadioButton"));
    ASSERT_NE(red, nullptr);
    Click(Centre(red));
    ASSERT_TRUE(WaitFor([&] { return g_penColor == kRed; }, 10000)) << g_penColor.name().toStdString();

    // Within 224 px of the frame's right end the popups open to the left.
    bar->move(1406 - 200, bar->y());
    Settle();
    const QPoint lines = ui->LinesPushButton_2->mapToGlobal(QPoint(0, 0));
    Click(Centre(ui->LinesPushButton_2));
    ASSERT_TRUE(WaitFor([&] { return bar->LinesPopup() && bar->LinesPopup()->isVisible(); }, 10000));
    EXPECT_EQ(bar->LinesPopup()->geometry(), QRect(lines.x() - 190, lines.y() - 20, 170, 54));
    EXPECT_FALSE(bar->SizeColorPopup()->isVisible());
    EXPECT_EQ(g_drawShape, kShapeLine);
    // The frame moved: the bar goes back beside it, the open chooser with it.
    Area()->MoveToolBars();
    EXPECT_EQ(bar->x(), 600 - 63);
    EXPECT_EQ(bar->LinesPopup()->x(), ui->LinesPushButton_2->mapToGlobal(QPoint(0, 0)).x() + 54);
    Click(Centre(ui->RectRadioButton_2));
    ASSERT_TRUE(WaitFor([&] { return !bar->LinesPopup()->isVisible(); }, 10000));
    Drag({QPoint(800, 350), QPoint(1000, 500)});
    ASSERT_TRUE(WaitFor([&] { return wbtest::ShapeCount(doodle->scene()) == 1; }, 10000));
    Xdotool({"mousemove", "1700", "950"});
    Settle();
    SaveRootScreen(QStringLiteral("doodle_layer_toolbar"));

    // Minimising hides it; showing the main window again restores it.
    Area()->HideLayers();
    EXPECT_FALSE(doodle->isVisible());
    EXPECT_FALSE(bar->isVisible());
    Area()->RestoreLayers();
    EXPECT_TRUE(doodle->isVisible());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(wbtest::ShapeCount(doodle->scene()), 1);

    // The frame closes the open figure library of the layer in use only.
    ui->DxfPushButton_2->click();
    ASSERT_NE(bar->FigureLibrary(), nullptr);
    ASSERT_TRUE(bar->FigureLibrary()->isVisible());
    g_doodleOn = false;
    Area()->ClosePopups();
    EXPECT_TRUE(bar->FigureLibrary()->isVisible());
    g_doodleOn = true;
    Area()->ClosePopups();
    EXPECT_FALSE(bar->FigureLibrary()->isVisible());
    Click(Centre(ui->RectRadioButton_2));
    ASSERT_TRUE(WaitFor([&] { return g_drawShape == kShapeRect; }, 10000));

    // The exit button: off, drawing dropped, the flag follows.
    Click(Centre(ui->ExitButton));
    ASSERT_TRUE(WaitFor([&] { return !doodle->isVisible(); }, 10000));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(doodle->IsActive());
    EXPECT_FALSE(g_doodleOn);
    EXPECT_EQ(wbtest::ShapeCount(doodle->scene()), 0);
    EXPECT_FALSE(bar->UndoAction()->isEnabled());
    // On again from the main window: empty, and the flag true once more.
    w.SwitchDoodle();
    ASSERT_TRUE(WaitShown(doodle));
    EXPECT_TRUE(g_doodleOn);
    w.SwitchDoodle();
    EXPECT_FALSE(doodle->isVisible());
    EXPECT_FALSE(g_doodleOn);
}

TEST_F(DoodleRecordTest, RectangleAndStrokeAreRecordedOverTheLiveDesktop) {
    StartCompositor();
    OpenMainWindow();
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    DoodleWidget* doodle = Area()->doodle();

    w.ui->startAndPauseButton->click();
    ASSERT_EQ(CMp4RecordMgr::Instance()->GetRecordState(), RECORD_STATE_STARTED);
    const QString path = w.GetCurrentRecordPath();
    MiniRecordWidget* mini = a.miniBar();
    ASSERT_NE(mini, nullptr);
    auto* graffiti = mini->findChild<QPushButton*>(QStringLiteral("GraffitiButton"));
    ASSERT_NE(graffiti, nullptr);
    ASSERT_TRUE(WaitFor([&] { return graffiti->isVisible() && graffiti->isEnabled(); }, 10000));
    Spin(1500);  // a stretch of the bare desktop first

    graffiti->click();
    ASSERT_TRUE(WaitShown(doodle));
    EXPECT_TRUE(g_doodleOn);
    DoodleToolWidget* bar = doodle->toolBar();
    ASSERT_TRUE(WaitShown(bar));
    Ui::DoodleToolBarWidget* ui = bar->form();
    Click(Centre(ui->OpenWidgetButton_2));
    ASSERT_TRUE(WaitFor([&] { return bar->SizeColorPopup() && bar->SizeColorPopup()->isVisible(); }, 10000));
    ASSERT_TRUE(WaitShown(bar->SizeColorPopup()));
    Click(Centre(bar->SizeColorPopup()->findChild<QRadioButton*>(QStringLiteral("RedRadioButton"))));
    ASSERT_TRUE(WaitFor([&] { return g_penColor == kRed; }, 10000));

    const QRect drawn(QPoint(800, 300), QPoint(1100, 520));
    Click(Centre(ui->RectRadioButton_2));
    ASSERT_TRUE(WaitFor([&] { return g_drawShape == kShapeRect && !bar->SizeColorPopup()->isVisible(); }, 10000));
    Drag({drawn.topLeft(), drawn.bottomRight()});
    ASSERT_TRUE(WaitFor([&] { return wbtest::ShapeCount(doodle->scene()) == 1; }, 10000));
    Click(Centre(ui->PaintRadioButton_2));
    ASSERT_TRUE(WaitFor([&] { return g_drawShape == kShapePen; }, 10000));
    const QList<QPoint> stroke{QPoint(700, 620), QPoint(850, 680), QPoint(1000, 640), QPoint(1200, 700)};
    Drag(stroke);
    ASSERT_TRUE(WaitFor([&] { return wbtest::ShapeCount(doodle->scene()) == 2; }, 10000));
    // The pen draws at the tip of its cursor picture.
    const QPoint tip = g_penCursorOffset.toPoint();

    Xdotool({"mousemove", "1800", "1000"});
    Settle();
    SaveRootScreen(QStringLiteral("doodle_layer_recording"));
    Spin(2500);  // recorded with the drawing on

    w.EndRecordFromMiniWidget();
    ASSERT_TRUE(OptimiseDone(w));
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    // The end of the recording switched the layer off.
    EXPECT_FALSE(doodle->isVisible());
    EXPECT_FALSE(g_doodleOn);
    EXPECT_FALSE(graffiti->isChecked());
    EXPECT_EQ(wbtest::ShapeCount(doodle->scene()), 0);

    const QRect capture = CaptureRectFromFrame(Area()->frameGeometry());
    const QRect r = drawn.translated(-capture.topLeft());
    const double duration = VideoDuration(path);
    ASSERT_GT(duration, 3.0);

    // Before the drawing: the desktop where the outline will be.
    const RgbFrame before = DecodeRgbFrame(path, 0.5);
    ASSERT_FALSE(before.rgb.isEmpty());
    ASSERT_EQ(QSize(before.width, before.height), capture.size());
    EXPECT_FALSE(ColourNear(before, QPoint(r.center().x(), r.top()), kRed));
    EXPECT_TRUE(Near(MeanColour(before, r.adjusted(15, 15, -15, -15)), kDesktop, 30));

    const RgbFrame after = DecodeRgbFrame(path, duration - 0.8);
    ASSERT_FALSE(after.rgb.isEmpty());
    // The red outline on all four edges, at its place.
    for (int i = 1; i <= 5; ++i) {
        const int x = r.left() + r.width() * i / 6;
        const int y = r.top() + r.height() * i / 6;
        EXPECT_TRUE(ColourNear(after, QPoint(x, r.top()), kRed)) << "top " << x;
        EXPECT_TRUE(ColourNear(after, QPoint(x, r.bottom()), kRed)) << "bottom " << x;
        EXPECT_TRUE(ColourNear(after, QPoint(r.left(), y), kRed)) << "left " << y;
        EXPECT_TRUE(ColourNear(after, QPoint(r.right(), y), kRed)) << "right " << y;
    }
    // Not smeared away from it: 20 px outside and inside it is no red.
    EXPECT_FALSE(ColourNear(after, QPoint(r.center().x(), r.top() - 20), kRed, 2));
    EXPECT_FALSE(ColourNear(after, QPoint(r.center().x(), r.top() + 20), kRed, 2));
    // The desktop through the layer, inside the rectangle.
    const QColor inside = MeanColour(after, r.adjusted(15, 15, -15, -15));
    EXPECT_TRUE(Near(inside, kDesktop, 30)) << inside.name().toStdString();
    // The stroke passes through its points, and is not in the frame before.
    EXPECT_FALSE(ColourNear(before, stroke[1] - tip - capture.topLeft(), kRed, 5));
    for (const QPoint& p : stroke.mid(1, 2)) {
        EXPECT_TRUE(ColourNear(after, p - tip - capture.topLeft(), kRed, 5)) << p.x() << "," << p.y();
    }
}

TEST_F(DoodleRecordTest, WithoutACompositingManagerTheSwitchTipsAndTheLayerStaysClosed) {
    OpenMainWindow();
    ASSERT_FALSE(plat::CompositorRunning());
    TestMainWindow& w = *m_window;
    DoodleWidget* doodle = Area()->doodle();
    QString tipText;
    bool tipShown = false;
    WhenModal([&](QWidget* modal) {
        tipShown = true;
        for (QLabel* label : modal->findChildren<QLabel*>()) tipText += label->text();
        WaitShown(modal);
        SaveRootScreen(QStringLiteral("doodle_no_compositor_tip"));
        modal->close();
    });
    w.SwitchDoodle();
    EXPECT_TRUE(tipShown);
    EXPECT_TRUE(tipText.contains(QString::fromUtf8("合成管理器"))) << tipText.toStdString();
    Settle();
    EXPECT_FALSE(doodle->isVisible());
    EXPECT_FALSE(doodle->IsActive());
    EXPECT_FALSE(g_doodleOn);
    EXPECT_EQ(doodle->toolBar(), nullptr);
}

}  // namespace
