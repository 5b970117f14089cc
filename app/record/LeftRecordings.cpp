// The recording manager's notes of unfinished recordings and the start-up
// recovery of what a kill left of them. Only noted files are renamed or
// rewritten, each checked to be the noted file itself (a regular file of this
// user with the noted device and inode, not a link); besides them only the
// optimise step's files beside a noted recording are removed, and only
// regular files of this user. So nothing another user put into a shared
// videos folder is renamed, deleted or rewritten.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/Log.h"
#include "app/core/RecordingNotes.h"
#include "app/core/StringHelpers.h"
#include "app/record/Mp4RecordMgr.h"
#include "platform/muxwell/Muxwell.h"

namespace {

std::string OsName(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString AbsolutePath(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

bool InFolder(const RecordingNote& note, const QString& canonicalFolder) {
    return QFileInfo(QFileInfo(note.path).absolutePath()).canonicalFilePath() == canonicalFolder;
}

const RecordingNote* RecordingNoteOf(const std::vector<RecordingNote>& notes, const QString& path) {
    for (const RecordingNote& note : notes)
        if (note.copyOf.isEmpty() && note.path == path) return &note;
    return nullptr;
}

// Removes a file of this user, not through a link (a link is removed
// itself, never what it points at).
void RemoveOwnFile(const QString& path) {
    FileIdentity id;
    if (OwnRegularFile(path, &id)) ::unlink(OsName(path).c_str());
}

// The optimise step's files beside a recording: its temporaries
// ("X.mp4.mp4.*"; the end of a recording writes its copy beside it, the
// recovery too) and an un-noted whole copy ("X.mp4.mp4", moved there by the
// optimiser before a kill came ahead of its note). The recording is
// optimised anew from its noted file.
void RemoveOptimiseLeftovers(const QString& recording) {
    const QFileInfo info(recording);
    const QString copy = info.fileName() + QStringLiteral(".mp4");
    const QString prefix = copy + QLatin1Char('.');
    for (const QFileInfo& f : info.dir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString name = f.fileName();
        if (name != copy && (name.size() <= prefix.size() || !name.startsWith(prefix))) continue;
        LogInfo("lumo - %s() removes %s", LOG_FN, QStringToAnsi(name).c_str());
        RemoveOwnFile(f.absoluteFilePath());
    }
}

// Gives to the file at to the time of the last change of from.
void KeepTime(const QString& from, const QString& to) {
    struct stat st;
    if (::lstat(OsName(from).c_str(), &st) != 0) return;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, OsName(to).c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

void CMp4RecordMgr::OnRecordingFileMade(const std::string& name, int iIndex, int iSerial) {
    const QString path = AbsolutePath(AnsiToQString(name));
    if (iIndex == 1) {
        m_strMadeFile = path;
        m_iMadeSerial = iSerial;
    }
    RecordingNotes::Instance().Note(path);
}

QString CMp4RecordMgr::GetRecordFileName() {
    AutoSyncLock guard(&m_fileLock);
    return m_iMadeSerial == m_iRecordSerial ? m_strMadeFile : QString();
}

bool CMp4RecordMgr::IsFragmentedMp4(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // The top-level boxes up to the media data: a fragment before any plain
    // media data marks the recorder's layout.
    uint64_t pos = 0;
    const uint64_t size = static_cast<uint64_t>(file.size());
    for (int i = 0; i < 64 && pos + 8 <= size; ++i) {
        if (!file.seek(static_cast<qint64>(pos))) return false;
        const QByteArray head = file.read(16);
        if (head.size() < 8) return false;
        const auto* b = reinterpret_cast<const uint8_t*>(head.constData());
        uint64_t boxSize = (uint64_t(b[0]) << 24) | (uint64_t(b[1]) << 16) | (uint64_t(b[2]) << 8) | b[3];
        const QByteArray type = head.mid(4, 4);
        if (boxSize == 1 && head.size() >= 16) {
            boxSize = 0;
            for (int k = 8; k < 16; ++k) boxSize = (boxSize << 8) | b[k];
        }
        if (type == "moof") return true;
        if (type == "mdat" || boxSize < 8) return false;
        pos += boxSize;
    }
    return false;
}

void CMp4RecordMgr::RecoverLeftRecordings(const QString& folder) {
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir()) return;
    const QString canonicalFolder = folderInfo.canonicalFilePath();
    std::string recording;
    {
        AutoSyncLock guard(&m_fileLock);
        recording = m_writer.m_strFileName;
    }
    const QString current = recording.empty() ? QString() : AbsolutePath(AnsiToQString(recording));
    RecordingNotes& store = RecordingNotes::Instance();

    // Optimised copies first: one whose recording is still the noted
    // unfinished file only missed its move; any other is left over.
    std::vector<RecordingNote> notes = store.Notes();
    for (const RecordingNote& copy : notes) {
        if (copy.copyOf.isEmpty() || !InFolder(copy, canonicalFolder)) continue;
        if (!IsNotedFile(copy)) {
            store.Clear(copy.path);
            continue;
        }
        const RecordingNote* of = RecordingNoteOf(notes, copy.copyOf);
        if (of && of->path != current && IsNotedFile(*of) && IsFragmentedMp4(of->path)) {
            LogInfo("lumo - %s() moves the optimised copy %s into place", LOG_FN, QStringToAnsi(copy.path).c_str());
            if (std::rename(OsName(copy.path).c_str(), OsName(of->path).c_str()) == 0) {
                store.Clear(of->path);
                emit LeftRecordingRecovered(of->path);
                continue;
            }
            LogWarn("lumo - %s() rename failed errno=%d", LOG_FN, errno);
        }
        RemoveOwnFile(copy.path);
        store.Clear(copy.path);
    }

    // Recordings a kill left un-optimised.
    for (const RecordingNote& note : store.Notes()) {
        if (!note.copyOf.isEmpty() || note.path == current || !InFolder(note, canonicalFolder)) continue;
        // Gone, finished, or no longer the noted file: nothing to do.
        if (!IsNotedFile(note) || !IsFragmentedMp4(note.path)) {
            store.Clear(note.path);
            continue;
        }
        RemoveOptimiseLeftovers(note.path);
        LogInfo("lumo - %s() optimises the left recording %s", LOG_FN, QStringToAnsi(note.path).c_str());
        if (m_pThread)
            emit AsyncRecoverMP4(note.path);
        else
            OnAsyncRecoverMP4(note.path);
    }
}

void CMp4RecordMgr::OnAsyncRecoverMP4(QString fileName) {
    RecordingNotes& store = RecordingNotes::Instance();
    const std::vector<RecordingNote> notes = store.Notes();
    const RecordingNote* note = RecordingNoteOf(notes, fileName);
    if (!note || !IsNotedFile(*note)) return;
    // The copy goes to a name made here, never to one another user may have
    // taken beside the recording.
    std::string pattern = OsName(fileName + QStringLiteral(".mp4.mp4.XXXXXX"));
    const int fd = ::mkostemp(&pattern[0], O_CLOEXEC);
    if (fd < 0) {
        LogWarn("lumo - %s() no copy can be made errno=%d", LOG_FN, errno);
        return;
    }
    ::close(fd);
    const QString copy = QFile::decodeName(QByteArray::fromStdString(pattern));
    const std::string src = QStringToAnsi(fileName);
    const bool ok = OptimizeMP4File(src.c_str(), QStringToAnsi(copy).c_str()) != 0;
    FileIdentity copyId;
    bool moved = false;
    if (ok && IsNotedFile(*note) && OwnRegularFile(copy, &copyId)) {
        // The recording keeps its place among the others.
        KeepTime(fileName, copy);
        moved = std::rename(pattern.c_str(), OsName(fileName).c_str()) == 0;
    }
    if (!moved) ::unlink(pattern.c_str());
    // Put right or not, the next start leaves it as it is.
    store.Clear(fileName);
    LogInfo("lumo - %s() pSrcName=%s bOK=%d bMoved=%d", LOG_FN, src.c_str(), ok, moved);
    if (moved) emit LeftRecordingRecovered(fileName);
}
