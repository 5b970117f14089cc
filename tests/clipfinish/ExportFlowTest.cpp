// The export from the clip editor's save button to the recordings list: the
// free "_clip" names, the progress dialog (pause by its close button, go on,
// stop), the finish notice that lists and selects the new file, the refusal
// of selections under 10 s, the failures that must not look like a success
// (a job ending with -1, a copy that cannot be made), each with its reason,
// and a file the export refuses, which says why as soon as it opens.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

#include "ClipFinishFixture.h"
#include "app/clip/ClipDialog.h"
#include "app/clip/ClipNotices.h"
#include "app/clip/ProgressDialog.h"
#include "app/core/IniStores.h"
#include "app/files/InfoListWidget.h"
#include "tests/clipexport/ClipExportUtil.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/Screens.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/Waits.h"

using namespace clipfinish;
using testsupport::SaveScreen;
using testsupport::QuietFor;
using testsupport::WaitFor;

namespace {

// Clicks the editor's real save button and answers the dialogs that follow from callbacks set with
// WhenShown before the click, because a modal dialog keeps the click from returning until it is
// closed. A test opens a file in the editor, sets kept ranges and handles, registers its answers,
// saves, and then compares the dialogs, the recordings list, the video folder and the temporary
// folder with what it expects. Main window, list and editor are shared between the tests, so the
// tests use different base names and the temporary folder has to be empty again for the next one.
constexpr double kRecorderFrame = 1.0 / 15;
// Three minutes, as a limit for waits that depend on a whole job. It is not an expected duration.
constexpr int kJobMs = 180000;

class ExportFlowTest : public ::testing::Test {
protected:
    // The main window comes first, since the list and the editor are reached through it. A file
    // left in the temporary folder would spoil the emptiness checks further down, so the fatal
    // assertion keeps the test body from running and points to the earlier test instead.
    void SetUp() override {
        Main();
        ASSERT_TRUE(FilesIn(TempFolder()).isEmpty()) << "left by an earlier test";
    }
    // Runs after a failed assertion too, so an editor that a broken test left open does not reach
    // the next one. The flush comes second in order to cover deletions that closing the editor
    // defers.
    void TearDown() override {
        CloseEditor();
        testsupport::FlushDeferredDeletes();
    }

    static ClipDialog* editor() { return Editor(); }
    // The dialogs are looked up through the editor at each call and not kept in the fixture: the
    // quit and finish notices hang on the progress dialog, the tip on the editor itself.
    static ProgressDialog* progress() { return editor()->progressDialog(); }
    static QuitClipDialog* quit() { return progress()->quitDialog(); }
    static FinishClipDialog* finish() { return progress()->finishDialog(); }
    static ClipTipDialog* tip() { return editor()->clipTipDialog(); }
    // The pattern matches the unnumbered first name as well as the numbered ones, so an empty
    // result means that no clip of this base exists, whatever its index.
    static QStringList ClipsOf(const QString& base) { return FilesIn(VideoFolder(), base + QStringLiteral("_clip*")); }

