// The figure library: the catalogue's tables and path rules, the grid and
// recent tables, picks and their hand-over to the boards, subject switching,
// and "RecentSeg.ini" per user (order, limit, stale keys, files written by
// hand, damaged entries).

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCodec>

#include <gtest/gtest.h>

#include "app/core/DataFolder.h"
#include "app/core/UserInfo.h"
#include "app/whiteboard/DxfSegWidget.h"
#include "app/whiteboard/SegCatalogue.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/MyTableWidgetItem.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace wbtest;

namespace {

// Drives the figure library through its widget and the global state the widget shares with the
// boards: the loaded figures, the subject, the recent list, and each board's chosen and pending
// figure. That state outlives a widget, so the fixture resets it before each test. A test then
// builds a DxfSegWidget, usually opens it as a tool bar would, clicks cells, and reads back cell
// ids, globals and the saved text. Order matters: the user id must be set before the widget is
// built, since construction loads that user's recent figures, and the subject must be reloaded
// before the catalogue table is filled.
QString IniPath() { return GetDataDirRuleA() + QStringLiteral("/RecentSeg.ini"); }

// A file that cannot be opened reads as empty text, so a later check for a key fails in the test
// itself. Without the Text flag, line endings reach the comparisons as they are stored.
QByteArray IniText() {
    QFile file(IniPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertion returns from this helper alone, so the calling test goes on, already marked as
// failed. The file is closed when the helper ends, so a widget built afterwards sees all the
// bytes.
void WriteIni(const QByteArray& bytes) {
    QFile file(IniPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The trailing slash lets callers append a path relative to the folder. Expected catalogue paths
// and the stored "FilePath" values both start with this text.
QString SegDir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/SEG/"); }

// The tables and the button are found by object name, so renaming one in the widget makes these
// helpers return null.
QTableWidget* Catalogue(DxfSegWidget& w) { return w.findChild<QTableWidget*>(QStringLiteral("tableWidget")); }
QTableWidget* Recent(DxfSegWidget& w) { return w.findChild<QTableWidget*>(QStringLiteral("recentWidget")); }
QPushButton* SubjectButton(DxfSegWidget& w) { return w.findChild<QPushButton*>(QStringLiteral("pushButton")); }

// Gives null for a position without a cell, because the cast passes a null widget through. Callers
// rely on that for the gaps in a last row that is not full.
MyTableWidgetItem* Cell(QTableWidget* table, int row, int column) {
    return qobject_cast<MyTableWidgetItem*>(table->cellWidget(row, column));
}

// The cell of a figure in a table, null when it is not there.
MyTableWidgetItem* CellOf(QTableWidget* table, int id) {
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            if (MyTableWidgetItem* cell = Cell(table, r, c); cell && cell->symbolId() == id) return cell;
    return nullptr;
}

// Reads row by row and from left to right, skipping gaps, so the result is the order of the cells
// on show and can be compared with the recent list directly.
std::vector<int> CellIds(QTableWidget* table) {
    std::vector<int> ids;
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            if (MyTableWidgetItem* cell = Cell(table, r, c)) ids.push_back(cell->symbolId());
    return ids;
}

// Finds each cell again by its id, which counts on an id occurring once in a table. A duplicate
// would be judged twice by its first cell.
std::vector<int> CheckedIds(QTableWidget* table) {
    std::vector<int> ids;
    for (int id : CellIds(table))
        if (CellOf(table, id)->isChecked()) ids.push_back(id);
    return ids;
}

// The front of the list is the newest pick. qAsConst keeps the loop from detaching the shared Qt
// container.
std::vector<int> RecentIds() {
    std::vector<int> ids;
    for (MyTableWidgetItem* record : qAsConst(g_recentSegList)) ids.push_back(record->symbolId());
    return ids;
}

// Opens the library as a tool bar does on its figure button.
void OpenAsToolBar(DxfSegWidget& w, bool first) {
    // Has to come first: the catalogue table is built from g_segInfoMap, and this call loads it
    // with the figures of g_segSubject.
    w.ReloadSubject();
    // With true the first figure is preselected and becomes pending for the board shown; with
    // false the current figure, if any, is just checked again.
    w.FillSegTable(first);
    w.FillRecentTable();
}

// Picks a figure in the catalogue table of the subject it belongs to.
void Pick(DxfSegWidget& w, int id) {
    // A figure already on show is clicked without touching the subject. From mathematics, 50004
    // needs no switch, while 30002 would be searched for subject by subject.
    if (!CellOf(Catalogue(w), id)) {
        for (int s : {kSegMath, kSegPhysics, kSegChemistry, kSegGeography}) {
            // The subject stays at the one where the figure was found, so a pick may change
            // g_segSubject for the rest of the test.
            g_segSubject = s;
            w.ReloadSubject();
            w.FillSegTable(false);
            if (CellOf(Catalogue(w), id)) break;
        }
    }
    // Looked up again because the search may have refilled the table. When no subject holds the
    // id, the assertion leaves before the click on a null cell.
    MyTableWidgetItem* cell = CellOf(Catalogue(w), id);
    ASSERT_NE(cell, nullptr) << id;
    cell->click();
}

class FigureLibraryTest : public WhiteboardTest {
protected:
    void SetUp() override {
        WhiteboardTest::SetUp();
        // The file lies in the data folder and outlasts a test, so figures saved earlier would be
        // loaded by the next widget of the same user.
        QFile::remove(IniPath());
        // The list holds bare pointers, and clearing it would not delete the records, so they are
        // deleted first.
        qDeleteAll(g_recentSegList);
        g_recentSegList.clear();
        delete g_whiteBoardPendingSeg;
        delete g_doodlePendingSeg;
        // The pointers are set to null after the deletes, so nothing uses a deleted figure and the
        // next set-up can delete them again without harm.
        g_whiteBoardPendingSeg = g_doodlePendingSeg = nullptr;
        g_whiteBoardSegId = g_doodleSegId = 0;
        g_segSubject = kSegMath;
        // The loaders add to this map, so leftovers would upset the counts the tests expect.
        g_segInfoMap.clear();
        CUserInfo::Instance().SetUserId("u1");
    }
};

// ---- catalogue ----

TEST_F(FigureLibraryTest, SubjectsHoldTheirFiguresInIdOrder) {
    struct Case {
        // A plain function pointer is enough, since the loaders are static and work on the global
        // map without a widget.
        void (*load)();
        int count;
        int firstId;
        const char* firstName;
        int lastId;
        const char* lastName;
    };
    const Case cases[] = {
        {&DxfSegWidget::LoadMathSegs, 52, 40000, "球体", 80017, "指数函数2"},
        {&DxfSegWidget::LoadPhysicsSegs, 64, 1, "太阳", 20025, "二极管"},
        {&DxfSegWidget::LoadChemistrySegs, 56, 30000, "试管", 70010, "环11"},
        {&DxfSegWidget::LoadGeographySegs, 6, 60000, "气旋1", 60005, "地球4"},
    };
    // No widget exists in this test, and it is the widget's construction that otherwise fills the
    // names.
    DxfSegWidget::InitSegNames();
    QTextCodec* gb2312 = QTextCodec::codecForName("GB2312");
    for (const Case& c : cases) {
        // Without this the second pass would count 52 + 64 = 116 figures instead of 64.
        g_segInfoMap.clear();
        c.load();
        // Ends the test on a wrong count, because asking an empty map for its first or last key is
        // not allowed.
        ASSERT_EQ(g_segInfoMap.size(), c.count) << c.firstName;
        // The map is sorted by key, so its first and last keys are the lowest and highest ids of
        // the subject.
        EXPECT_EQ(g_segInfoMap.firstKey(), c.firstId);
        EXPECT_EQ(g_segInfoMap.lastKey(), c.lastId);
        // The names are GB2312 text as the readers decode it.
        EXPECT_EQ(gb2312->toUnicode(g_segNameMap.value(c.firstId)), QString::fromUtf8(c.firstName));
        EXPECT_EQ(gb2312->toUnicode(g_segNameMap.value(c.lastId)), QString::fromUtf8(c.lastName));
        for (const DxfSegInfo& info : qAsConst(g_segInfoMap)) {
            EXPECT_FALSE(DxfSegWidget::SegName(info.id).isEmpty()) << info.id;
            EXPECT_TRUE(info.dxfPath.startsWith(SegDir())) << info.dxfPath.toStdString();
        }
    }
    // Loading does not clear: the caller does.
    DxfSegWidget::LoadMathSegs();
    // The 6 geography figures of the last pass are still there, and the 52 mathematics figures
    // join them.
    EXPECT_EQ(g_segInfoMap.size(), 6 + 52);
    EXPECT_EQ(DxfSegWidget::SegName(20004), DxfSegWidget::SegName(20024)) << "both are 电源";
}

TEST_F(FigureLibraryTest, PathsFollowTheRulesAndTheirExceptions) {
    struct Case {
        int id;
        const char* dxf;    // under "SEG/"
        const char* image;  // resource path
    };
    // The paths are typed out so that an error in the rules cannot hide in the expectation. In the
    // 80000 group the drawing number is id - 80000 + 1 but the picture number is id - 80000 + 22:
    // 80017 gives SX_HS_18 and SX_CY_39. Single figures depart further, such as 50019 with " (1)"
    // in its picture name and 70001 with "2" where its neighbours have two digits.
    const Case cases[] = {
        {1, "WL_GX/WL_GX_01_TaiYang.dxf", ":/seg_WL_GX/images/seg/WL_GX/WL_GX_01_TaiYang.png"},
        {50000, "SX_CY/SX_CY_01_ZhiJiaoZuoBiaoXi.dxf", ":/seg_SX_CY/images/seg/SX_CY/SX_CY_01_ZhiJiaoZuoBiaoXi.png"},
        {50019, "SX_CY/SX_CY_20_PaoWuXian.dxf", ":/seg_SX_CY/images/seg/SX_CY/SX_CY_20_PaoWuXian (1).png"},
        {80000, "SX_CY/SX_HS_01_DuiShuHanShu1.dxf", ":/seg_SX_CY/images/seg/SX_CY/SX_CY_22_DuiShuHanShu1.png"},
        {80005, "SX_CY/SX_HS_06_YiYuanErCiHanShu4.dxf",
         ":/seg_SX_CY/images/seg/SX_CY/SX_CY_27_YiYuanErCiHanShu4.png"},
        {80006, "SX_CY/SX_HS_07_ShuangQuXianHanShu01.dxf", ":/seg_SX_CY/images/seg/SX_CY/SX_CY_28_ShuangQuXian1.png"},
        {80007, "SX_CY/SX_HS_08_ShuangQuXianHanShu02.dxf", ":/seg_SX_CY/images/seg/SX_CY/SX_CY_29_ShuangQuXian2.png"},
        {80017, "SX_CY/SX_HS_18_ZhiShuHanShu2.dxf", ":/seg_SX_CY/images/seg/SX_CY/SX_CY_39_ZhiShuHanShu2.png"},
        {40000, "SX_LTJH/SX_LTJH_01_QiuTi.dxf", ":/seg_SX_LTJH/images/seg/SX_LTJH/SX_LTJH_01_QiuTi.png"},
        {40012, "SX_LTJH/SX_LTJH_13_LiTiTuXing.dxf", ":/seg_SX_LTJH/images/seg/SX_LTJH/SX_LTJH_13_LiangMianJiaJiao.png"},
        {30006, "HX_YQJ/HX_YQJ_07_PingdiShaoPing.dxf", ":/seg_HX_YQJ/images/seg/HX_YQJ/HX_YQJ_07_PingDiShaoPing.png"},
        {70000, "HX_HZJXS/HX_HZJXS_01_Huan01.dxf", ":/seg_HX_HZJXS/images/seg/HX_HZJXS/HX_HZJXS_01_huan1.png"},
        {70001, "HX_HZJXS/HX_HZJXS_02_Huan02.dxf", ":/seg_HX_HZJXS/images/seg/HX_HZJXS/HX_HZJXS_2_huan2.png"},
        {70010, "HX_HZJXS/HX_HZJXS_11_Huan11.dxf", ":/seg_HX_HZJXS/images/seg/HX_HZJXS/HX_HZJXS_11_huan11.png"},
        {10017, "WL_LX/WL_LX_18_MuKuai.dxf", ":/seg_WL_LX/images/seg/WL_LX/WL_LX_18_MuKuai.png"},
        {20025, "WL_DCX/WL_DCX_26_ErJiGuan.dxf", ":/seg_WL_DCX/images/seg/WL_DCX/WL_DCX_26_ErJiGuan.png"},
        {60005, "DL/DL_06_DiQiu04.dxf", ":/seg_DL/images/seg/DL/DL_06_DiQiu04.png"},
    };
    // The four loads run without clearing in between, so the map ends up with all subjects
    // together.
    for (auto load : {&DxfSegWidget::LoadMathSegs, &DxfSegWidget::LoadPhysicsSegs,
                      &DxfSegWidget::LoadChemistrySegs, &DxfSegWidget::LoadGeographySegs})
        load();
    // The sum is 52 + 64 + 56 + 6 = 178. It also proves that no two subjects share an id, since a
    // shared one would take a single place in the map.
    ASSERT_EQ(g_segInfoMap.size(), kSegFigureCount);
    for (const Case& c : cases) {
        // Checked before the lookups below, because operator[] would insert an empty entry for a
        // missing id.
        ASSERT_TRUE(g_segInfoMap.contains(c.id)) << c.id;
        EXPECT_EQ(g_segInfoMap[c.id].dxfPath, SegDir() + QString::fromUtf8(c.dxf)) << c.id;
        EXPECT_EQ(g_segInfoMap[c.id].imagePath, QString::fromUtf8(c.image)) << c.id;
    }
}

TEST_F(FigureLibraryTest, NamesAreFilledOnceForEveryWidget) {
    DxfSegWidget first(nullptr);
    EXPECT_EQ(g_segNameMap.size(), kSegFigureCount);
    // A second widget finds the names in place; the count must stay the same.
    DxfSegWidget second(nullptr);
    OpenAsToolBar(second, true);
    EXPECT_EQ(g_segNameMap.size(), kSegFigureCount);
    EXPECT_EQ(CellOf(Catalogue(second), 40000)->toolTip(), QString::fromUtf8("球体"));
}

// ---- the tables and picks ----

TEST_F(FigureLibraryTest, FirstOpeningOnTheDoodleLayerPreselectsTheFirstFigure) {
    // Set before the fill, because the board on show at that moment decides which slot takes the
    // preselected figure.
    g_doodleOn = true;
    DxfSegWidget w(nullptr);
    EXPECT_EQ(Catalogue(w)->rowCount(), 0) << "empty until the tool bar fills it";
    OpenAsToolBar(w, true);
    EXPECT_EQ(CheckedIds(Catalogue(w)), std::vector<int>{40000});
    EXPECT_EQ(g_drawShape, kShapeFigure);
    EXPECT_EQ(g_doodleSegId, 40000);
    EXPECT_TRUE(g_doodleSegPath.endsWith(QStringLiteral("/SEG/SX_LTJH/SX_LTJH_01_QiuTi.dxf"))) << g_doodleSegPath.toStdString();
    ASSERT_NE(g_doodlePendingSeg, nullptr);
    EXPECT_EQ(g_doodlePendingSeg->symbolId(), 40000);
    EXPECT_EQ(g_whiteBoardPendingSeg, nullptr);
    EXPECT_TRUE(g_recentSegList.isEmpty()) << "the recent list waits for the figure to be placed";
    EXPECT_EQ(SubjectButton(w)->text(), QString::fromUtf8(" 数学图形"));

    // A later fill checks the current figure and leaves the pending one.
    MyTableWidgetItem* pending = g_doodlePendingSeg;
    OpenAsToolBar(w, false);
    EXPECT_EQ(CheckedIds(Catalogue(w)), std::vector<int>{40000});
    // Compares the pointers and not just the ids, so replacing the pending figure with a new
    // object for the same id would normally show.
    EXPECT_EQ(g_doodlePendingSeg, pending);
}

TEST_F(FigureLibraryTest, CatalogueRowsHoldFourCells) {
    DxfSegWidget w(nullptr);
    struct Case {
        int subject;
        int rows;
        int lastRowCells;
    };
    // Rows are the figure count divided by four, rounded up. Physics has 64 / 4 = 16 full rows;
    // geography has 6 figures, so 2 rows with 2 cells in the last.
    for (const Case& c : {Case{kSegPhysics, 16, 4}, Case{kSegGeography, 2, 2}, Case{kSegMath, 13, 4},
                          Case{kSegChemistry, 14, 4}}) {
        g_segSubject = c.subject;
        OpenAsToolBar(w, false);
        QTableWidget* table = Catalogue(w);
        ASSERT_EQ(table->rowCount(), c.rows) << c.subject;
        for (QTableWidget* t : {table, Recent(w)}) {
            for (int col = 0; col < 3; ++col) EXPECT_EQ(t->columnWidth(col), 35) << "four cells fit in 160 pixels";
            // Holds for the recent table too, although nothing has been picked: it keeps one row
            // even when it has no figures.
            EXPECT_EQ(t->rowHeight(0), 40);
        }
        int last = 0;
        for (int col = 0; col < 4; ++col) last += Cell(table, c.rows - 1, col) ? 1 : 0;
        EXPECT_EQ(last, c.lastRowCells) << c.subject;
    }
    // Emptied by hand and filled without a reload, which would load the subject again. The table
    // then shows one row without cells.
    g_segInfoMap.clear();
    w.FillSegTable(false);
    EXPECT_EQ(Catalogue(w)->rowCount(), 1);
    EXPECT_TRUE(CellIds(Catalogue(w)).empty());
}

TEST_F(FigureLibraryTest, PicksGoToTheBoardShownAndTheRecentList) {
    DxfSegWidget w(nullptr);
    // Opened with false so that no figure is preselected and both ids start at 0.
    OpenAsToolBar(w, false);

    // Neither board shown: no slot changes, the rest does.
    Pick(w, 40003);
    EXPECT_EQ(g_drawShape, kShapeFigure);
    EXPECT_EQ(w.currentSegId(), 40003);
    EXPECT_EQ(g_doodleSegId, 0);
    EXPECT_EQ(g_whiteBoardSegId, 0);
    EXPECT_EQ(RecentIds(), std::vector<int>{40003});

    // The whiteboard over the doodle layer takes the pick.
    g_doodleOn = true;
    g_whiteBoardOn = true;
    Pick(w, 50004);
    EXPECT_EQ(g_whiteBoardSegId, 50004);
    EXPECT_EQ(g_whiteBoardSegPath, SegDir() + QStringLiteral("SX_CY/SX_CY_05_TuoYuan.dxf"));
    EXPECT_EQ(g_doodleSegId, 0);
    // With the whiteboard gone the doodle layer takes the next pick, and the whiteboard keeps its
    // own figure, 50004.
    g_whiteBoardOn = false;
    Pick(w, 80001);
    EXPECT_EQ(g_doodleSegId, 80001);
    EXPECT_EQ(g_whiteBoardSegId, 50004);
    EXPECT_EQ(RecentIds(), (std::vector<int>{80001, 50004, 40003}));
    EXPECT_EQ(CellIds(Recent(w)), (std::vector<int>{80001, 50004, 40003}));
    EXPECT_TRUE(CheckedIds(Recent(w)).empty()) << "the fill checks no recent cell";
    EXPECT_EQ(g_doodlePendingSeg, nullptr) << "picks leave the pending figures alone";
}

TEST_F(FigureLibraryTest, RecentListKeepsTheEightNewestAndMovesRepeats) {
    DxfSegWidget w(nullptr);
    OpenAsToolBar(w, false);
    // Nine picks against a limit of eight: 40000, the oldest, drops out.
    const int picks[] = {40000, 40001, 40002, 40003, 40004, 40005, 40006, 40007, 40008};
    for (int id : picks) Pick(w, id);
    const std::vector<int> eight{40008, 40007, 40006, 40005, 40004, 40003, 40002, 40001};
    EXPECT_EQ(RecentIds(), eight);
    EXPECT_EQ(CellIds(Recent(w)), eight);
    // Read while the widget still exists, which shows that the file is written at the pick and not
    // when the library closes.
    const QByteArray ini = IniText();
    EXPECT_TRUE(ini.contains("DxfNum=8\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("DxfId0=40008\n"));
    EXPECT_TRUE(ini.contains("DxfId7=40001\n"));
    // Entry 0 is the newest pick, 40008, the ninth figure of its group, hence number 09 in both
    // paths.
    EXPECT_TRUE(ini.contains(("FilePath0=" + SegDir() + "SX_LTJH/SX_LTJH_09_SiLengTai.dxf\n").toUtf8()));
    EXPECT_TRUE(ini.contains("IconPath0=:/seg_SX_LTJH/images/seg/SX_LTJH/SX_LTJH_09_SiLengTai.png\n"));

    // The third moves to the front; the length stays.
    Pick(w, 40006);
    EXPECT_EQ(RecentIds(), (std::vector<int>{40006, 40008, 40007, 40005, 40004, 40003, 40002, 40001}));

    // A recent pick moves to the front too and checks the figure in the
    // catalogue; the recent table keeps its order until its next fill.
    MyTableWidgetItem* recentCell = CellOf(Recent(w), 40003);
    ASSERT_NE(recentCell, nullptr);
    recentCell->click();
    EXPECT_EQ(RecentIds().front(), 40003);
    EXPECT_EQ(CellIds(Recent(w)), (std::vector<int>{40006, 40008, 40007, 40005, 40004, 40003, 40002, 40001}));
    // The clicked cell can still be read here because its click did not refill the recent table; a
    // refill would have replaced the cell.
    EXPECT_TRUE(recentCell->isChecked());
    EXPECT_EQ(CheckedIds(Catalogue(w)), std::vector<int>{40003});
    EXPECT_TRUE(IniText().contains("DxfId0=40003\n"));
}

TEST_F(FigureLibraryTest, SubjectMenuSwitchesAndChecksTheCurrentFigureAgain) {
    DxfSegWidget w(nullptr);
    OpenAsToolBar(w, false);
    // Searched by type alone, so this relies on the subject menu being the first menu found in the
    // widget.
    QMenu* menu = w.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    // The order is part of the test: the triggers below go by index, with 1 for chemistry and 2
    // for physics, which is not the order of the loaders above.
    EXPECT_EQ(entries, (QStringList{QString::fromUtf8("  数学  "), QString::fromUtf8("  化学  "),
                                    QString::fromUtf8("  物理  "), QString::fromUtf8("  地理  ")}));

    Pick(w, 40002);
    menu->actions()[1]->trigger();
    EXPECT_EQ(g_segSubject, kSegChemistry);
    EXPECT_EQ(SubjectButton(w)->text(), QString::fromUtf8(" 化学图形"));
    EXPECT_EQ(CellIds(Catalogue(w)).front(), 30000);
    // The current figure 40002 belongs to mathematics, so no chemistry cell matches it. The choice
    // itself is kept and shows again once mathematics returns.
    EXPECT_TRUE(CheckedIds(Catalogue(w)).empty());
    menu->actions()[2]->trigger();
    EXPECT_EQ(g_segSubject, kSegPhysics);
    EXPECT_EQ(SubjectButton(w)->text(), QString::fromUtf8(" 物理图形"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(CheckedIds(Catalogue(w)), std::vector<int>{40002});
    EXPECT_EQ(SubjectButton(w)->text(), QString::fromUtf8(" 数学图形"));

    // The other library shows the subject chosen here after its reload; an
    // unknown subject falls back to mathematics.
    w.on_Geography();
    DxfSegWidget other(nullptr);
    OpenAsToolBar(other, false);
    EXPECT_EQ(SubjectButton(other)->text(), QString::fromUtf8(" 地理图形"));
    g_segSubject = 7;
    OpenAsToolBar(other, false);
    // The fallback is written back to the shared subject, not just applied to this table.
    EXPECT_EQ(g_segSubject, kSegMath);
    EXPECT_EQ(CellIds(Catalogue(other)).front(), 40000);
}

TEST_F(FigureLibraryTest, MissingFilesGiveAnEmptyCellAndNoFigure) {
    DxfSegWidget w(nullptr);
    // Done after the widget is built, so the names are there. The single entry is put in by hand,
    // because a reload would bring the real figures back.
    g_segInfoMap.clear();
    DxfSegInfo info;
    info.id = 1;
    info.imagePath = QStringLiteral(":/seg_WL_GX/images/seg/WL_GX/none.png");
    info.dxfPath = SegDir() + QStringLiteral("WL_GX/none.dxf");
    g_segInfoMap.insert(info.id, info);
    w.FillSegTable(false);
    MyTableWidgetItem* cell = CellOf(Catalogue(w), 1);
    ASSERT_NE(cell, nullptr);
    // The tool tip comes from the id through the name table, so it does not depend on the files.
    EXPECT_EQ(cell->toolTip(), QString::fromUtf8("太阳"));
    g_doodleOn = true;
    cell->click();
    // The click hands the path over as it stands, without looking for the file.
    EXPECT_EQ(g_doodleSegPath, info.dxfPath);

    // The figure tool then makes an item that has no drawing to paint.
    TestHost host;
    g_drawShape = kShapeFigure;
    SceneMouse(host.scene()).Drag({20, 20}, {120, 100});
    ASSERT_EQ(ShapeCount(host.scene()), 1);
    // Nothing is compared here: the step passes when painting an item without a drawing does not
    // crash.
    Render(host.scene());
}

// Every cell shows its preview as the radio indicator, also where the
// picture's name holds blanks and brackets.
TEST_F(FigureLibraryTest, CellsShowTheirPreviews) {
    DxfSegWidget w(nullptr);
    OpenAsToolBar(w, false);
    auto lightPixels = [](const QString& picture) {
        MyTableWidgetItem cell;
        cell.setImagePath(picture);
        cell.updateIndicatorStyle();
        cell.resize(35, 40);
        // The dark background is added to the cell's own sheet, so the indicator rule stays. At 70
        // against 242 it is far enough from the stroke colour not to be counted.
        cell.setStyleSheet(cell.styleSheet() + QStringLiteral("QRadioButton{background-color: rgb(70, 70, 70);}"));
        return CountColor(cell.grab().toImage(), QColor(242, 242, 242), 60);
    };
    // All three ids are mathematics figures, the subject loaded above; an id of another subject
    // would give an empty path. 50019 is the one with a blank and brackets in its picture name.
    for (int id : {40000, 50019, 80006}) EXPECT_GT(lightPixels(g_segInfoMap.value(id).imagePath), 6) << id;
    EXPECT_LE(lightPixels(QStringLiteral(":/seg_SX_CY/images/seg/SX_CY/none.png")), 2) << "a missing picture shows nothing";
}

// ---- "RecentSeg.ini" ----

TEST_F(FigureLibraryTest, RecentFiguresAreKeptPerUserInFileOrder) {
    {
        DxfSegWidget w(nullptr);
        OpenAsToolBar(w, false);
        Pick(w, 40001);
        Pick(w, 40002);
    }
    // Changing the user does not reload anything by itself; the next widget built picks up the new
    // user's figures.
    CUserInfo::Instance().SetUserId("u2");
    {
        DxfSegWidget w(nullptr);
        EXPECT_TRUE(RecentIds().empty()) << "u1's figures are not u2's";
        OpenAsToolBar(w, false);
        Pick(w, 40005);
    }
    const QString seg = SegDir();
    // The whole text is compared, which fixes the key order, the blank line between sections and
    // newest first at index 0. It also shows that u2's write leaves u1's section untouched.
    const QByteArray expected =
        ("[u1]\nUserId=u1\nDxfNum=2\n"
         "DxfId0=40002\nIconPath0=:/seg_SX_LTJH/images/seg/SX_LTJH/SX_LTJH_03_YuanZhuTi.png\nFilePath0=" +
         seg + "SX_LTJH/SX_LTJH_03_YuanZhuTi.dxf\n" +
         "DxfId1=40001\nIconPath1=:/seg_SX_LTJH/images/seg/SX_LTJH/SX_LTJH_02_BanQiuTi.png\nFilePath1=" + seg +
         "SX_LTJH/SX_LTJH_02_BanQiuTi.dxf\n" +
         "\n[u2]\nUserId=u2\nDxfNum=1\n"
         "DxfId0=40005\nIconPath0=:/seg_SX_LTJH/images/seg/SX_LTJH/SX_LTJH_06_ChangFangTi.png\nFilePath0=" +
         seg + "SX_LTJH/SX_LTJH_06_ChangFangTi.dxf\n")
            .toUtf8();
    EXPECT_EQ(IniText(), expected);

    CUserInfo::Instance().SetUserId("u1");
    DxfSegWidget w(nullptr);
    // Loading has to append the entries as stored. Putting each one at the front, as a pick does,
    // would turn the order round.
    EXPECT_EQ(RecentIds(), (std::vector<int>{40002, 40001}));
    EXPECT_EQ(CellIds(Recent(w)), (std::vector<int>{40002, 40001}));
    CUserInfo::Instance().SetUserId("nobody");
    // A user without a section gets an empty list, and the figures of the user before are dropped.
    DxfSegWidget stranger(nullptr);
    EXPECT_TRUE(RecentIds().empty());
    EXPECT_TRUE(CellIds(Recent(stranger)).empty());
}

TEST_F(FigureLibraryTest, AShorterWriteLeavesStaleKeysThatLoadingIgnores) {
    DxfSegWidget w(nullptr);
    OpenAsToolBar(w, false);
    for (int id : {40000, 40001, 40002, 40003}) Pick(w, id);
    // Another session of the same user starts with fewer figures.
    qDeleteAll(g_recentSegList);
    // Empties the list in memory while the file still holds four entries, so the next pick writes
    // a list of one over them.
    g_recentSegList.clear();
    Pick(w, 40009);
    const QByteArray ini = IniText();
    EXPECT_TRUE(ini.contains("DxfNum=1\n"));
    EXPECT_TRUE(ini.contains("DxfId0=40009\n"));
    // The four picks were stored newest first, 40003 to 40000, so index 3 held 40000.
    EXPECT_TRUE(ini.contains("DxfId3=40000\n")) << "keys of the longer write stay";
    // "DxfNum" limits the read to index 0, so the leftover entries 1 to 3 do not come back.
    // Loading replaces the list in memory; appending would give 40009 twice.
    w.LoadRecentSegs();
    EXPECT_EQ(RecentIds(), std::vector<int>{40009});
}

TEST_F(FigureLibraryTest, HandWrittenFileWithCrLfAndGbkNamesIsRead) {
    const std::string teacher = "\xD5\xC5\xC0\xCF\xCA\xA6";  // 张老师 in GBK
    CUserInfo::Instance().SetUserId(teacher);
    const QByteArray seg = SegDir().toUtf8();
    // Writes the three lines of one entry with CR LF ends, so a reader that kept the CR would get
    // wrong paths.
    auto entry = [&](int i, const QByteArray& id, const QByteArray& icon, const QByteArray& file) {
        const QByteArray n = QByteArray::number(i);
        return "DxfId" + n + "=" + id + "\r\nIconPath" + n + "=" + icon + "\r\nFilePath" + n + "=" + file + "\r\n";
    };
    const QByteArray sun = ":/seg_WL_GX/images/seg/WL_GX/WL_GX_01_TaiYang.png";
    const QByteArray ball = ":/seg_SX_LTJH/images/seg/SX_LTJH/SX_LTJH_01_QiuTi.png";
    // The first section belongs to another user and must be skipped; blanks around the key, the
    // value and the id must be trimmed. Entries 1 to 5 are each refused for one reason: an id that
    // is no number, a drawing outside the figure folder, a path that climbs out of it with "..", a
    // drawing that does not exist, and an icon that is no resource path and carries style sheet
    // text. Entry 6 is sound and must still load after them.
    WriteIni("[other]\r\nUserId=other\r\nDxfNum=1\r\n" + entry(0, "1", sun, seg + "WL_GX/WL_GX_01_TaiYang.dxf") +
             "\r\n[" + QByteArray::fromStdString(teacher) + "]\r\nUserId = " + QByteArray::fromStdString(teacher) +
             "\r\nDxfNum=9\r\n" +
             entry(0, " 40000 ", ball, seg + "SX_LTJH/SX_LTJH_01_QiuTi.dxf") +
             entry(1, "x1", sun, seg + "WL_GX/WL_GX_01_TaiYang.dxf") +
             entry(2, "1", sun, "/etc/passwd") +
             entry(3, "1", sun, seg + "../../CMakeCache.txt") +
             entry(4, "1", sun, seg + "WL_GX/WL_GX_99_Missing.dxf") +
             entry(5, "1", "/tmp/a.png); } QWidget { background: red", seg + "WL_GX/WL_GX_01_TaiYang.dxf") +
             entry(6, "1", sun, seg + "WL_GX/WL_GX_01_TaiYang.dxf"));
    DxfSegWidget w(nullptr);
    // Only the sound entries of the teacher's section, in stored order;
    // "DxfNum" 9 names two entries that are not there.
    EXPECT_EQ(RecentIds(), (std::vector<int>{40000, 1}));
    // Stops the test before the index below when the list is shorter.
    ASSERT_EQ(g_recentSegList.size(), 2);
    // Entries 2 to 5 also have id 1, so the path is needed to tell that none of the first three of
    // them was kept.
    EXPECT_EQ(g_recentSegList[1]->dxfPath(), SegDir() + QStringLiteral("WL_GX/WL_GX_01_TaiYang.dxf"));
    EXPECT_EQ(CellOf(Recent(w), 40000)->toolTip(), QString::fromUtf8("球体"));
}

TEST_F(FigureLibraryTest, OutsideUserIdNamesASafeSection) {
    // The brackets matter because they delimit a section header: written as it is, this id would
    // end the header after "a".
    CUserInfo::Instance().SetUserId("a]b[c");
    {
        DxfSegWidget w(nullptr);
        OpenAsToolBar(w, false);
        Pick(w, 40004);
    }
    const QByteArray ini = IniText();
    EXPECT_TRUE(ini.startsWith("[a_b_c]\n")) << ini.constData();
    DxfSegWidget w(nullptr);
    // Loading has to turn the id into the same section name as saving did, or the figure would not
    // be found again.
    EXPECT_EQ(RecentIds(), std::vector<int>{40004});
}

}  // namespace
