#pragma once

// File operations that must not replace what stands at their target: a
// rename that fails when the new name is taken (renameat2 with
// RENAME_NOREPLACE, as a move without the replace-existing flag) and a copy
// into a file that it creates itself (O_CREAT | O_EXCL). Paths are handed to
// the system in UTF-8. Any thread.

#include <QString>

namespace plat {

// Renames from to to when nothing stands at to; false otherwise, with the
// system's error number in *error when given (EEXIST for a taken name).
bool RenameNoReplace(const QString& from, const QString& to, int* error = nullptr);

// Copies from into a new file to, made by the copy with the owner's read and
// write rights (and the group's and others' as the umask allows); false when
// to already exists (EEXIST in *error) or the copy fails, and a file the copy
// made is removed again.
bool CopyToNewFile(const QString& from, const QString& to, int* error = nullptr);

}  // namespace plat
