#include "app/files/RecordingRename.h"

#include <QFileInfo>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/files/InfoListWidget.h"
#include "platform/fileman/FileOps.h"

namespace {

void UndoFileRename(const QString& oldPath, const QString& newPath) {
    int error = 0;
    if (!plat::RenameNoReplace(newPath, oldPath, &error))
        LogError("lumo - RenameRecording() the file cannot get its old name back errno=%d old=%s new=%s", error,
                 QStringToAnsi(oldPath).c_str(), QStringToAnsi(newPath).c_str());
}

}  // namespace

bool TakeFreeRecordingName(InfoListWidget* list, QListWidgetItem* skip, const QString& folder, QString* name) {
    if (!QFileInfo(folder + QLatin1Char('/') + *name + QStringLiteral(".mp4")).isFile()) return true;
    const QPair<int, int> index = list ? list->GetFreeNameIndex(*name, skip) : qMakePair(0, 0);
    if (index.second <= 0) {
        LogWarn("lumo - TakeFreeRecordingName() no free number for name=%s", QStringToAnsi(*name).c_str());
        return false;
    }
    *name += QLatin1Char('(') + QString::number(index.second) + QLatin1Char(')');
    return true;
}

bool RenameRecording(InfoListWidget* list, const QString& oldPath, const QString& newPath) {
    int error = 0;
    if (!plat::RenameNoReplace(oldPath, newPath, &error)) {
        LogWarn("lumo - RenameRecording() rename failed errno=%d old=%s new=%s", error,
                QStringToAnsi(oldPath).c_str(), QStringToAnsi(newPath).c_str());
        return false;
    }
    if (!VideoFilesIni::Instance().RenameVideoInfo(oldPath, newPath)) {
        LogWarn("lumo - RenameRecording() MyVideoFiles.ini cannot be written; the rename is undone");
        UndoFileRename(oldPath, newPath);
        return false;
    }
    if (list && !list->RenameUploadItem(oldPath, newPath)) {
        LogWarn("lumo - RenameRecording() the upload records cannot be written; the rename is undone");
        list->RenameUploadItem(newPath, oldPath);
        VideoFilesIni::Instance().RenameVideoInfo(newPath, oldPath);
        UndoFileRename(oldPath, newPath);
        return false;
    }
    return true;
}