    // Saves and answers the finish notice (after atFinish, when given);
    // false when it did not come.
    static bool ExportToTheEnd(QString* percent = nullptr, std::function<void()> atFinish = nullptr) {
        bool answered = false;
        // The percent text and atFinish are taken while the notice is still up, because confirming
        // it also takes the progress dialog away.
        WhenShown(finish(), [&] {
            if (percent) *percent = progress()->progressLabel()->text();
            if (atFinish) atFinish();
            finish()->ensureButton()->click();
            answered = true;
        });
        editor()->form().saveButton->click();
        // Both conditions are needed: the answer is given before the editor has gone, and an
        // editor that closed without a finish notice must not count as a finished export.
        return WaitFor([&] { return answered && !editor()->isVisible(); }, kJobMs);
    }
};

TEST_F(ExportFlowTest, TwoExportsGiveFreeNamesAndAreListedNewestFirst) {
    const QString source = Recording(QStringLiteral("20260102_080000"));
    ASSERT_FALSE(source.isEmpty());
    const QString base = QFileInfo(source).completeBaseName();
    // What the selection below comes to: the ranges 0..5000 and 8000..total, cut to the handles
    // 2000 and 15000, leave 2000..5000 and 8000..15000. That is 3 s + 7 s = 10 s, just the
    // shortest length that may be exported.
    const ClipTimeVec cut = {{2000, 5000}, {8000, 15000}};
    // The same source and selection twice: the second round finds the first clip's name taken and
    // has to move on to the next index.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(OpenInEditor(source));
        const qint64 total = editor()->mediaDurationMs();
        SetSelection({{0, 5000}, {8000, total}}, 2000, 15000);
        QString percent;
        bool screenshot = false;
        ASSERT_TRUE(ExportToTheEnd(&percent, [&] {
            // Screenshots are wanted from the first round only; the flag checked below shows that
            // this callback really ran to its end then.
            if (round != 1) return;
            SaveScreen(progress(), QStringLiteral("clip_progress_finished"));
            SaveScreen(finish(), QStringLiteral("clip_finish_notice"));
            screenshot = true;
        }));
        EXPECT_EQ(percent, QStringLiteral("100%"));
        EXPECT_EQ(progress()->progressBar()->value(), 100);
        EXPECT_FALSE(progress()->isVisible());
        EXPECT_EQ(screenshot, round == 1);

        // The round doubles as the name index: 1 gives "_clip.mp4", 2 gives "_clip2.mp4".
        const QString out = ClipDialog::BuildOutputPath(source, round);
        EXPECT_EQ(editor()->GetClipFilePath(), out);
        ASSERT_TRUE(QFileInfo(out).isFile());
        // The reference is the 16 s recorder fixture, matching the default length that Recording
        // used for the source.
        clipx::ExpectExportOf(clipx::RecorderFixture(16), out.toStdString(), cut, kRecorderFrame, true);
        // Listed on top and selected, its facts stored.
        ASSERT_GE(List()->LocalCount(), round + 1);
        EXPECT_EQ(List()->LocalPath(0), out);
        EXPECT_EQ(List()->LocalItem(0)->GetCheckState(), 2);
        QString duration, size;
        ASSERT_TRUE(VideoFilesIni::Instance().ReadVideoInfo(out, &duration, &size));
        // Stored durations are in seconds: 3 s + 7 s gives 10, with one second of leeway for where
        // the cuts fall. The size below has to match to the byte.
        EXPECT_NEAR(duration.toInt(), 10, 1);
        EXPECT_EQ(size.toLongLong(), QFileInfo(out).size());
        EXPECT_TRUE(List()->isVisible());
        EXPECT_TRUE(FilesIn(TempFolder()).isEmpty());
    }
    // An exact comparison, so a third file or a skipped number fails as well.
    EXPECT_EQ(ClipsOf(base), (QStringList{base + QStringLiteral("_clip.mp4"), base + QStringLiteral("_clip2.mp4")}));
}

TEST_F(ExportFlowTest, SelectionsUnderTenSecondsAreRefused) {
    const QString source = Recording(QStringLiteral("short_selection"));
    ASSERT_TRUE(OpenInEditor(source));
    // The whole file is kept, so the handles alone set the length: 9999 ms, one short of the
    // limit.
    SetSelection({{0, editor()->mediaDurationMs()}}, 0, 9999);
    bool shown = false;
    QString text;
    WhenShown(tip(), [&] {
        text = tip()->tipText();
        shown = true;
        SaveScreen(tip(), QStringLiteral("clip_tip_short"));
        tip()->ensureButton()->click();
    });
    editor()->form().saveButton->click();
    // Can be checked without waiting, because the save click returns only after the tip has been
    // answered.
    EXPECT_TRUE(shown);
    EXPECT_EQ(text, QString::fromUtf8("视频总时长小于10s，不可导出"));
    EXPECT_FALSE(progress()->isVisible());
    EXPECT_FALSE(editor()->IsExporting());
    // A mask of width 0 covers nothing, so the editor can be used again after the refusal.
    EXPECT_EQ(editor()->form().maskWidget->width(), 0);

    // Exactly 10 s exports; it is stopped here, which leaves nothing.
    SetSelection({{0, editor()->mediaDurationMs()}}, 0, 10000);
    // Confirming the quit notice stops the job; its cancel button would let the job go on.
    WhenShown(quit(), [&] { quit()->ensureButton()->click(); });
    editor()->form().saveButton->click();
    // Unlike a refusal, an accepted save returns while the job is still running, so the progress
    // dialog can be seen at this point.
    EXPECT_TRUE(progress()->isVisible());
    EXPECT_TRUE(editor()->IsExporting());
    progress()->closeButton()->click();
    EXPECT_FALSE(progress()->isVisible());
    EXPECT_TRUE(ClipsOf(QStringLiteral("short_selection")).isEmpty());
}

