#pragma once

// Renaming a recording and what the program keeps of it, for the rows of the
// recordings list and the player window: the file first, without replacing a
// file that stands at the new name, then its duration and size in
// "MyVideoFiles.ini", then the upload rows of the list with their stored
// records. When a later step fails the earlier ones are undone, so that file,
// store and rows keep one name. GUI thread.

#include <QString>

class InfoListWidget;

// False (nothing changed) when a step fails; list may be null.
bool RenameRecording(InfoListWidget* list, const QString& oldPath, const QString& newPath);
