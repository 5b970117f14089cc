/*
 * Drives the clip editor inside a real main window for the tests. One window serves the whole
 * process: Main() builds it on first use, and List(), Editor() and the helpers on top of them all
 * go through it. A test usually puts a recording into the video folder, opens it in the editor,
 * sets ranges and handles, and closes the editor again. A gtest environment deletes the window
 * after the last test.
 */
#include "ClipFinishFixture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest/QTest>

#include "app/clip/ClipDialog.h"
#include "app/files/InfoListWidget.h"
#include "platform/player/AVPlayer.h"
#include "tests/clipexport/ClipExportUtil.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace clipfinish {

namespace {

TestMainWindow* g_main = nullptr;

class MainWindowEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete g_main;
        g_main = nullptr;
        testsupport::FlushDeferredDeletes();
    }
};

// Registered during static initialisation, hence before the tests run; gtest owns and deletes the
// object.
const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MainWindowEnvironment);

}  // namespace

RECMainWindow* Main() {
    if (!g_main) {
        testsupport::TestApp();
        // A fresh home and data folder, when they are the test's own.
        const QString tmp = testsupport::TestTmpDir();
        const QString home = QDir::homePath();
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // A folder outside the test's own is left alone by the prefix check, so the check must
        // stay ahead of each recursive removal. Both come before the window is built, which would
        // otherwise find the files of an earlier run.
        if (home.startsWith(tmp)) QDir(home).removeRecursively();
        if (data.startsWith(tmp)) QDir(data + QStringLiteral("/Zentro")).removeRecursively();
        g_main = new TestMainWindow;
        g_main->on_ShowMainWindow();
        QDir().mkpath(RECMainWindowTestAccess(g_main).infoList()->GetVideoDir());
    }
    return g_main;
}

InfoListWidget* List() { return RECMainWindowTestAccess(Main()).infoList(); }
ClipDialog* Editor() { return RECMainWindowTestAccess(Main()).clipDialog(); }

QString VideoFolder() {
    const QString folder = List()->GetVideoDir();
    QDir().mkpath(folder);
    return folder;
}

void ReloadList() { RECMainWindowTestAccess(Main()).reloadLocal(); }

QString Listed(const QString& source, const QString& name) {
    const QString path = VideoFolder() + QLatin1Char('/') + name + QStringLiteral(".mp4");
    // QFile::copy does not overwrite, so an old copy has to go first.
    QFile::remove(path);
    if (source.isEmpty() || !QFile::copy(source, path)) return QString();
    ReloadList();
    return path;
}

// The editor gets a copy, so the fixture shared by other tests stays unchanged.
QString Recording(const QString& name, int seconds) {
    return Listed(QString::fromStdString(clipx::RecorderFixture(seconds)), name);
}

// True once the player is started and paused, the length is known and the timeline has a range;
// false if that takes over 30 s.
bool OpenInEditor(const QString& path) {
    ClipDialog* editor = Editor();
    editor->move(0, 0);
    editor->initDialog(path);
    editor->show();
    return testsupport::WaitFor(
        [editor] {
            return editor->player()->isPlaying() && editor->player()->isPaused() && editor->mediaDurationMs() > 0 &&
                   !editor->timeline().ranges().empty();
        },
        30000);
}

void SetSelection(const ClipRangeList& kept, qint64 left, qint64 right) {
    ClipDialog* editor = Editor();
    editor->RestoreClipTimeList(kept);
    // The handles take each edge as a media position and as the slider position mapped from it;
    // both must describe the same place.
    const int l = editor->VedioMapToSlider(left);
    const int r = editor->VedioMapToSlider(right);
    editor->RestoreHandles(left, l, right, r);
}

// Does nothing when the editor is hidden. The wait's outcome is not passed on, so an editor still
// open after 5 s goes unreported.
void CloseEditor() {
    ClipDialog* editor = Editor();
    if (!editor->isVisible()) return;
    editor->CloseAllDialogs();
    testsupport::WaitFor([editor] { return !editor->isVisible(); }, 5000);
}

QStringList FilesIn(const QString& folder, const QString& filter) {
    // Hidden and system files are included so that leftovers with such attributes are seen too.
    return QDir(folder).entryList({filter}, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QString TempFolder() { return ClipDialog::GetTempFolder(); }

}  // namespace clipfinish
