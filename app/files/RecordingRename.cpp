/*
 * Carries a new name through the file, the ini store and the upload rows in that order, and walks
 * back when a later step fails. TakeFreeRecordingName only proposes a name and changes nothing on
 * disk; whether the name is really free is decided by RenameNoReplace at the moment of the rename.
 */
#include "app/files/RecordingRename.h"

#include <QFileInfo>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/files/InfoListWidget.h"
#include "platform/fileman/FileOps.h"

namespace {

// Does not replace either: if another file has meanwhile taken the old name, the recording keeps
// the new one and only the log tells.
void UndoFileRename(const QString& oldPath, const QString& newPath) {
    int error = 0;
    if (!plat::RenameNoReplace(newPath, oldPath, &error))
        LogError("lumo - %s() the file cannot get its old name back errno=%d old=%s new=%s", LOG_FN, error,
                 QStringToAnsi(oldPath).c_str(), QStringToAnsi(newPath).c_str());
}

}  // namespace

bool TakeFreeRecordingName(InfoListWidget* list, QListWidgetItem* skip, const QString& folder, QString* name) {
    if (!QFileInfo(folder + QLatin1Char('/') + *name + QStringLiteral(".mp4")).isFile()) return true;
    // Without a list the pair is (0, 0), which ends as "no free number". A second value of 2 turns
    // "a" into "a(2)".
    const QPair<int, int> index = list ? list->GetFreeNameIndex(*name, skip) : qMakePair(0, 0);
    if (index.second <= 0) {
        LogWarn("lumo - %s() no free number for name=%s", LOG_FN, QStringToAnsi(*name).c_str());
        return false;
    }
    *name += QLatin1Char('(') + QString::number(index.second) + QLatin1Char(')');
    return true;
}

bool RenameRecording(InfoListWidget* list, const QString& oldPath, const QString& newPath) {
    int error = 0;
    if (!plat::RenameNoReplace(oldPath, newPath, &error)) {
        LogWarn("lumo - %s() rename failed errno=%d old=%s new=%s", LOG_FN, error,
                QStringToAnsi(oldPath).c_str(), QStringToAnsi(newPath).c_str());
        return false;
    }
    if (!VideoFilesIni::Instance().RenameVideoInfo(oldPath, newPath)) {
        LogWarn("lumo - %s() MyVideoFiles.ini cannot be written; the rename is undone", LOG_FN);
        UndoFileRename(oldPath, newPath);
        return false;
    }
    if (list && !list->RenameUploadItem(oldPath, newPath)) {
        LogWarn("lumo - %s() the upload records cannot be written; the rename is undone", LOG_FN);
        // The failed step is reversed as well, then the earlier ones, last to first. The results
        // are not looked at; the caller gets false regardless.
        list->RenameUploadItem(newPath, oldPath);
        VideoFilesIni::Instance().RenameVideoInfo(newPath, oldPath);
        UndoFileRename(oldPath, newPath);
        return false;
    }
    return true;
}