TEST_F(ExportFlowTest, PauseHoldsTheExportAndGoingOnFinishesIt) {
    const QString source = Recording(QStringLiteral("paused_export"));
    ASSERT_TRUE(OpenInEditor(source));
    SetSelection({{0, editor()->mediaDurationMs()}}, 1000, 15000);
    bool held = false;
    int valueWhileHeld = -1;
    WhenShown(quit(), [&] {
        SaveScreen(progress(), QStringLiteral("clip_progress"));
        SaveScreen(quit(), QStringLiteral("clip_quit_notice"));
        // Read once the job is held; this is the value the bar has to keep through the quiet
        // spell.
        valueWhileHeld = progress()->progressBar()->value();
        // The tray's recording entries are greyed while the export runs.
        MyWidgetAction* tray = RECMainWindowTestAccess(Main()).trayStartRow();
        EXPECT_TRUE(tray && tray->isDisabled());
        // A quiet spell in which the held job must not move on.
        held = QuietFor(1500, [&] {
            return progress()->progressBar()->value() != valueWhileHeld || finish()->isVisible() ||
                   !ClipsOf(QStringLiteral("paused_export")).isEmpty();
        });
        // Cancelling the quit notice resumes the export.
        quit()->cancelButton()->click();
    });
    bool finished = false;
    // Registered before saving, since the finish notice may come at any time once the job goes on.
    WhenShown(finish(), [&] {
        finished = true;
        finish()->ensureButton()->click();
    });
    editor()->form().saveButton->click();
    // The close button holds the job before the quit notice asks.
    progress()->closeButton()->click();
    // The flag starts as false, so this also fails when the quit notice never appeared.
    EXPECT_TRUE(held) << "the bar stood at " << valueWhileHeld;
    ASSERT_TRUE(WaitFor([&] { return finished && !editor()->isVisible(); }, kJobMs));
    MyWidgetAction* tray = RECMainWindowTestAccess(Main()).trayStartRow();
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->isDisabled());
    const QString out = ClipDialog::BuildOutputPath(source, 1);
    ASSERT_TRUE(QFileInfo(out).isFile());
    // One uninterrupted range of 14 s is expected: the pause must leave no gap or repeat in the
    // file.
    clipx::ExpectExportOf(clipx::RecorderFixture(16), out.toStdString(), {{1000, 15000}}, kRecorderFrame, true);
}

TEST_F(ExportFlowTest, StopLeavesNoFileAndTheEditorCanExportAgain) {
    const QString source = Recording(QStringLiteral("stopped_export"));
    ASSERT_TRUE(OpenInEditor(source));
    SetSelection({{0, 4000}, {6000, editor()->mediaDurationMs()}}, 0, 16000);
    // Taken after the selection is set, to show below that a stopped export leaves the user's cuts
    // as they were.
    const ClipRangeList kept = editor()->timeline().ranges();
    WhenShown(quit(), [&] { quit()->ensureButton()->click(); });
    editor()->form().saveButton->click();
    progress()->closeButton()->click();
    EXPECT_FALSE(progress()->isVisible());
    EXPECT_FALSE(editor()->IsExporting());
    EXPECT_EQ(editor()->form().maskWidget->width(), 0);
    // A quiet spell: no finish notice and no file come after the stop.
    EXPECT_TRUE(QuietFor(1000, [] {
        return finish()->isVisible() || !ClipsOf(QStringLiteral("stopped_export")).isEmpty();
    }));
    EXPECT_TRUE(FilesIn(TempFolder()).isEmpty());
    EXPECT_TRUE(editor()->isVisible());
    EXPECT_EQ(editor()->timeline().ranges(), kept);

    // Again, from 0 %.
    bool answered = false;
    QString first;
    WhenShown(finish(), [&] {
        finish()->ensureButton()->click();
        answered = true;
    });
    editor()->form().saveButton->click();
    // Read straight after the click: the label has to start anew and not show where the stopped
    // run ended.
    first = progress()->progressLabel()->text();
    EXPECT_EQ(first, QStringLiteral("0%"));
    ASSERT_TRUE(WaitFor([&] { return answered && !editor()->isVisible(); }, kJobMs));
    // The plain "_clip" name proves that the stopped run did not use up an index.
    EXPECT_EQ(ClipsOf(QStringLiteral("stopped_export")), QStringList{QStringLiteral("stopped_export_clip.mp4")});
}

