/*
 * Gives each panel test a temporary video folder and an InfoListWidget set on it, plus the means
 * to fill and search that panel. A name stands for the same thing throughout: PathOf turns it into
 * a file path, Touch writes that file, AddRows adds its row and Row finds it again. Files and rows
 * are independent, so a test can have a row without a file. FixturePath stands apart from the
 * class and makes real MP4 files, each once per process.
 */
#include "ListsFixture.h"

#include <QDir>
#include <QFile>
#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QProcess>

#include <map>

#include "app/files/DeleteTipDialog.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

void ListsTest::SetUpTestSuite() { testsupport::TestApp(); }

void ListsTest::SetUp() {
    dir_ = std::make_unique<QTemporaryDir>(testsupport::TestTmpDir() + QStringLiteral("/videos-XXXXXX"));
    // A failure here ends the set-up before the panel exists. gtest then skips the test body but
    // still runs TearDown, where resetting a null list_ does no harm.
    ASSERT_TRUE(dir_->isValid());
    list_ = std::make_unique<InfoListWidget>(nullptr);
    list_->SetVideoDir(Folder());
}

void ListsTest::TearDown() {
    // The panel goes while its folder still exists; dir_ is removed only later, with the fixture
    // object.
    list_.reset();
    testsupport::FlushDeferredDeletes();
}

QString ListsTest::Touch(const QString& name) {
    const QString path = PathOf(name);
    QFile file(path);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // Three bytes of text, so the file exists and has a size but no media probe can accept it. It
    // is closed, and so written out, when file goes out of scope.
    file.write("mp4");
    return path;
}

void ListsTest::AddRows(const QStringList& names) {
    for (const QString& name : names) {
        const QString path = PathOf(name);
        // The file need not exist: QFileInfo reports size 0 for a missing one. Duration and size
        // text are fixed and say nothing about the file.
        list_->AddLocalVideoItem(path, QStringLiteral("00:00:01"), QStringLiteral("1.0KB"), QFileInfo(path).size());
    }
}

int ListsTest::RowIndex(const QString& name) const {
    for (int i = 0; i < list_->LocalCount(); ++i) {
        // Names are compared without folder and ending. With two rows of one name the upper one
        // wins.
        if (list_->LocalItem(i)->GetVideoName() == name) return i;
    }
    return -1;
}

MyQListWidgetItem* ListsTest::Row(const QString& name) const {
    const int i = RowIndex(name);
    return i < 0 ? nullptr : list_->LocalItem(i);
}

QAction* ListsTest::MenuEntry(const char* text) const {
    for (QAction* action : list_->rightMenu()->actions()) {
        // The text must match exactly. Callers use the result directly, so a changed menu text has
        // to be changed in the tests too.
        if (action->text() == QString::fromUtf8(text)) return action;
    }
    return nullptr;
}

DeleteTipDialog* ListsTest::Tip() const { return list_->findChild<DeleteTipDialog*>(); }

QString FixturePath(Fixture fixture) {
    static std::map<Fixture, QString> made;
    // Keyed by kind, so ffmpeg runs once for each kind however many tests ask for it.
    auto found = made.find(fixture);
    if (found != made.end()) return found->second;
    const QString folder = testsupport::TestTmpDir() + QStringLiteral("/fixtures");
    QDir().mkpath(folder);
    QStringList video{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=size=160x120:rate=10")};
    QStringList sound{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440:sample_rate=48000")};
    // -y overwrites a file of the same name instead of asking, which would hang a process without
    // a console.
    QStringList args{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error")};
    QString name;
    switch (fixture) {
    case Fixture::H264Aac:
        name = QString::fromUtf8("课堂 录像 aac");
        args << video << sound << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-c:a")
             << QStringLiteral("aac");
        break;
    case Fixture::H264Only:
        name = QString::fromUtf8("只有 画面");
        args << video << QStringLiteral("-c:v") << QStringLiteral("libx264");
        break;
    case Fixture::H264Mp3:
        name = QStringLiteral("h264 mp3");
        args << video << sound << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-c:a")
             << QStringLiteral("libmp3lame");
        break;
    case Fixture::SoundOnly:
        name = QString::fromUtf8("只有声音");
        args << sound << QStringLiteral("-c:a") << QStringLiteral("aac");
        break;
    }
    const QString path = folder + QStringLiteral("/") + name + QStringLiteral(".mp4");
    // Both lavfi sources are endless; -t 1 before the output path ends the file after one second.
    args << QStringLiteral("-t") << QStringLiteral("1") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
         << path;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    const bool done = ffmpeg.waitForFinished(120000);
    // A program that can't be started and one that runs past two minutes both make done false, so
    // exitCode() counts only for a finished run.
    EXPECT_TRUE(done && ffmpeg.exitCode() == 0) << name.toStdString();
    made[fixture] = path;
    return path;
}
