// The recordings list and the start-up recovery against the files of the
// videos folder, as a session starts on it: every .mp4 listed once, in the
// order of the files' times, with its own length and size; a stored entry
// used only while it is whole and of the file's size; only the program's own
// unfinished recordings optimised, never through a link, nothing planted
// beside them touched; recordings and screenshots never written through a
// link planted at their next names.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTime>

#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/core/DataFolder.h"
#include "app/core/IniFile.h"
#include "app/core/IniStores.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfoJson.h"
#include "app/files/InfoListWidget.h"
#include "app/files/MyQListWidgetItem.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using namespace testsupport;

namespace {

// Owner of the files another user plants in a shared folder.
constexpr uid_t kOtherUser = 4242;

// The program's standard output; its error output in *errors.
QByteArray Run(const QString& program, const QStringList& args, int* exitCode = nullptr,
               QByteArray* errors = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (errors) *errors = p.readAllStandardError();
    return p.readAllStandardOutput();
}

// A short lesson made by ffmpeg: test pictures and a tone.
void MakeMedia(const QString& path, int seconds, bool fragmented = false) {
    QStringList args{"-v", "error", "-f", "lavfi", "-i",
                     QStringLiteral("testsrc=size=160x120:rate=10:duration=%1").arg(seconds), "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:v", "libx264", "-preset",
                     "ultrafast", "-c:a", "aac"};
    if (fragmented) args << "-movflags" << "frag_keyframe+empty_moov";
    int code = 0;
    QByteArray errors;
    Run(QStringLiteral("ffmpeg"), args << path, &code, &errors);
    ASSERT_EQ(code, 0) << path.toStdString() << ": " << errors.toStdString();
}

void WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
}

QByteArray Md5(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
}

void SetTime(const QString& path, const QDateTime& when) {
    const timespec t{static_cast<time_t>(when.toSecsSinceEpoch()), 0};
    const timespec times[2] = {t, t};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A file of another user (when the test may give one away).
void GiveAway(const QString& path) {
    if (geteuid() != 0) return;
    ASSERT_EQ(lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
}

bool IsLink(const QString& path) {
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whole seconds of a media file as ffprobe reads it; 0 for a file that is
// no media.
int ProbeSeconds(const QString& path) {
    const QByteArray out = Run(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of",
                                                           "default=nw=1:nk=1", path});
    bool ok = false;
    const double seconds = QString::fromUtf8(out).trimmed().toDouble(&ok);
    return ok ? static_cast<int>(std::floor(seconds + 0.0005)) : 0;
}

struct Shown {
    QString name;
    QString duration;
    QString sizeText;
    qint64 bytes = 0;
};

std::vector<Shown> ListedRows(InfoListWidget* list) {
    std::vector<Shown> rows;
    for (int i = 0; i < list->LocalCount(); ++i) {
        MyQListWidgetItem* item = list->LocalItem(i);
        Shown row;
        row.name = item->GetVideoName();
        row.sizeText = item->GetVideoSize();
        row.bytes = item->GetVideoByteSize();
        if (QWidget* widget = list->localList()->itemWidget(item)) {
            if (auto* label = widget->findChild<QLabel*>(QStringLiteral("videoTimeLabel"))) row.duration = label->text();
        }
        rows.push_back(row);
    }
    return rows;
}

// Whether a size text ("812.5KB", "3.4MB") stands for that many bytes.
bool SizeTextFits(const QString& text, qint64 bytes) {
    const QString unit = text.right(2);
    const double scale = unit == QLatin1String("GB")   ? 1024.0 * 1024 * 1024
                         : unit == QLatin1String("MB") ? 1024.0 * 1024
                                                       : 1024.0;
    bool ok = false;
    const double value = text.left(text.size() - 2).toDouble(&ok);
    return ok && std::fabs(value - bytes / scale) <= 0.05 + 1e-9;
}

// What the list shows against the .mp4 files of the folder, as a list of
// faults (empty when it is right): each file in one row with its name, its
// length (within the second ffprobe rounds to) and its size; no row without
// a file; newer files above older ones.
QStringList ListFaults(const QString& dir, InfoListWidget* list, std::map<QString, int>* seconds) {
    QStringList faults;
    const std::vector<Shown> rows = ListedRows(list);
    QStringList names;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString file = f.fileName();
        if (file.mid(file.lastIndexOf('.') + 1) != QLatin1String("mp4")) continue;
        const QString name = file.left(file.lastIndexOf('.'));
        names << name;
        std::vector<Shown> mine;
        for (const Shown& row : rows)
            if (row.name == name) mine.push_back(row);
        if (mine.size() != 1) {
            faults << QStringLiteral("%1: %2 rows").arg(file).arg(mine.size());
            continue;
        }
        const QString key = f.canonicalFilePath() + QString::number(f.size());
        if (!seconds->count(key)) (*seconds)[key] = ProbeSeconds(f.absoluteFilePath());
        const int expected = seconds->at(key);
        const int shown = QTime(0, 0).secsTo(QTime::fromString(mine[0].duration, QStringLiteral("hh:mm:ss")));
        if (std::abs(shown - expected) > 1)
            faults << QStringLiteral("%1: length %2, the file %3 s").arg(file, mine[0].duration).arg(expected);
        if (mine[0].bytes != f.size() || !SizeTextFits(mine[0].sizeText, f.size()))
            faults << QStringLiteral("%1: size %2 (%3 B), the file %4 B")
                          .arg(file, mine[0].sizeText)
                          .arg(mine[0].bytes)
                          .arg(f.size());
    }
    for (const Shown& row : rows)
        if (!names.contains(row.name)) faults << QStringLiteral("%1: a row without a file").arg(row.name);
    for (size_t i = 1; i < rows.size(); ++i) {
        const QDateTime above = QFileInfo(dir + '/' + rows[i - 1].name + ".mp4").lastModified();
        const QDateTime below = QFileInfo(dir + '/' + rows[i].name + ".mp4").lastModified();
        if (above < below) faults << QStringLiteral("%1 stands above the newer %2").arg(rows[i - 1].name, rows[i].name);
    }
    return faults;
}

// The stored entry of a file: empty when there is none, else its two values
// ("no find" for a missing one).
QStringList StoredEntry(const QString& file) {
    QString duration;
    QString size;
    if (!VideoFilesIni::Instance().ReadVideoInfo(file, &duration, &size)) return {};
    return {duration, size};
}

// Writes the entry of file as the list stores one, in a child process that
// strace kills at its second file replacement: between the two stores of an
// entry written in two. The child is the test below, run alone.
void WriteEntryKilledMidway(const QString& file, int seconds, qint64 size) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_ENTRY_FILE"), file);
    env.insert(QStringLiteral("LUMORA_ENTRY_SECONDS"), QString::number(seconds));
    env.insert(QStringLiteral("LUMORA_ENTRY_SIZE"), QString::number(size));
    child.setProcessEnvironment(env);
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    child.start(QStringLiteral("strace"),
                {"-qq", "-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                 "inject=rename,renameat,renameat2:signal=KILL:when=2", self, "--gtest_also_run_disabled_tests",
                 "--gtest_filter=EntryStoreChild.DISABLED_WritesOneEntry"});
    ASSERT_TRUE(child.waitForFinished(60000));
}

