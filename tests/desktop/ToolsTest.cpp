// The teacher's tools on a desktop as teachers have it, judged from the whole
// screen and the X stacking order: on a display of the test's own, bare,
// with openbox, or with openbox and xcompmgr (LUMORA_TEST_DESKTOP; CTest
// runs all three). The drawing layers' tool bars, page bar and figure
// library stay above their layer whatever the user clicks, and take the
// clicks meant for them. Screenshots of the whole screen are saved for each
// case.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/camera/CameraListWidget.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/settings/SetDialog.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/whiteboard/DoodleToolWidget.h"
#include "app/whiteboard/DrawLayers.h"
#include "app/whiteboard/DxfSegWidget.h"
#include "app/whiteboard/PaintPageWidget.h"
#include "app/whiteboard/PaintToolBarWidget.h"
#include "app/whiteboard/Ui_DoodleToolBarWidget.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/WindowStacking.h"
#include "platform/compositor/Compositor.h"
#include "tests/support/Desktop.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"
#include "tests/support/XInput.h"
#include "tests/support/XPing.h"

using namespace testsupport;

namespace {

Desktop* g_desktop = nullptr;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(NewDesktopEnvironment(&g_desktop));

const QRect kScreen(0, 0, 1920, 1080);

QString ShotName(const char* what) {
    return QStringLiteral("tools_%1_%2").arg(QLatin1String(DesktopName(g_desktop->Kind())), QLatin1String(what));
}

QPoint Centre(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

void Click(const QPoint& p) {
    Xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
}

// A stroke of the left button across the screen, in steps.
void Stroke(const QPoint& from, const QPoint& to) {
    Xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
    Settle();
    for (int i = 1; i <= 8; ++i) {
        const QPoint p = from + (to - from) * i / 8;
        Xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        Settle();
    }
    Xdotool({"mouseup", "1"});
    Settle();
}

// The program's visible windows but its dialogs, menus and tips (which lie
// above everything by design) and the other tool windows of layer (its bars
// and their popups, which lie side by side); the layer itself among them.
std::vector<quint32> OrdinaryWindowIds(const QWidget* layer, const QWidget* window) {
    const auto ofLayer = [layer](const QWidget* w) {
        while (w && w != layer) w = w->parentWidget();
        return w == layer;
    };
    std::vector<quint32> ids;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowHandle() && !IsDialogMenuOrTip(w) && (w == window || w == layer || !ofLayer(w))) {
            ids.push_back(WindowId(w));
        }
    }
    return ids;
}

class ToolsTest : public RecordingWindowTest {
protected:
    RECMainWindowTestAccess Access() { return RECMainWindowTestAccess(m_window.get()); }

    // The frame over the whole screen, as a fresh start has it, with its
    // whiteboard opened; null when the board did not come up.
    WhiteBlackBoardWidget* OpenBoard() {
        OpenWindow(kScreen);
        if (!WaitShown(m_window.get())) return nullptr;
        RECAreaWidget* area = Access().recArea();
        m_window->SwitchWhiteBoard();
        WhiteBlackBoardWidget* board = area->whiteBoard();
        const bool open = WaitFor([&] { return board->isVisible() && board->height() == area->height(); }, 5000);
        return open ? board : nullptr;
    }

    // Waits until window, a tool window of layer, lies above every other
    // ordinary window of the program and nothing covers it; a screenshot of
    // the whole screen either way.
    void ExpectOnTop(const QWidget* layer, QWidget* window, const char* name) {
        ASSERT_TRUE(WaitShown(window)) << name;
        const quint32 id = WindowId(window);
        std::vector<StackedWindow> stack;
        const bool settled = WaitFor(
            [&] {
                stack = g_desktop->Stack();
                return IsTopMostOf(stack, id, OrdinaryWindowIds(layer, window)) &&
                       CoveredPart(stack, id, QRegion(window->frameGeometry()), kScreen).isEmpty();
            },
            5000, 50);
        g_desktop->SaveScreen(ShotName(name));
        EXPECT_TRUE(IsTopMostOf(stack, id, OrdinaryWindowIds(layer, window)))
            << name << " 0x" << std::hex << id << " is below another window of ours: " << StackOrder(stack);
        const QRect covered = CoveredPart(stack, id, QRegion(window->frameGeometry()), kScreen).boundingRect();
        const bool stacked =
            std::any_of(stack.begin(), stack.end(), [id](const StackedWindow& s) { return s.id == id; });
        EXPECT_TRUE(settled) << name << " did not come on top uncovered; " << covered.width() << "x" << covered.height()
                             << " of it covered" << (stacked ? "" : ", not mapped") << ": " << StackOrder(stack);
    }

