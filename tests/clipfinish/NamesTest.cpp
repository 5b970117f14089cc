// The export's names and folders, the file operations that never replace a
// file, renaming a recording with its stored facts, and the failing source
// that the window tests use for a job ending with -1.

#include <gtest/gtest.h>

#include <errno.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/clip/ClipDialog.h"
#include "app/clip/Mp4FileClip.h"
#include "app/core/IniStores.h"
#include "app/files/RecordingRename.h"
#include "platform/fileman/FileOps.h"
#include "tests/clipexport/ClipExportUtil.h"
#include "tests/support/TestApp.h"

namespace {

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ClipNames, OutputAndTemporaryPaths) {
    struct Case {
        const char* source;
        int index;
        const char* out;
    } cases[] = {
        {"/v/lesson.mp4", 1, "/v/lesson_clip.mp4"},
        {"/v/lesson.mp4", 2, "/v/lesson_clip2.mp4"},
        {"/v/lesson.mp4", 13, "/v/lesson_clip13.mp4"},
        {"/v/lesson.01.mp4", 1, "/v/lesson.01_clip.mp4"},
        // A "." of a folder is no extension.
        {"/v.d/lesson", 1, "/v.d/lesson_clip.mp4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipDialog::BuildOutputPath(QString::fromUtf8(c.source), c.index), QString::fromUtf8(c.out))
            << c.source << " " << c.index;
    }
    EXPECT_EQ(ClipDialog::BuildTempPath(QStringLiteral("/t/tmpVedioData"), QStringLiteral("/v/课堂_clip2.mp4")),
              QString::fromUtf8("/t/tmpVedioData/课堂_clip2.mp4"));

    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/lesson.mp4");
    EXPECT_EQ(ClipDialog::FreeOutputIndex(source), 1);
    ASSERT_TRUE(Write(dir.path() + QStringLiteral("/lesson_clip.mp4"), "a"));
    EXPECT_EQ(ClipDialog::FreeOutputIndex(source), 2);
    ASSERT_TRUE(Write(dir.path() + QStringLiteral("/lesson_clip2.mp4"), "b"));
    ASSERT_TRUE(QDir().mkdir(dir.path() + QStringLiteral("/lesson_clip3.mp4")));
    EXPECT_EQ(ClipDialog::FreeOutputIndex(source), 4);
}

TEST(ClipNames, ExportListIsTheKeptRangesCutToTheHandles) {
    struct Case {
        ClipRangeList kept;
        qint64 left, right;
        ClipTimeVec out;
    } cases[] = {
        {{{0, 5000}, {8000, 20000}}, 2000, 15000, {{2000, 5000}, {8000, 15000}}},
        {{{0, 20000}}, 0, 9999, {{0, 9999}}},
        // A range before the left handle, one after the right, one holding both.
        {{{0, 1000}, {3000, 4000}, {9000, 12000}}, 2000, 8000, {{3000, 4000}}},
        {{{0, 20000}}, 3000, 7000, {{3000, 7000}}},
        // Ranges touching a handle: what lies beyond it is not kept.
        {{{0, 2000}, {2000, 6000}, {6000, 9000}}, 2000, 6000, {{2000, 6000}}},
        {{}, 0, 1000, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipDialog::ExportRanges(c.kept, c.left, c.right), c.out)
            << ClipTimeline::RangesText(c.kept).toStdString() << " " << c.left << ".." << c.right;
    }
}

TEST(ClipNames, TemporaryFolderIsMadeOneLevelAtATime) {
    testsupport::TestApp();
    const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    ASSERT_FALSE(data.isEmpty());
    // From nothing, the user's data location included.
    QDir(data).removeRecursively();
    const QString folder = ClipDialog::GetTempFolder();
    EXPECT_EQ(folder, data + QStringLiteral("/Zentro/Lumora/tmpVedioData"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(ClipDialog::GetTempFolder(), folder) << "again, with every level there";
    // A file in the place of "Lumora": the folder cannot be made, its name is
    // still given and is no folder.
    QDir(data + QStringLiteral("/Zentro")).removeRecursively();
    ASSERT_TRUE(QDir().mkdir(data + QStringLiteral("/Zentro")));
    ASSERT_TRUE(Write(data + QStringLiteral("/Zentro/Lumora"), "x"));
    EXPECT_EQ(ClipDialog::GetTempFolder(), folder);
    EXPECT_FALSE(QFileInfo(folder).isDir());
    QDir(data + QStringLiteral("/Zentro")).removeRecursively();
    // A file in the place of "Zentro": no folder at all.
    ASSERT_TRUE(Write(data + QStringLiteral("/Zentro"), "x"));
    EXPECT_EQ(ClipDialog::GetTempFolder(), QString());
    QFile::remove(data + QStringLiteral("/Zentro"));
}

TEST(FileOps, NeitherRenameNorCopyReplacesAFile) {
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a.mp4");
    const QString b = dir.path() + QString::fromUtf8("/课堂 b.mp4");
    const QString c = dir.path() + QStringLiteral("/c.mp4");
    ASSERT_TRUE(Write(a, "first"));
    ASSERT_TRUE(Write(b, "second"));
    int error = 0;
    EXPECT_FALSE(plat::RenameNoReplace(a, b, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(Read(a), "first");
    EXPECT_EQ(Read(b), "second");
    EXPECT_TRUE(plat::RenameNoReplace(a, c, &error));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(Read(c), "first");
    EXPECT_FALSE(plat::RenameNoReplace(a, dir.path() + QStringLiteral("/d.mp4"), &error));
    EXPECT_EQ(error, ENOENT);

    // A copy of 3 MB and some: several rounds of the copy loop.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 31 + i / 4096);
    ASSERT_TRUE(Write(a, big));
    EXPECT_FALSE(plat::CopyToNewFile(a, b, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(Read(b), "second");
    // A dangling link is taken too: the copy does not write through it.
    const QString link = dir.path() + QStringLiteral("/link.mp4");
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/nowhere.mp4"), link));
    EXPECT_FALSE(plat::CopyToNewFile(a, link, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/nowhere.mp4")));
    const QString copy = dir.path() + QStringLiteral("/copy.mp4");
    EXPECT_TRUE(plat::CopyToNewFile(a, copy, &error));
    EXPECT_EQ(Read(copy), big);
    // A missing folder: nothing made.
    EXPECT_FALSE(plat::CopyToNewFile(a, dir.path() + QStringLiteral("/gone/x.mp4"), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(plat::CopyToNewFile(dir.path() + QStringLiteral("/missing.mp4"), c + QStringLiteral("2"), &error));
    EXPECT_FALSE(QFileInfo::exists(c + QStringLiteral("2")));
}

TEST(RecordingRename, FileAndStoredFactsMoveTogetherOrNotAtAll) {
    testsupport::TestApp();
    QTemporaryDir dir;
    const QString from = dir.path() + QStringLiteral("/lesson.mp4");
    const QString to = dir.path() + QString::fromUtf8("/课堂_1.mp4");
    const QString taken = dir.path() + QStringLiteral("/taken.mp4");
    ASSERT_TRUE(Write(from, "video"));
    ASSERT_TRUE(Write(taken, "other"));
    VideoFilesIni& ini = VideoFilesIni::Instance();
    ini.WriteVideoInfo(from, QStringLiteral("12"), QStringLiteral("5"));
    QString duration, size;

    EXPECT_FALSE(RenameRecording(nullptr, from, taken));
    EXPECT_EQ(Read(from), "video");
    EXPECT_EQ(Read(taken), "other");
    ASSERT_TRUE(ini.ReadVideoInfo(from, &duration, &size));
    EXPECT_EQ(duration, QStringLiteral("12"));
    EXPECT_FALSE(ini.ReadVideoInfo(taken, &duration, &size));

    EXPECT_TRUE(RenameRecording(nullptr, from, to));
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(Read(to), "video");
    EXPECT_FALSE(ini.ReadVideoInfo(from, &duration, &size));
    ASSERT_TRUE(ini.ReadVideoInfo(to, &duration, &size));
    EXPECT_EQ(duration, QStringLiteral("12"));
    EXPECT_EQ(size, QStringLiteral("5"));
}

TEST(ClipFixtures, AVideoThatStartsWithoutAKeyFrameEndsTheJobWithMinusOne) {
    const std::string source = clipx::NoKeyStartFixture();
    ASSERT_FALSE(source.empty());
    clipx::Sink sink;
    CMp4FileClip clip(&sink);
    ASSERT_TRUE(clip.PrepareMp4File(source.c_str()));
    // From 1 s on: no key frame lies at or before the start.
    ASSERT_TRUE(clip.StartClipMp4File((clipx::Dir() + "/nokey_out.mp4").c_str(), {{1000, 11000}}, 100));
    ASSERT_TRUE(sink.WaitStop());
    clip.StopClipMp4File();
    EXPECT_EQ(sink.result(), CMp4FileClip::kClipNoKeyFrame);
}

}  // namespace
