// The player window of the recordings list: opening a recording (name, clip
// button, the start one second in), the slider's press rule, renaming in
// place with the list row, the stored facts and the upload rows, a file
// deleted meanwhile, and the hand-over to the clip editor.

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "ClipFinishFixture.h"
#include "app/clip/ClipDialog.h"
#include "app/clip/Reelview.h"
#include "app/clip/Ui_QtAvPlayerWidget.h"
#include "app/core/IniStores.h"
#include "app/core/StringHelpers.h"
#include "app/files/InfoListWidget.h"
#include "app/files/MyQListWidgetItem.h"
#include "app/files/MyUploadListWidgetItem.h"
#include "app/files/DeleteTipDialog.h"
#include "platform/player/AVPlayer.h"
#include "tests/clipexport/ClipExportUtil.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"

using namespace clipfinish;
using testsupport::SaveScreen;
using testsupport::WaitFor;

namespace {

// Opens recordings in the shared player window by sending the list's own WatchVideo signal, waits
// until playback has moved, and then works the window's widgets as a user would. Results are
// compared on several sides that have to agree: the player, the list row, the stored facts, the
// upload rows and the file on disk. The window outlives a single test, so each one leaves it
// closed and plays files under names of its own.
class PlayerWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Main(); }
    void TearDown() override {
        // There may be no player yet when a test fails before its first Watch. Closing is not
        // instant, so the window's disappearance is waited for before the next test opens it
        // again.
        if (Reelview* p = GetReelview()) {
            if (p->isVisible()) {
                p->ClosePlayer();
                WaitFor([p] { return !p->isVisible(); }, 5000);
            }
        }
        testsupport::FlushDeferredDeletes();
    }

    static Reelview* player() { return GetReelview(); }
    static const Ui_QtAvPlayerWidget& ui() { return player()->form(); }
    static MyQListWidgetItem* RowOf(const QString& path) {
        // Searches by path, since row numbers shift as recordings are added; null when the file is
        // not listed.
        for (int i = 0; i < List()->LocalCount(); ++i)
            if (List()->LocalPath(i) == path) return List()->LocalItem(i);
        return nullptr;
    }
    // Watches the file as the list asks for it, and waits for the start.
    static bool Watch(const QString& path, bool fromUploadList = false, bool ableToClip = true) {
        // A file from the upload list is passed without a row, which is how the player is told
        // apart from a local recording here.
        MyQListWidgetItem* row = fromUploadList ? nullptr : RowOf(path);
        // A local file without a row is a failure; passing null on would silently test the upload
        // list's case.
        if (!fromUploadList && !row) return false;
        emit List()->WatchVideo(path, VideoFolder(), row, ableToClip);
        if (!player() || !testsupport::WaitShown(player())) return false;
        // Playing alone is not enough: a position above 0 shows that playback has really moved.
        return WaitFor([] { return player()->player()->isPlaying() && player()->player()->position() > 0; }, 30000);
    }
    // Opens the name edit, types text over the whole name and ends the edit
    // with key.
    static void Rename(const QString& text, Qt::Key key = Qt::Key_Return) {
        player()->activateWindow();
        // A widget has the keyboard focus only in the active window, so without this the focus
        // check below could not succeed. The fatal assertions leave just this helper; the caller
        // goes on and fails at its own checks.
        ASSERT_TRUE(QTest::qWaitForWindowActive(player(), 5000));
        ui().pushButton->click();
        ASSERT_TRUE(ui().lineEdit->isEnabled());
        ASSERT_TRUE(WaitFor([] { return ui().lineEdit->hasFocus(); }, 5000));
        // With the old name selected, the first character typed replaces it, and a single Delete
        // empties the field.
        ui().lineEdit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(ui().lineEdit, Qt::Key_Delete);
        } else {
            // Key events that carry the text, so that any character can be typed.
            for (const QChar c : text) {
                // Sent one character at a time, so the field accepts or refuses each by itself:
                // "a/b*c d" ends as "abcd".
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(ui().lineEdit, &press);
                QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(ui().lineEdit, &release);
            }
        }
        QTest::keyClick(ui().lineEdit, key);
        // A disabled field is the sign that the edit was ended by the key.
        ASSERT_FALSE(ui().lineEdit->isEnabled());
    }
    static QString PathOf(const QString& name) { return VideoFolder() + QLatin1Char('/') + name + ".mp4"; }
};

