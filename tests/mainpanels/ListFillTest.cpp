// The recordings list's filling without the main window: a view of the test
// that records the rows and checks it is given, over a folder whose files are
// no media (each listing measures them on a pool thread).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QThreadPool>

#include <string>
#include <vector>

#include "app/shell/RecordingsListFill.h"
#include "tests/support/Scratch.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

using namespace testsupport;

class FakeView : public IRecordingsListView {
public:
    void AddListedVideo(const QString& path, int, int64_t size) override {
        log.push_back("row " + QDir(path).dirName().toStdString() + " " + std::to_string(size));
    }
    void SelectNewestRow() override { log.push_back("select newest"); }

    std::vector<std::string> log;
};

class ListFillTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
    // A folder with two files to be measured.
    static QString FolderToMeasure(const std::string& name) {
        const auto dir = FreshDir(name);
        WriteFile(dir / "a.mp4", "abc");
        WriteFile(dir / "b.mp4", "abcdef");
        WriteFile(dir / "notes.txt", "x");
        return QString::fromStdString(dir.string());
    }
    bool Listed() {
        return WaitFor([this] { return !m_fill.Pending(); }, 60000);
    }

    FakeView m_view;
    RecordingsListFill m_fill{&m_view};
};

TEST_F(ListFillTest, TheNewestRowIsCheckedAfterTheRowsOfTheListingThatMeasures) {
    m_fill.Fill(FolderToMeasure("measure"));
    ASSERT_TRUE(m_fill.Pending());
    m_fill.SelectNewestWhenListed();
    EXPECT_TRUE(m_view.log.empty());
    ASSERT_TRUE(Listed());
    EXPECT_EQ(m_view.log.size(), 3u);
    ASSERT_FALSE(m_view.log.empty());
    EXPECT_EQ(m_view.log.back(), "select newest");
    // Nothing is left waiting: the next rows come without a check.
    m_view.log.clear();
    m_fill.Fill(FolderToMeasure("measure"));
    ASSERT_TRUE(Listed());
    EXPECT_EQ(m_view.log.size(), 2u);
}

TEST_F(ListFillTest, ALaterListingDropsTheRowsOfOneStillMeasuring) {
    const QString folder = FolderToMeasure("twice");
    m_fill.Fill(folder);
    m_fill.Fill(folder);
    // Both listings measured and their rows handed back to the GUI thread.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_fill.Pending());
    EXPECT_EQ(m_view.log.size(), 2u);
}

TEST_F(ListFillTest, AFolderWithNothingToMeasureListsAndChecksAtOnce) {
    m_fill.Fill(QString::fromStdString(FreshDir("empty").string()));
    EXPECT_FALSE(m_fill.Pending());
    m_fill.SelectNewestWhenListed();
    EXPECT_EQ(m_view.log, std::vector<std::string>{"select newest"});
}

}  // namespace