// Holds the recording manager's thread from now until released: what it is
// given meanwhile (a left recording's optimise step) waits.
class ManagerThreadHold {
public:
    ManagerThreadHold() : m_state(std::make_shared<State>()) {
        QMetaObject::invokeMethod(
            CMp4RecordMgr::Instance(),
            [state = m_state] {
                std::unique_lock<std::mutex> lock(state->mutex);
                state->held = true;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->changed.wait(lock, [&] { return m_state->held; });
    }
    ~ManagerThreadHold() { Release(); }
    void Release() {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};

class ListTruthTest : public RecordingWindowTest {
protected:
    void SetUp() override {
        RecordingWindowTest::SetUp();
        if (HasFatalFailure()) return;
        m_outside = FreshTestDir(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                 QStringLiteral("_outside"));
        // The session starts on the folder, as the next start of the program.
        UserInfoJson::Instance().WriteUserInfo(QStringLiteral("defaultVideoPath"), m_dir);
    }

    QString In(const QString& name) const { return m_dir + '/' + name; }

    // Records seconds into file through the recording manager alone, as a
    // run ended by a kill leaves it: closed, never optimised nor finished.
    void RecordLeft(const QString& file, int ms) {
        CMp4RecordMgr* mgr = CMp4RecordMgr::Instance();
        ASSERT_EQ(mgr->StartRecord(QStringToAnsi(file).c_str(), 200, 150, 320, 240, 10, 100000, false), 1);
        Spin(ms);  // the length of the recording
        mgr->StopRecord();
        ASSERT_TRUE(CMp4RecordMgr::IsFragmentedMp4(file));
    }

    void ExpectListRight(const char* when) {
        RECMainWindowTestAccess a(m_window.get());
        QStringList faults;
        WaitFor(
            [&] {
                faults = ListFaults(m_dir, a.infoList(), &m_seconds);
                return faults.isEmpty();
            },
            30000, 200);
        EXPECT_TRUE(faults.isEmpty()) << when << ":\n" << faults.join('\n').toStdString();
    }

    QString m_outside;
    std::map<QString, int> m_seconds;
};

TEST_F(ListTruthTest, EveryFileOnceWithItsOwnLengthAndSizeAndNothingWrittenThroughALink) {
    const QDateTime t0 = QDateTime::fromString(QStringLiteral("2025-03-01T08:00:00"), Qt::ISODate);
    int minute = 0;
    const auto next = [&] { return t0.addSecs(60 * ++minute); };

    // A same-time pair: files copied with their times kept.
    MakeMedia(In("same_a.mp4"), 2);
    MakeMedia(In("same_b.mp4"), 5);
    const QDateTime same = next();
    SetTime(In("same_a.mp4"), same);
    SetTime(In("same_b.mp4"), same);
    // A dotted pair: both names cut before their first dot make one section.
    MakeMedia(In("第3.1课.mp4"), 2);
    SetTime(In("第3.1课.mp4"), next());
    MakeMedia(In("第3.2课.mp4"), 5);
    SetTime(In("第3.2课.mp4"), next());
    // A half entry: the length stored, the size never.
    MakeMedia(In("half.mp4"), 3);
    SetTime(In("half.mp4"), next());
    CIniFile((GetDataDirRuleA() + "/MyVideoFiles.ini").toStdWString())
        .WriteString(L"half", L"videoDuration", L"3");
    // An entry of another size: a file replaced under the same name.
    MakeMedia(In("resized.mp4"), 5);
    SetTime(In("resized.mp4"), next());
    VideoFilesIni::Instance().WriteVideoInfo(In("resized.mp4"), QStringLiteral("99"), QStringLiteral("123"));
    // A foreign fragmented MP4, copied into the folder.
    MakeMedia(In("foreign.mp4"), 3, true);
    SetTime(In("foreign.mp4"), next());
    const QByteArray foreignMd5 = Md5(In("foreign.mp4"));
    const QDateTime foreignTime = QFileInfo(In("foreign.mp4")).lastModified();
    // A finished recording with another user's files at the optimise step's
    // names beside it.
    MakeMedia(In("kept.mp4"), 4);
    SetTime(In("kept.mp4"), next());
    const QByteArray keptMd5 = Md5(In("kept.mp4"));
    for (const char* planted : {"kept.mp4.mp4", "kept.mp4.mp4.Ab12Cd"}) {
        WriteText(In(planted), "not a recording\n");
        SetTime(In(planted), next());
        GiveAway(In(planted));
    }
    // A link to a fragmented file outside the folder.
    MakeMedia(m_outside + "/elsewhere.mp4", 2, true);
    const QByteArray elsewhereMd5 = Md5(m_outside + "/elsewhere.mp4");
    ASSERT_EQ(symlink(QFile::encodeName(m_outside + "/elsewhere.mp4").constData(),
                      QFile::encodeName(In("linked.mp4")).constData()),
              0);
    SetTime(m_outside + "/elsewhere.mp4", next());
    // A kill between the two stores of an entry.
    MakeMedia(In("killed.mp4"), 4);
    SetTime(In("killed.mp4"), next());
    WriteEntryKilledMidway(In("killed.mp4"), ProbeSeconds(In("killed.mp4")), QFileInfo(In("killed.mp4")).size());
    const QStringList afterKill = StoredEntry(In("killed.mp4"));
    EXPECT_TRUE(afterKill.isEmpty() || !afterKill.contains(QStringLiteral("no find")))
        << "a half entry: " << afterKill.join(',').toStdString();
    // A recording of the program left unfinished by a kill, with another
    // user's file at its optimised copy's name.
    RecordLeft(In("left.mp4"), 2500);
    SetTime(In("left.mp4"), next());
    WriteText(In("left.mp4.mp4"), "not a recording\n");
    SetTime(In("left.mp4.mp4"), next());
    GiveAway(In("left.mp4.mp4"));

    // The next start on the folder: the recovery, then the list. The
    // recovery is held until the list shows the left recording as it was,
    // as a long one takes its time.
    auto hold = std::make_unique<ManagerThreadHold>();
    const qint64 leftSize = QFileInfo(In("left.mp4")).size();
    OpenWindow(QRect(200, 150, 646, 486));
    RECMainWindowTestAccess a(m_window.get());
    // The files to be measured are measured off the GUI thread: their rows
    // come only once the window serves its events.
    EXPECT_EQ(a.infoList()->LocalCount(), 0);
    ASSERT_TRUE(WaitShown(m_window.get()));
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const Shown& row : ListedRows(a.infoList()))
                if (row.name == "left" && row.bytes == leftSize) return true;
            return false;
        },
        30000));
    hold.reset();
    EXPECT_TRUE(WaitFor([&] { return !CMp4RecordMgr::IsFragmentedMp4(In("left.mp4")); }, 30000));
    ExpectListRight("the session's list");

    EXPECT_EQ(Md5(In("foreign.mp4")), foreignMd5);
    EXPECT_EQ(QFileInfo(In("foreign.mp4")).lastModified(), foreignTime);
    EXPECT_EQ(Md5(In("kept.mp4")), keptMd5);
    for (const char* planted : {"kept.mp4.mp4", "kept.mp4.mp4.Ab12Cd", "left.mp4.mp4"}) {
        // A file of the teacher's own beside a left recording is the
        // optimise step's: it goes.
        if (geteuid() != 0 && QLatin1String(planted) == QLatin1String("left.mp4.mp4")) continue;
        QFile f(In(planted));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == "not a recording\n") << planted;
    }
    EXPECT_TRUE(IsLink(In("linked.mp4")));
    EXPECT_EQ(Md5(m_outside + "/elsewhere.mp4"), elsewhereMd5);
    EXPECT_GE(ProbeSeconds(In("left.mp4")), 2);
    // The entries that were not right are whole and right now (the dotted
    // pair's one section holds whichever was measured last).
    for (const char* file : {"half.mp4", "resized.mp4", "killed.mp4", "left.mp4"}) {
        const QStringList entry = StoredEntry(In(file));
        EXPECT_EQ(entry.value(1).toStdString(), std::to_string(QFileInfo(In(file)).size())) << file;
    }
    EXPECT_EQ(StoredEntry(In("half.mp4")).value(0).toInt(), ProbeSeconds(In("half.mp4")));

    // Links planted at the next recording names and their screenshots' names,
    // pointing at files of the teacher outside the folder.
    const QString notes = m_outside + "/lesson-plan.txt";
    const QString photo = m_outside + "/photo.jpg";
    WriteText(notes, "the teacher's lesson plan\n");
    WriteText(photo, "the teacher's photo\n");
    QDir().mkpath(In("picture"));
    QStringList links;
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = -2; s < 120; ++s) {
        const QString name = now.addSecs(s).toString(QStringLiteral("yyyyMMdd_hhmmss"));
        const QStringList planted{In(name + ".mp4"), In("picture/" + name + "_1.jpg"),
                                  In("picture/" + name + "(1)_1.jpg")};
        for (const QString& link : planted) {
            const QString target = link.endsWith(".mp4") ? notes : photo;
            ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
            links << link;
        }
    }
    TestMainWindow& w = *m_window;
    w.ui->startAndPauseButton->click();
    ASSERT_EQ(State(), RECORD_STATE_STARTED);
    Spin(1500);  // the recording's first part
    w.on_screenShot();
    QFileInfoList shots;
    EXPECT_TRUE(WaitFor(
        [&] {
            shots.clear();
            for (const QFileInfo& f : QDir(In("picture")).entryInfoList(QDir::Files | QDir::System))
                if (!f.isSymLink()) shots << f;
            return !shots.isEmpty();
        },
        10000));
    Spin(1000);  // the rest of the recording
    w.ui->endRecordButton->click();
    WaitOptimised();

    const QString recording = w.GetCurrentRecordPath();
    EXPECT_FALSE(IsLink(recording)) << recording.toStdString();
    EXPECT_FALSE(links.contains(recording)) << recording.toStdString();
    EXPECT_EQ(QFileInfo(recording).absolutePath(), m_dir);
    EXPECT_GE(ProbeSeconds(recording), 2);
    QFile notesFile(notes);
    EXPECT_TRUE(notesFile.open(QIODevice::ReadOnly) && notesFile.readAll() == "the teacher's lesson plan\n");
    QFile photoFile(photo);
    EXPECT_TRUE(photoFile.open(QIODevice::ReadOnly) && photoFile.readAll() == "the teacher's photo\n");
    for (const QString& link : links) EXPECT_TRUE(IsLink(link)) << link.toStdString();
    ASSERT_EQ(shots.size(), 1);
    const QString base = QFileInfo(recording).completeBaseName();
    EXPECT_TRUE(shots[0].fileName().startsWith(base + "_")) << shots[0].fileName().toStdString();
    QFile shot(shots[0].absoluteFilePath());
    EXPECT_TRUE(shot.open(QIODevice::ReadOnly) && shot.read(3) == QByteArray("\xFF\xD8\xFF"));

    a.infoList()->ClearLocalList();
    a.reloadLocal();
    ExpectListRight("the list after the recording");
}

// The child of WriteEntryKilledMidway: one entry stored as the list stores
// it, nothing else.
TEST(EntryStoreChild, DISABLED_WritesOneEntry) {
    VideoFilesIni::Instance().WriteVideoInfo(qEnvironmentVariable("LUMORA_ENTRY_FILE"),
                                             qEnvironmentVariable("LUMORA_ENTRY_SECONDS"),
                                             qEnvironmentVariable("LUMORA_ENTRY_SIZE"));
}

}  // namespace
