#pragma once

// The updater's process entry. Its command line carries "UAC_REGISTER_FLAG"
// (exact, case-sensitive, anywhere in the line), a '#' and the sub-command:
// everything behind the first '#' after the flag, later '#' included, passed
// on unchanged; without a '#' behind the flag the sub-command is the text from
// the flag on. The line is the program's arguments, program path first,
// joined with single blanks.

#include <functional>
#include <memory>
#include <string>

class UploadUpdate;

// The sub-command of the line; false when the line holds no flag.
bool ExtractSubCommand(const std::wstring& line, std::wstring* subCommand);

// The command line of this process as one text.
std::wstring JoinCommandLine(int argc, char** argv);

// Logs the line, finishes or rolls back an interrupted update run of the
// program folder, and runs Update_Main when the flag is there. Always 0.
int WinMain(int argc, char** argv);

// Sets up the toolkit with "themes/default" of the program folder, shows the
// window and runs the event loop. 0 after the loop, -1 when the skin
// resources cannot be loaded (after the message box "提示1").
int Update_Main(int argc, char** argv, const std::wstring& subCommand);

// Builds, shows and centres the window; null (with a log line) when its skin
// cannot be built or lacks a control.
std::shared_ptr<UploadUpdate> CreateUpdateWindow(const std::wstring& subCommand, std::function<void()> exitCallback);

// Ends the process at once with exit code 0 (the exit callback). The window
// calls it on the GUI thread once no update run is left.
[[noreturn]] void ExitUpdaterProcess();