TEST_F(PlayerWindowTest, OpensOneSecondInWithItsNameAndTools) {
    const QString path = Recording(QStringLiteral("player_open"));
    ASSERT_TRUE(Watch(path));
    EXPECT_EQ(player()->size(), QSize(1026, 664));
    EXPECT_EQ(ui().lineEdit->text(), QStringLiteral("player_open"));
    EXPECT_FALSE(ui().lineEdit->isEnabled());
    EXPECT_TRUE(ui().pushButton->isVisible());
    EXPECT_TRUE(ui().vedioClipButton->isEnabled());
    EXPECT_TRUE(ui().horizontalSlider->isEnabled());
    // Files longer than a second start at 1000 ms.
    EXPECT_GE(player()->player()->position(), 1000);
    // The start lies at 1000 ms; the rest is leeway for playback that runs on until this check.
    EXPECT_LT(player()->player()->position(), 4000);
    EXPECT_EQ(ui().allTimeLabel->text(), QLatin1Char('/') + Reelview::TimeText(player()->player()->mediaStopPosition()));
    // Comparing as text works because the fields have a fixed width with leading zeros, so the
    // texts sort like the times.
    ASSERT_TRUE(WaitFor([] { return ui().curTimeLable->text() >= QStringLiteral("00:00:02"); }, 10000));
    // The rename button stands 8 px right of the centred name.
    const int nameWidth = QFontMetrics(ui().lineEdit->font()).horizontalAdvance(QStringLiteral("player_open"));
    // The name is centred on x = 150, so its right end lies half its width further: a name 80 px
    // wide puts the button at 150 + 40 + 8 = 198.
    EXPECT_NEAR(ui().pushButton->x(), 150 + nameWidth / 2 + 8, 3);
    SaveScreen(player(), QStringLiteral("player_window"));
    testsupport::SaveRootScreen(QStringLiteral("player_window_screen"));

    // A file of a second or less starts at its beginning.
    int rc = 0;
    const std::string shortFile = clipx::Dir() + "/short.mp4";
    clipx::Sh("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=0.9 -c:v libx264 -pix_fmt yuv420p '" +
                  shortFile + "'",
              &rc);
    // Without the made file the part below would have nothing to play.
    ASSERT_EQ(rc, 0);
    const QString shortPath = Listed(QString::fromStdString(shortFile), QStringLiteral("player_short"));
    player()->ClosePlayer();
    ASSERT_TRUE(WaitFor([] { return !player()->isVisible(); }, 5000));
    emit List()->WatchVideo(shortPath, VideoFolder(), RowOf(shortPath), true);
    ASSERT_TRUE(WaitFor([] { return player()->player()->isPlaying() && player()->player()->position() > 0; }, 30000));
    // A start at 1000 ms would lie behind the end of this 0.9 s file; anything under 800 shows
    // that it began at the front.
    EXPECT_LT(player()->player()->position(), 800);

    // Not to be clipped: the button is greyed and disabled.
    player()->ClosePlayer();
    ASSERT_TRUE(WaitFor([] { return !player()->isVisible(); }, 5000));
    // The same recording as at first, so only the last argument can account for the disabled
    // button.
    ASSERT_TRUE(Watch(path, false, false));
    EXPECT_FALSE(ui().vedioClipButton->isEnabled());
    EXPECT_TRUE(ui().vedioClipLabel->styleSheet().contains(QStringLiteral("video_icon_cut_dis.png")));
}

TEST_F(PlayerWindowTest, APressOnTheSliderNeverSeeksIntoTheFirstSecond) {
    const QString path = Recording(QStringLiteral("player_seek"));
    ASSERT_TRUE(Watch(path));
    // Playback has to be well past the expected range first; otherwise a position between 1000 and
    // 2500 could come from plain playing and not from the press.
    ASSERT_TRUE(WaitFor([] { return player()->player()->position() >= 4000; }, 20000));
    Slider* slider = ui().horizontalSlider;
    // The pixel that stands for 300 ms: with a maximum of 16000 and a width of 800 it is 300 /
    // 16000 * 800 = 15. The lower limit of 2 used below keeps the press off the slider's edge.
    const int x = int(300.0 / slider->maximum() * slider->width());
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(std::max(x, 2), slider->height() / 2));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(std::max(x, 2), slider->height() / 2));
    ASSERT_TRUE(WaitFor(
        [] {
            const qint64 p = player()->player()->position();
            // The press asks for about 300 ms but must land at 1000. The upper limit allows for
            // playback going on after the seek.
            return p >= 1000 && p < 2500;
        },
        10000))
        << player()->player()->position();
}

