#pragma once

#include <QString>
#include <QStringList>

namespace plat {

// Shows the folder in the desktop's file manager with the given files (full
// paths) selected: the session bus's org.freedesktop.FileManager1 ShowItems.
// Without files, without a session bus or when no file manager answers, the
// folder itself opens through QDesktopServices::openUrl. Runs no shell and
// returns at once; the file manager's answer arrives in the event loop. GUI
// thread.
void ShowInFileManager(const QString& folder, const QStringList& files);

}  // namespace plat