    // Strokes with the pen across the layer, the figure library opened from
    // tool bar and a press on the layer; then the tool bar (and the page
    // bar and the figure library) are on top and take their clicks.
    void UseLayer(QWidget* layer, DrawToolBar* bar, QAbstractButton* pen, QAbstractButton* figure, const char* name) {
        ASSERT_TRUE(WaitShown(layer));
        ASSERT_TRUE(WaitShown(bar));
        Click(Centre(pen));
        ASSERT_TRUE(WaitFor([&] { return pen->isChecked(); }, 5000)) << name << ": the pen button takes the click";
        const QRect g = layer->frameGeometry();
        Stroke(g.center() - QPoint(300, 100), g.center() + QPoint(100, 0));
        Stroke(g.center() + QPoint(-200, 150), g.center() + QPoint(200, 200));
        ASSERT_TRUE(WaitFor([&] { return bar->UndoAction()->isEnabled(); }, 5000)) << name << ": the strokes are drawn";
        ExpectOnTop(layer, bar, (std::string(name) + "_bar_after_strokes").c_str());
        Click(Centre(figure));
        ASSERT_TRUE(WaitFor([&] { return bar->FigureLibrary() && bar->FigureLibrary()->isVisible(); }, 5000))
            << name << ": the figure button takes the click";
        // The figure tool is current: a press on the layer leaves the library open.
        Click(g.center() + QPoint(300, -200));
        Settle();
        ExpectOnTop(layer, bar->FigureLibrary(), (std::string(name) + "_figure_library").c_str());
        ExpectOnTop(layer, bar, (std::string(name) + "_bar_after_figure").c_str());
    }
};

TEST_F(ToolsTest, DrawingToolBarsStayAboveTheirLayer) {
    WhiteBlackBoardWidget* board = OpenBoard();
    ASSERT_NE(board, nullptr);
    TestMainWindow& w = *m_window;
    RECAreaWidget* area = Access().recArea();
    PaintToolBarWidget* boardBar = board->ToolBar();
    ASSERT_NE(boardBar, nullptr);
    UseLayer(board, boardBar, boardBar->findChild<QRadioButton*>(QStringLiteral("PaintRadioButton")),
             boardBar->findChild<QPushButton*>(QStringLiteral("DxfPushButton")), "board");
    ExpectOnTop(board, board->PageBar(), "board_page_bar");
    w.SwitchWhiteBoard();
    ASSERT_TRUE(WaitFor([&] { return !board->isVisible() && !boardBar->isVisible(); }, 5000));

    if (!plat::CompositorRunning()) return;  // the doodle layer is refused then
    w.SwitchDoodle();
    DoodleWidget* doodle = area->doodle();
    ASSERT_TRUE(WaitShown(doodle));
    DoodleToolWidget* doodleBar = doodle->toolBar();
    ASSERT_NE(doodleBar, nullptr);
    Ui::DoodleToolBarWidget* ui = doodleBar->form();
    UseLayer(doodle, doodleBar, ui->PaintRadioButton_2, ui->DxfPushButton_2, "doodle");
    // Its exit button ends the layer.
    Click(Centre(ui->ExitButton));
    ASSERT_TRUE(WaitFor([&] { return !doodle->isVisible(); }, 5000)) << "the exit button closes the doodle layer";
    EXPECT_FALSE(doodleBar->isVisible());
}

