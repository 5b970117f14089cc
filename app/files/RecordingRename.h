#pragma once

// Renaming a recording and what the program keeps of it, for the rows of the
// recordings list and the player window: the file first, without replacing a
// file that stands at the new name, then its duration and size in
// "MyVideoFiles.ini", then the upload rows of the list with their stored
// records. When a later step fails the earlier ones are undone, so that file,
// store and rows keep one name. GUI thread.

#include <QString>

class InfoListWidget;
class QListWidgetItem;

// False (nothing changed) when a step fails; list may be null.
bool RenameRecording(InfoListWidget* list, const QString& oldPath, const QString& newPath);

// When folder/name.mp4 is taken, name gets the smallest number in round
// brackets that no row of that name uses (skip not counted); false when all
// 999 are used (or there is no list), name then unchanged.
bool TakeFreeRecordingName(InfoListWidget* list, QListWidgetItem* skip, const QString& folder, QString* name);
