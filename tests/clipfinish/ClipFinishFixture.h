#pragma once

// The window tests' shared set-up: one main window of the test process with
// its recordings list and clip editor, recordings of the recorder's own
// writer in the list's video folder, and small helpers to drive the modal
// dialogs of an export.

#include <QString>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

#include "app/clip/Mp4FileClip.h"
#include "app/clip/ClipTimeline.h"
#include "tests/support/Waits.h"

class ClipDialog;
class InfoListWidget;
class RECMainWindow;
class QWidget;

namespace clipfinish {

using testsupport::WhenShown;

// The main window, made and shown on first use; it lives until the tests end.
RECMainWindow* Main();
InfoListWidget* List();
ClipDialog* Editor();

// The list's video folder, made when missing.
QString VideoFolder();
// A recording of seconds length, written by the recorder's writer, copied to
// the video folder as name.mp4 and listed; its path.
QString Recording(const QString& name, int seconds = 16);
// A copy of the ffmpeg file at source in the video folder as name.mp4, listed.
QString Listed(const QString& source, const QString& name);
// Reloads the list from the folder.
void ReloadList();

// Opens the file in the editor as the main window does (without its modal
// run) and waits for the first start; false when it did not come.
bool OpenInEditor(const QString& path);
// Kept ranges and handles of the open file.
void SetSelection(const ClipRangeList& kept, qint64 left, qint64 right);
// Closes the editor and waits for it to go.
void CloseEditor();

// Files of folder matching the name filter.
QStringList FilesIn(const QString& folder, const QString& filter = QStringLiteral("*"));
// The editor's temporary clip folder.
QString TempFolder();

}  // namespace clipfinish