// The window manager's close (Alt+F4) does not take a drawing layer apart:
// the board and its bars stay until the program's switch closes them; on
// the doodle layer's bar it does nothing, on the layer it is the exit
// button, which also turns the mini bar's pen off.
TEST_F(ToolsTest, DesktopCloseLeavesTheDrawingLayersWhole) {
    WhiteBlackBoardWidget* board = OpenBoard();
    ASSERT_NE(board, nullptr);
    TestMainWindow& w = *m_window;
    RECAreaWidget* area = Access().recArea();
    const std::vector<QWidget*> boardWindows = {board->ToolBar(), board->PageBar(), board};
    for (QWidget* window : boardWindows) {
        ASSERT_TRUE(WaitShown(window));
        ASSERT_TRUE(RequestClose(WindowId(window)));
    }
    Settle();
    g_desktop->SaveScreen(ShotName("board_after_close_requests"));
    for (QWidget* window : boardWindows) {
        EXPECT_TRUE(window->isVisible()) << window->metaObject()->className() << " closed by the desktop";
    }
    w.SwitchWhiteBoard();
    ASSERT_TRUE(WaitFor([&] { return !board->isVisible() && !board->ToolBar()->isVisible(); }, 5000));

    if (!plat::CompositorRunning()) return;  // the doodle layer is refused then
    MiniRecordWidget* mini = Access().miniBar();
    auto* pen = mini->findChild<QPushButton*>(QStringLiteral("GraffitiButton"));
    ASSERT_NE(pen, nullptr);
    // As the pen's click opens it.
    mini->setGraffitiChecked(true);
    w.SwitchDoodle();
    DoodleWidget* doodle = area->doodle();
    ASSERT_TRUE(WaitShown(doodle));
    DoodleToolWidget* doodleBar = doodle->toolBar();
    ASSERT_TRUE(WaitShown(doodleBar));
    ASSERT_TRUE(RequestClose(WindowId(doodleBar)));
    Settle();
    EXPECT_TRUE(doodleBar->isVisible()) << "the doodle layer's bar closed by the desktop";
    EXPECT_TRUE(doodle->isVisible());
    ASSERT_TRUE(RequestClose(WindowId(doodle)));
    ASSERT_TRUE(WaitFor([&] { return !doodle->isVisible(); }, 5000)) << "the close request ends the doodle layer";
    g_desktop->SaveScreen(ShotName("doodle_after_close_request"));
    EXPECT_FALSE(doodleBar->isVisible());
    EXPECT_FALSE(pen->isChecked()) << "the pen keeps its on look";
    EXPECT_FALSE(g_doodleOn);
}

// The add-camera dialog opens over the camera panel it was opened from, on
// the screen (where the X server has it, not only where Qt put it).
TEST_F(ToolsTest, AddCameraDialogOpensOverTheCameraPanel) {
    OpenWindow(kScreen);
    TestMainWindow& w = *m_window;
    ASSERT_TRUE(WaitShown(&w));
    Click(Centre(w.findChild<QPushButton*>(QStringLiteral("cameraButton"))));
    CameraListWidget* panel = Access().cameraList();
    ASSERT_TRUE(WaitShown(panel));
    auto* networkTab = panel->findChild<QPushButton*>(QStringLiteral("IPButton"));
    auto* add = panel->findChild<QPushButton*>(QStringLiteral("IPErrButton"));
    ASSERT_TRUE(networkTab && add);
    Click(Centre(networkTab));
    ASSERT_TRUE(WaitFor([&] { return add->isVisible(); }, 5000)) << "the network tab takes the click";
    bool checked = false;
    WhenModal([&](QWidget* dialog) {
        checked = true;
        ASSERT_TRUE(WaitShown(dialog));
        const quint32 id = WindowId(dialog);
        QRect placed;
        const QPoint expected = panel->frameGeometry().center();
        WaitFor(
            [&] {
                for (const StackedWindow& s : g_desktop->Stack()) {
                    if (s.id == id) placed = s.rect;
                }
                return (placed.center() - expected).manhattanLength() <= 2;
            },
            5000, 50);
        g_desktop->SaveScreen(ShotName("add_camera_dialog"));
        EXPECT_LE((placed.center() - expected).manhattanLength(), 2)
            << "dialog at " << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height()
            << ", the panel's centre " << expected.x() << "," << expected.y();
        dialog->close();
    });
    Click(Centre(add));
    ASSERT_TRUE(WaitFor([&] { return checked && !QApplication::activeModalWidget(); }, 20000));
}