TEST_F(PlayerWindowTest, RenamesTheFileTheRowTheStoredFactsAndTheUploads) {
    const QString path = Recording(QStringLiteral("player_rename"));
    Recording(QStringLiteral("taken"));
    // Copied straight into the folder, so the list learns of it only by the reload. With "taken"
    // and "taken(1)" both listed, the next free number is 2.
    ASSERT_TRUE(QFile::copy(path, PathOf(QStringLiteral("taken(1)"))));
    ReloadList();
    UploadListItemInfo upload;
    upload.videoName = QStringLiteral("player_rename");
    // The upload entry names the recording by its path, which ties it to the file that is renamed
    // below.
    upload.videoPath = QStringToAnsi(path);
    upload.videoUuid = QStringLiteral("0123456789abcdef0123456789abcdef");
    List()->AddUploadItem(upload);
    // Fetched after the reload, which may have made new rows. The same pointer is used through all
    // the renames, so a rename has to change the row in place.
    MyQListWidgetItem* row = RowOf(path);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(Watch(path));

    // The cases build on each other: each starts from the name the one before it left, so their
    // order matters. "taken(2)" is typed again while it is the current name, and the empty text
    // then has to leave it standing.
    struct Case {
        QString typed;
        Qt::Key key;
        QString name;  // the name after the edit
    } cases[] = {
        {QString::fromUtf8("课堂_A1.b-(2)"), Qt::Key_Return, QString::fromUtf8("课堂_A1.b-(2)")},
        // Escape commits like Return.
        {QStringLiteral("Lesson3"), Qt::Key_Escape, QStringLiteral("Lesson3")},
        // Characters outside the rule are refused as they are typed.
        {QStringLiteral("a/b*c d"), Qt::Key_Return, QStringLiteral("abcd")},
        // At most 30 characters.
        {QStringLiteral("0123456789012345678901234567890123"), Qt::Key_Return,
         QStringLiteral("012345678901234567890123456789")},
        // A taken name gets the smallest number that no row of it uses.
        {QStringLiteral("taken"), Qt::Key_Return, QStringLiteral("taken(2)")},
        // The same name and an empty one change nothing.
        {QStringLiteral("taken(2)"), Qt::Key_Return, QStringLiteral("taken(2)")},
        {QString(), Qt::Key_Return, QStringLiteral("taken(2)")},
    };
    QString current = QStringLiteral("player_rename");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const QString before = PathOf(current);
        QString duration, size;
        // Read before the rename, because the facts move to the new path with the file.
        const bool stored = VideoFilesIni::Instance().ReadVideoInfo(before, &duration, &size);
        // A rename remembers where playback stood; it plays on from there.
        ASSERT_TRUE(WaitFor([] { return player()->player()->isPlaying() && player()->player()->position() > 0; },
                            10000));
        const bool playing = player()->player()->isPlaying();
        Rename(c.typed, c.key);
        const QString after = PathOf(c.name);
        EXPECT_TRUE(QFileInfo(after).isFile());
        if (after != before) {
            EXPECT_FALSE(QFileInfo::exists(before));
            if (stored) {
                QString d2, s2;
                EXPECT_TRUE(VideoFilesIni::Instance().ReadVideoInfo(after, &d2, &s2));
                EXPECT_EQ(d2, duration);
            }
            // The file changed its name, so playback was interrupted and the place to go on from
            // has to be remembered.
            EXPECT_GT(player()->resumePosition(), 0);
        } else {
            // When the name stays the same there is no reason to stop playback.
            EXPECT_EQ(player()->player()->isPlaying(), playing) << "not interrupted";
        }
        EXPECT_EQ(row->GetVideoName(), c.name);
        EXPECT_EQ(row->GetSavedName(), c.name);
        EXPECT_EQ(player()->videoName(), c.name);
        // The field shows the name shortened to 275 px, while the row and the player keep it in
        // full.
        EXPECT_EQ(ui().lineEdit->text(), Reelview::ElideName(c.name, 275));
        EXPECT_TRUE(ui().pushButton->isVisible());
        EXPECT_EQ(ui().lineEdit->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        // Playing again, on the file under its new name.
        ASSERT_TRUE(WaitFor([] { return player()->player()->isPlaying(); }, 10000));
        current = c.name;
    }
    auto* uploadRow = dynamic_cast<MyUploadListWidgetItem*>(List()->uploadList()->item(0));
    ASSERT_TRUE(uploadRow);
    // The upload row followed the file through the whole chain of names, not just the first one.
    EXPECT_EQ(uploadRow->GetVideoName(), QStringLiteral("taken(2)"));
    // The recordings that held the wanted names must still be there: a clash gives a new number
    // and never replaces a file.
    EXPECT_TRUE(QFileInfo(PathOf(QStringLiteral("taken"))).isFile());
    EXPECT_TRUE(QFileInfo(PathOf(QStringLiteral("taken(1)"))).isFile());

    // Renamed while stopped, it stays stopped.
    player()->player()->stop();
    ASSERT_TRUE(WaitFor([] { return !player()->player()->isPlaying(); }, 5000));
    Rename(QStringLiteral("stopped_rename"));
    EXPECT_TRUE(QFileInfo(PathOf(QStringLiteral("stopped_rename"))).isFile());
    // Passes only if playback does not start at any moment of the half second.
    EXPECT_TRUE(testsupport::QuietFor(500, [] { return player()->player()->isPlaying(); }));
}