TEST_F(ExportFlowTest, ClosingTheEditorDuringAHeldExportStopsIt) {
    const QString source = Recording(QStringLiteral("closed_export"));
    ASSERT_TRUE(OpenInEditor(source));
    SetSelection({{0, editor()->mediaDurationMs()}}, 0, 16000);
    WhenShown(quit(), [&] {
        // As the main window does before a recording starts from the tray.
        editor()->CloseAllDialogs();
        // Neither button of the notice is clicked. Closing it lets the click on the progress
        // dialog's close button return, and must not be taken as a wish to go on.
        quit()->close();
    });
    editor()->form().saveButton->click();
    progress()->closeButton()->click();
    EXPECT_FALSE(editor()->IsExporting());
    EXPECT_FALSE(progress()->isVisible());
    // The export's end is checked at once above, but the editor's window may take a moment to go,
    // hence the wait.
    ASSERT_TRUE(WaitFor([] { return !editor()->isVisible(); }, 5000));
    // A quiet spell: no clip comes after the stop.
    EXPECT_TRUE(QuietFor(500, [] { return !ClipsOf(QStringLiteral("closed_export")).isEmpty(); }));
    EXPECT_TRUE(FilesIn(TempFolder()).isEmpty());
}

TEST_F(ExportFlowTest, ClosingTheEditorAsTheJobEndsLeavesNoClip) {
    const QString source = Recording(QStringLiteral("ending_export"));
    ASSERT_TRUE(OpenInEditor(source));
    SetSelection({{0, editor()->mediaDurationMs()}}, 0, 16000);
    editor()->form().saveButton->click();
    // The job has made its copy, but no event has run to report its end.
    ASSERT_TRUE(testsupport::WaitUntil(
        [] { return !ClipsOf(QStringLiteral("ending_export")).isEmpty() && FilesIn(TempFolder()).isEmpty(); },
        kJobMs));
    // The finished clip already lies in the video folder here, so closing has to remove it and not
    // merely stop a running job. The job could get that far without events, which means it does
    // its copy outside the window's thread.
    editor()->CloseAllDialogs();
    EXPECT_FALSE(editor()->IsExporting());
    EXPECT_TRUE(ClipsOf(QStringLiteral("ending_export")).isEmpty());
    const QString out = ClipDialog::BuildOutputPath(source, 1);
    // The list must not have picked up the clip either. Index 1 is the name to look for, as this
    // source has no other clip.
    for (int row = 0; row < List()->LocalCount(); ++row) EXPECT_NE(List()->LocalPath(row), out) << row;
    // A quiet spell: the ended job's report finds it stopped.
    EXPECT_TRUE(QuietFor(500, [] {
        return finish()->isVisible() || !ClipsOf(QStringLiteral("ending_export")).isEmpty();
    }));
    EXPECT_TRUE(FilesIn(TempFolder()).isEmpty());
}

TEST_F(ExportFlowTest, AFailedJobOrCopyShowsTheFailureAndListsNothing) {
    // The job: a video whose pictures before its first key frame cannot be
    // cut from the start (the worker ends with -1).
    const QString nokey = Listed(QString::fromStdString(clipx::NoKeyStartFixture()), QStringLiteral("nokey"));
    ASSERT_FALSE(nokey.isEmpty());
    // The copy: the source's folder goes away while the job is held.
    const QString source = Recording(QStringLiteral("copy_fails"));
    // One way to fail per case: nokey fails in the worker, source only at the copy after the
    // cutting. Both have to reach the user through the same tip, each with its own text.
    struct Case {
        QString path;
        bool moveFolder;
        const char* text;
        const char* screen;
    } cases[] = {
        {nokey, false, "所选片段之前没有关键帧，无法导出", "clip_tip_job_failed"},
        {source, true, "视频无法保存到源视频所在文件夹", "clip_tip_copy_failed"},
    };
    // Kept in a variable for the moves below. VideoFolder() makes a missing folder, so calling it
    // while the folder is moved away would give the copy a place to write to and the failure would
    // not come.
    const QString folder = VideoFolder();
    const QString moved = folder + QStringLiteral(".moved");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        ASSERT_TRUE(OpenInEditor(c.path));
        // From 1 s on: the video without a key frame there cannot be cut.
        SetSelection({{0, editor()->mediaDurationMs()}}, 1000, 11000);
        const int listed = List()->LocalCount();
        QString text;
        WhenShown(tip(), [&] {
            text = tip()->tipText();
            SaveScreen(tip(), QString::fromLatin1(c.screen));
            tip()->ensureButton()->click();
        });
        if (c.moveFolder) {
            WhenShown(quit(), [&] {
                // Moved while the job is held, so it cannot reach its copy before the folder has
                // gone; the cancel click then lets it run into the failure.
                ASSERT_TRUE(QDir().rename(folder, moved));
                quit()->cancelButton()->click();
            });
        }
        editor()->form().saveButton->click();
        if (c.moveFolder) progress()->closeButton()->click();
        // The tip comes when the job ends and not during the save click, so its text serves as the
        // sign that it was shown and answered.
        ASSERT_TRUE(WaitFor([&] { return !text.isEmpty(); }, kJobMs));
        if (c.moveFolder) {
            // Put back before the checks below, which look into the folder again.
            ASSERT_TRUE(QDir().rename(moved, folder));
        }
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        EXPECT_FALSE(progress()->isVisible());
        EXPECT_FALSE(finish()->isVisible());
        EXPECT_EQ(editor()->form().maskWidget->width(), 0);
        EXPECT_TRUE(editor()->isVisible());
        EXPECT_EQ(List()->LocalCount(), listed);
        EXPECT_TRUE(ClipsOf(QFileInfo(c.path).completeBaseName()).isEmpty());
        EXPECT_TRUE(FilesIn(TempFolder()).isEmpty());
        CloseEditor();
    }
}

