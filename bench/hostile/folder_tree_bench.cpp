// The upload folder dialog against a getDir reply of many folders (70,000 by
// default, 8.2 MB; the reply cap allows it): the GUI thread's longest gap
// while the dialog takes the reply in and builds its tree, read from a 1 ms
// heartbeat timer on the GUI thread, the time from the request to a built
// tree, and the folders the tree holds. The reply comes from the local
// platform server of the tests, on the test display.
//
//   folder_tree_bench [FOLDERS]

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/files/Ui_UploadDirDialog.h"
#include "app/files/UploadDirDialog.h"
#include "tests/support/Waits.h"
#include "tests/uploadui/UploadWorld.h"

namespace {

int g_folders = 70000;

int CountItems(QTreeWidget* tree) {
    int n = 0;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        ++n;
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
    return n;
}

}  // namespace

TEST(FolderTreeBench, ManyFolders) {
    using namespace uploadui;
    ResetPeers();
    const std::string root = "0001_0002_0003_0004";
    std::vector<std::string> dirs = {Dir(root, "R", 1, "lumo/r", "pR")};
    for (int i = 1; i < g_folders; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "_%06d", i);
        dirs.push_back(Dir(root + id, "folder " + std::to_string(i), 1, "lumo/r/" + std::to_string(i), "p"));
    }
    size_t bytes = 0;
    for (const std::string& d : dirs) bytes += d.size() + 1;
    ScriptDir("10000", 1, {Dir("0001", "素材库", 0, "", "p0")});
    ScriptDir("10000", 1, dirs);

    UploadDirDialog dialog(nullptr);
    QElapsedTimer beat;
    qint64 longest = 0;
    QTimer heart;
    heart.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    QObject::connect(&heart, &QTimer::timeout, [&] {
        const qint64 gap = beat.restart();
        longest = std::max(longest, gap);
    });
    UploadListItemInfo item;
    item.videoName = QStringLiteral("a");
    item.videoUuid = QStringLiteral("0123456789abcdef0123456789abcdef");
    // The heartbeat starts once the dialog is shown (as the user opened it)
    // and its request is out: what it measures is the GUI thread's while the
    // reply is taken in and the tree built.
    clock.start();
    dialog.Refresh(false);
    dialog.SetUploadItems({item});
    dialog.show();
    beat.start();
    heart.start(1);
    const bool idle = WaitDialogIdle(&dialog, 120000);
    testsupport::Settle();
    const qint64 total = clock.elapsed();
    heart.stop();
    std::printf("folders in reply %d (%.1f MB), idle %d: tree items %d, request to built tree %lld ms, "
                "GUI thread's longest gap %lld ms\n",
                g_folders, bytes / 1e6, idle ? 1 : 0, CountItems(dialog.form()->treeWidget),
                static_cast<long long>(total), static_cast<long long>(longest));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) g_folders = std::max(2, std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}