TEST_F(PlayerWindowTest, AFileDeletedMeanwhileShowsTheListsTip) {
    const QString path = Recording(QStringLiteral("player_deleted"));
    ASSERT_TRUE(Watch(path));
    ASSERT_TRUE(QFile::remove(path));
    ui().pushButton->click();
    // The missing file is noticed at the click, before the name can be edited.
    EXPECT_FALSE(ui().lineEdit->isEnabled());
    // The tip belongs to the list and not to the player, so it is looked for there. It is still
    // open after the click has returned, which is why no WhenShown answer is needed.
    DeleteTipDialog* tip = List()->findChild<DeleteTipDialog*>();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->tipType(), 7);
    bool found = false;
    // Searched over all labels, so the check does not depend on which of them carries the text.
    for (QLabel* label : tip->findChildren<QLabel*>())
        if (label->text() == QString::fromUtf8("该文件已被删除，无法重命名")) found = true;
    EXPECT_TRUE(found);
    tip->close();
}

TEST_F(PlayerWindowTest, FromTheUploadListThereIsNoRename) {
    const QString path = Recording(QStringLiteral("player_upload"));
    ASSERT_TRUE(Watch(path, true));
    EXPECT_FALSE(ui().pushButton->isVisible());
    // After the end, play/pause plays the file from its name and folder.
    player()->player()->stop();
    ASSERT_TRUE(WaitFor([] { return !player()->player()->isPlaying(); }, 5000));
    ui().playOrPauseButton->click();
    // From 1000 ms on, as a fresh opening of a file longer than a second does.
    EXPECT_TRUE(WaitFor([] { return player()->player()->isPlaying() && player()->player()->position() >= 1000; },
                        30000));
}

TEST_F(PlayerWindowTest, TheClipButtonHandsTheFileToTheEditor) {
    // The editor has to be closed beforehand, so that its appearance below comes from the clip
    // button.
    CloseEditor();
    const QString path = Recording(QStringLiteral("player_clip"));
    ASSERT_TRUE(Watch(path));
    QString opened;
    WhenShown(Editor(), [&] {
        opened = Editor()->filePath();
        // The editor must be closed from inside the callback, or the click on the clip button
        // would not return.
        Editor()->CloseAllDialogs();
    });
    ui().vedioClipButton->click();
    EXPECT_EQ(opened, path);
    EXPECT_TRUE(WaitFor([] { return !player()->isVisible(); }, 5000));
    // Closing the editor must leave neither window behind.
    EXPECT_TRUE(WaitFor([] { return !Editor()->isVisible(); }, 5000));
}

TEST(PlayerNames, TheRenameRule) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"a", true},
        {"课堂录像", true},
        {"Lesson_01.final-(2)", true},
        {"012345678901234567890123456789", true},
        {"0123456789012345678901234567890", false},
        {"", false},
        {"a b", false},
        {"a/b", false},
        {"a*b", false},
        {"ａ", false},  // a full-width letter
        {"é", false},
    };
    // The name is added to the message to tell the cases apart. The pair of 30 and 31 digits marks
    // the length limit, and the full-width letter and "é" show that being a letter is not enough
    // to be allowed.
    for (const Case& c : cases) EXPECT_EQ(Reelview::IsValidName(QString::fromUtf8(c.name)), c.valid) << c.name;
    // 3723 s = 1 h (3600) + 2 min (120) + 3 s.
    EXPECT_EQ(Reelview::TimeText(3723000), QStringLiteral("01:02:03"));
    // Hours wrap after a day: 24 h and 5 s show as five seconds.
    EXPECT_EQ(Reelview::TimeText(24LL * 3600 * 1000 + 5000), QStringLiteral("00:00:05"));
}

}  // namespace