TEST_F(ExportFlowTest, AFileThatCannotBeClippedSaysWhyWhenItOpensAndAtSave) {
    // Pictures without colour: the list offers the H.264 file, the export
    // refuses it.
    const QString gray = Listed(QString::fromStdString(clipx::MadeBy(
                                    "gray.mp4", "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=12 "
                                                "-f lavfi -i sine=f=440:r=48000:duration=12 -pix_fmt gray "
                                                "-c:v libx264 -preset ultrafast -c:a aac -f mp4")),
                                QStringLiteral("gray"));
    ASSERT_FALSE(gray.isEmpty());
    const QString reason = QString::fromUtf8("视频的画面格式不支持剪辑");
    QString atOpen;
    WhenShown(tip(), [&] {
        atOpen = tip()->tipText();
        SaveScreen(tip(), QStringLiteral("clip_tip_not_clippable"));
        testsupport::SaveRootScreen(QStringLiteral("clip_tip_not_clippable_root"));
        tip()->ensureButton()->click();
    });
    ASSERT_TRUE(OpenInEditor(gray));
    // Waits for the tip to be gone too, because the same dialog has to appear a second time at
    // save.
    ASSERT_TRUE(WaitFor([&] { return !atOpen.isEmpty() && !tip()->isVisible(); }, 10000));
    EXPECT_EQ(atOpen, reason);

    // 12 s, long enough that the refusal cannot be the one for short selections.
    SetSelection({{0, editor()->mediaDurationMs()}}, 0, 12000);
    QString atSave;
    WhenShown(tip(), [&] {
        atSave = tip()->tipText();
        tip()->ensureButton()->click();
    });
    editor()->form().saveButton->click();
    EXPECT_EQ(atSave, reason);
    EXPECT_FALSE(progress()->isVisible());
    EXPECT_FALSE(editor()->IsExporting());
    EXPECT_TRUE(ClipsOf(QStringLiteral("gray")).isEmpty());
    EXPECT_TRUE(FilesIn(TempFolder()).isEmpty());
}

TEST_F(ExportFlowTest, ASourceDeletedBeforeTheExportIsRefused) {
    const QString source = Recording(QStringLiteral("deleted_source"));
    ASSERT_TRUE(OpenInEditor(source));
    SetSelection({{0, editor()->mediaDurationMs()}}, 0, 12000);
    // Removed after opening: on Linux a file that is already open stays readable without its name,
    // so the refusal has to come from looking at the path again when saving.
    ASSERT_TRUE(QFile::remove(source));
    QString text;
    WhenShown(tip(), [&] {
        text = tip()->tipText();
        tip()->ensureButton()->click();
    });
    editor()->form().saveButton->click();
    EXPECT_EQ(text, QString::fromUtf8("源视频已被删除，无法导出"));
    EXPECT_FALSE(progress()->isVisible());
    EXPECT_FALSE(editor()->IsExporting());
    EXPECT_TRUE(ClipsOf(QStringLiteral("deleted_source")).isEmpty());
}

}  // namespace