// The mini bar's hide button leaves the bar in reach: on a desktop that gives
// minimised windows back (a task bar here) it is minimised, elsewhere it
// folds to its tab at the screen edge, which the pointer opens again.
TEST_F(ToolsTest, MiniBarHideLeavesTheBarInReach) {
    MiniRecordWidget* bar = RecordWholeScreenToMiniBarTab();
    ASSERT_NE(bar, nullptr);
    TestMainWindow& w = *m_window;
    auto* hide = bar->findChild<QPushButton*>(QStringLiteral("setMinButton"));
    ASSERT_NE(hide, nullptr);
    // A task bar: a dock window along the screen's top.
    QWidget taskBar;
    taskBar.setAttribute(Qt::WA_X11NetWmWindowTypeDock);
    taskBar.setWindowFlags(Qt::FramelessWindowHint);
    taskBar.setGeometry(0, 0, 1920, 30);

    struct Case {
        const char* name;
        bool taskBar;
    };
    const std::vector<Case> cases = {{"no_task_bar", false}, {"task_bar", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.taskBar) {
            // Without a window manager nothing gives a minimised window back.
            if (g_desktop->Kind() == DesktopKind::Bare) continue;
            taskBar.show();
            ASSERT_TRUE(WaitShown(&taskBar));
        }
        ASSERT_TRUE(WaitFor([&] { return bar->isVisible() && bar->isCollapsed(); }, 10000));
        ASSERT_TRUE(WaitShown(bar));
        const QPoint tab = bar->frameGeometry().intersected(kScreen).center();
        Xdotool({"mousemove", QString::number(tab.x()), QString::number(tab.y())});
        ASSERT_TRUE(WaitFor([&] { return !bar->isCollapsed(); }, 5000)) << "the tab opens under the pointer";
        ASSERT_TRUE(WaitShown(bar));
        Click(Centre(hide));
        if (c.taskBar) {
            ASSERT_TRUE(WaitFor([&] { return bar->isMinimized(); }, 5000));
            std::vector<StackedWindow> stack;
            ASSERT_TRUE(WaitFor(
                [&] {
                    stack = g_desktop->Stack();
                    return std::none_of(stack.begin(), stack.end(),
                                        [&](const StackedWindow& s) { return s.id == WindowId(bar); });
                },
                5000))
                << "minimised, the bar is off the screen";
            g_desktop->SaveScreen(ShotName("minibar_hidden_to_task_bar"));
            bar->showNormal();
            taskBar.hide();
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return bar->isCollapsed(); }, 5000)) << "the bar folds to its tab";
        ASSERT_TRUE(WaitShown(bar));
        EXPECT_FALSE(bar->isMinimized());
        // Mapped with its tab on the screen, the tab's middle (where the
        // pointer goes) under no other window.
        std::vector<StackedWindow> stack;
        const QRect shown = bar->frameGeometry().intersected(kScreen);
        const bool onScreen = WaitFor(
            [&] {
                stack = g_desktop->Stack();
                return CoveredPart(stack, WindowId(bar), QRegion(QRect(shown.center(), QSize(1, 1))), kScreen)
                    .isEmpty();
            },
            5000);
        g_desktop->SaveScreen(ShotName("minibar_hidden_to_tab"));
        EXPECT_TRUE(onScreen) << "the tab " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                              << shown.height() << " is on the screen and uncovered: " << StackOrder(stack);
        EXPECT_GE(shown.width(), 20);
        const QPoint again = shown.center();
        Xdotool({"mousemove", QString::number(again.x()), QString::number(again.y())});
        EXPECT_TRUE(WaitFor([&] { return !bar->isCollapsed(); }, 5000)) << "the pointer opens the tab again";
        Xdotool({"mousemove", "700", "300"});
    }
    w.EndRecordFromMiniWidget();
    EXPECT_TRUE(OptimiseDone(w));
}

