// The figure library and the two pen popups as they appear on the test
// display with a compositing manager (started and stopped by pid), over a
// light backdrop in place of a desktop: screenshots of the whole screen for
// each subject with the recent figures filled, and of both popups.

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "app/core/DataFolder.h"
#include "app/core/UserInfo.h"
#include "app/whiteboard/DxfSegWidget.h"
#include "app/whiteboard/LinesChoosedWidget.h"
#include "app/whiteboard/PaintSizeColorWidget.h"
#include "app/whiteboard/SegCatalogue.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/MyTableWidgetItem.h"
#include "platform/compositor/Compositor.h"
#include "tests/support/CompositorProcess.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace wbtest;
using testsupport::WaitFor;

namespace {

QImage Screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

class FigureScreensTest : public WhiteboardTest {
protected:
    void SetUp() override {
        WhiteboardTest::SetUp();
        QFile::remove(GetDataDirRuleA() + QStringLiteral("/RecentSeg.ini"));
        qDeleteAll(g_recentSegList);
        g_recentSegList.clear();
        g_segSubject = kSegMath;
        CUserInfo::Instance().SetUserId("screens");
        // The manager of an earlier test lets go of the display a moment
        // after it has ended.
        ASSERT_TRUE(WaitFor([] { return !plat::CompositorRunning(); }, 20000))
            << "a compositing manager already runs on the test display";
        ASSERT_TRUE(m_compositor.Start());
        ASSERT_TRUE(WaitFor([] { return plat::CompositorRunning(); }, 20000));
        m_backdrop.setWindowFlags(Qt::FramelessWindowHint);
        m_backdrop.setStyleSheet(QStringLiteral("background-color: rgb(226, 232, 240);"));
        m_backdrop.setGeometry(0, 0, 900, 700);
        m_backdrop.show();
        ASSERT_TRUE(testsupport::WaitShown(&m_backdrop));
    }

    // The colour at a point of the screen, once it has settled on `want`.
    bool ScreenShows(const QPoint& p, const QColor& want, int tolerance = 40) {
        return WaitFor([&] { return NearColor(Screen().pixel(p), want, tolerance); }, 10000);
    }

    testsupport::CompositorProcess m_compositor;
    QWidget m_backdrop;
};

TEST_F(FigureScreensTest, LibraryForEachSubjectWithRecentFigures) {
    g_doodleOn = true;
    DxfSegWidget library(nullptr);
    library.ReloadSubject();
    library.FillSegTable(true);
    library.FillRecentTable();
    auto* table = library.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    auto* recent = library.findChild<QTableWidget*>(QStringLiteral("recentWidget"));
    library.move(120, 80);
    library.show();
    ASSERT_TRUE(testsupport::WaitShown(&library));

    // Six picks across the subjects fill the recent table.
    for (int id : {40000, 50006, 80015, 1, 70000, 30002}) {
        bool found = false;
        for (int s = kSegMath; s <= kSegGeography && !found; ++s) {
            g_segSubject = s;
            library.ReloadSubject();
            library.FillSegTable(false);
            for (int r = 0; r < table->rowCount() && !found; ++r)
                for (int c = 0; c < 4 && !found; ++c)
                    if (auto* cell = qobject_cast<MyTableWidgetItem*>(table->cellWidget(r, c)); cell && cell->symbolId() == id) {
                        cell->click();
                        found = true;
                    }
        }
        ASSERT_TRUE(found) << id;
    }
    int recentCells = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) recentCells += recent->cellWidget(r, c) ? 1 : 0;
    EXPECT_EQ(recentCells, 6);

    struct Shot {
        void (DxfSegWidget::*slot)();
        const char* name;
    };
    const QPoint panel = library.pos() + QPoint(150, 10);  // inside the panel, right of the label
    const QPoint corner = library.pos() + QPoint(1, 1);    // outside the rounded corner
    for (const Shot& shot : {Shot{&DxfSegWidget::on_Math, "figure_library_math"},
                             Shot{&DxfSegWidget::on_Physics, "figure_library_physics"},
                             Shot{&DxfSegWidget::on_Chemistry, "figure_library_chemistry"},
                             Shot{&DxfSegWidget::on_Geography, "figure_library_geography"}}) {
        (library.*shot.slot)();
        testsupport::Settle();
        EXPECT_TRUE(ScreenShows(panel, QColor(70, 70, 70), 8)) << shot.name;
        EXPECT_TRUE(ScreenShows(corner, QColor(226, 232, 240), 12)) << "the corner shows the backdrop: " << shot.name;
        // A preview of the first row is drawn in light strokes.
        const QImage image = Screen();
        const QRect firstCell(library.pos() + table->geometry().topLeft() + QPoint(5, 5), QSize(30, 30));
        EXPECT_GT(CountColor(image, QColor(242, 242, 242), 60, firstCell), 4) << shot.name;
        EXPECT_TRUE(testsupport::SaveRootScreen(QString::fromLatin1(shot.name)));
        testsupport::SaveScreen(&library, QString::fromLatin1(shot.name) + QStringLiteral("_window"));
    }
}

TEST_F(FigureScreensTest, PenPopups) {
    PaintSizeColorWidget sizes(nullptr);
    sizes.move(120, 120);
    sizes.show();
    LinesChoosedWidget lines(nullptr);
    lines.move(420, 120);
    lines.show();
    ASSERT_TRUE(testsupport::WaitShown(&sizes));
    ASSERT_TRUE(testsupport::WaitShown(&lines));
    lines.findChild<QRadioButton*>(QStringLiteral("ArrowRadioButton"))->click();
    sizes.findChild<QPushButton*>(QStringLiteral("EightPxButton"))->click();
    sizes.findChild<QRadioButton*>(QStringLiteral("RedRadioButton"))->click();
    testsupport::Settle();
    // The red swatch beside its mark, orange, the panel, the backdrop at the
    // corner.
    EXPECT_TRUE(ScreenShows(sizes.pos() + QPoint(15 + 5, 69 + 20), QColor(255, 0, 9)));
    EXPECT_TRUE(ScreenShows(sizes.pos() + QPoint(54 + 12, 69 + 12), QColor(255, 125, 0)));
    EXPECT_TRUE(ScreenShows(sizes.pos() + QPoint(8, 60), QColor(70, 70, 70), 8));
    EXPECT_TRUE(ScreenShows(sizes.pos() + QPoint(1, 1), QColor(226, 232, 240), 12));
    EXPECT_TRUE(ScreenShows(lines.pos() + QPoint(94 + 4, 15 + 4), QColor(10, 158, 242), 40))
        << "the checked arrow shows its selected picture";
    EXPECT_TRUE(testsupport::SaveRootScreen(QStringLiteral("pen_popups")));
    testsupport::SaveScreen(&sizes, QStringLiteral("pen_size_colour_popup"));
    testsupport::SaveScreen(&lines, QStringLiteral("line_style_popup"));
}

}  // namespace