// The pixels of rect in image more than 96 levels from the colour most of
// them have: the strokes of text (or of anything) drawn on a plain ground.
int StrongPixels(const QImage& image, const QRect& rect) {
    const QRect r = rect.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) & 0xffffff];
    }
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    int strong = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            strong += std::max({std::abs(qRed(p) - qRed(ground)), std::abs(qGreen(p) - qGreen(ground)),
                                std::abs(qBlue(p) - qBlue(ground))}) > 96;
        }
    }
    return strong;
}

// Runs fn on the next file dialog to run modally, once it is shown (other
// modal windows before it are passed over).
void WhenPickerRuns(const std::function<void(QFileDialog*)>& fn) {
    WhenModal([fn](QWidget* modal) {
        if (auto* picker = qobject_cast<QFileDialog*>(modal)) {
            fn(picker);
        } else {
            WhenPickerRuns(fn);
        }
    });
}

// The image watermark's file picker opens in the user's pictures folder (as
// xdg-user-dirs names it) and shows the file names readably, in the
// toolkit's own look rather than the dark look of the dialog it is opened
// from; cancelled, it leaves the dialog's button as it was.
TEST_F(ToolsTest, ImageMarkPickerStartsInThePicturesFolderAndIsReadable) {
    const QString pictures = FreshTestDir(QStringLiteral("pictures"));
    const QString name = QStringLiteral("lesson_logo_picture.png");
    QImage logo(64, 64, QImage::Format_RGB32);
    logo.fill(qRgb(200, 40, 40));
    ASSERT_TRUE(logo.save(QDir(pictures).filePath(name)));
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    ASSERT_TRUE(QDir().mkpath(config));
    QFile dirs(QDir(config).filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    dirs.write("XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
    dirs.close();

    OpenWindow(kScreen);
    TestMainWindow& w = *m_window;
    ASSERT_TRUE(WaitShown(&w));
    // The add dialog opens over the settings, which lie in the screen's middle.
    QWidget* settings = Access().setDialog();
    settings->move(kScreen.center() - settings->rect().center());
    bool checked = false;
    WhenModal([&](QWidget* add) {
        ASSERT_TRUE(WaitShown(add));
        auto* button = add->findChild<QPushButton*>(QStringLiteral("addMarkButton"));
        ASSERT_NE(button, nullptr);
        const QString before = button->text();
        bool looked = false;
        WhenPickerRuns([&](QFileDialog* picker) {
            looked = true;
            // Cancelled however the checks end.
            struct Cancel {
                QFileDialog* picker;
                ~Cancel() { picker->reject(); }
            } cancel{picker};
            ASSERT_TRUE(WaitShown(picker));
            EXPECT_EQ(QDir(picker->directory()).canonicalPath().toStdString(),
                      QDir(pictures).canonicalPath().toStdString());
            picker->setDirectory(pictures);
            EXPECT_TRUE(add->frameGeometry().contains(picker->frameGeometry().center())) << "the picker lies over the dialog";
            auto* view = picker->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(view, nullptr);
            QModelIndex file;
            ASSERT_TRUE(WaitFor(
                [&] {
                    const QAbstractItemModel* model = view->model();
                    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                        const QModelIndex index = model->index(row, 0, view->rootIndex());
                        if (index.data().toString() == name) file = index;
                    }
                    return file.isValid();
                },
                10000))
                << "the picture is listed";
            Settle();
            // The name's cell without its icon.
            const int icon = view->iconSize().isValid() ? view->iconSize().width()
                                                         : view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
            const QRect cell = view->visualRect(file).adjusted(icon + 12, 0, 0, 0);
            const QRect onScreen(view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
            const QImage grab = g_desktop->SaveScreen(ShotName("image_mark_picker"));
            EXPECT_GE(StrongPixels(grab, onScreen), 30) << "the file name is not readable in the grab";
        });
        Click(Centre(button));
        EXPECT_TRUE(WaitFor([&] { return looked && QApplication::activeModalWidget() == add; }, 20000));
        EXPECT_EQ(button->text(), before) << "a cancelled pick changes the button";
        checked = true;
        add->close();
    });
    w.ShowImageMarkAddDialog();
    EXPECT_TRUE(checked);
}

}  // namespace
