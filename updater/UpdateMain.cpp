/*
 * Turns the process arguments into one wide line, lets an interrupted update be finished or rolled
 * back, and opens the window only when the line holds a flagged sub-command. Recovery comes first,
 * so it also happens on a start without the flag. The window is built while the application object
 * and the skin manager are up, and it is released before the manager shuts down.
 */
#include "updater/UpdateMain.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <ctime>

#include "app/core/FolderHelpers.h"
#include "app/widgets/AppFonts.h"
#include "platform/nbase/AtExitManager.h"
#include "platform/text/GbkCodec.h"
#include "updater/UpdateLog.h"
#include "updater/UpdateTransaction.h"
#include "updater/UploadUpdate.h"
#include "updater/ui/GlobalManager.h"

namespace {

const wchar_t kFlag[] = L"UAC_REGISTER_FLAG";

std::string Ansi(const std::wstring& text) {
    return plat::WideToGbk(text);
}

}  // namespace

// For "x#y UAC_REGISTER_FLAG#a#b" the tail starts at the flag, its first '#' is at 17 and the
// result is "a#b"; a '#' ahead of the flag plays no part. Without the flag *subCommand is left
// untouched.
bool ExtractSubCommand(const std::wstring& line, std::wstring* subCommand) {
    const size_t flag = line.find(kFlag);
    if (flag == std::wstring::npos) return false;
    const std::wstring tail = line.substr(flag);
    const size_t hash = tail.find(L'#');
    *subCommand = hash == std::wstring::npos ? tail : tail.substr(hash + 1);
    return true;
}

std::wstring JoinCommandLine(int argc, char** argv) {
    std::wstring line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += L' ';
        line += plat::Utf8ToWide(argv[i]);
    }
    return line;
}

void ExitUpdaterProcess() {
    std::exit(0);
}

int WinMain(int argc, char** argv) {
    const std::wstring line = JoinCommandLine(argc, argv);
    UpdateLog("update - WinMain cmd=%s", Ansi(line).c_str());
    UpdateLog("update - WinMain update1 start");
    // A run that was killed is finished or rolled back before anything else,
    // so the installed program always starts.
    std::string report;
    const bool recovered = RecoverInterruptedUpdate(plat::WideToUtf8(GetAppDirectory()), &report);
    // A failed recovery is only logged here; the transaction's Begin repeats it and refuses the
    // run if it fails again.
    if (!report.empty()) {
        UpdateLog("update - WinMain recovery %s: %s", recovered ? "done" : "failed", report.c_str());
    }
    std::wstring subCommand;
    if (!ExtractSubCommand(line, &subCommand)) return 0;
    UpdateLog("update - WinMain sSubCmd=%s", Ansi(subCommand).c_str());
    Update_Main(argc, argv, subCommand);
    return 0;
}

std::shared_ptr<UploadUpdate> CreateUpdateWindow(const std::wstring& subCommand, std::function<void()> exitCallback) {
    std::shared_ptr<UploadUpdate> window = std::make_shared<UploadUpdate>(subCommand, std::move(exitCallback));
    QString error;
    if (!window->Create(&error)) {
        UpdateLog("update - %s() skin failed: %s", LOG_FN, plat::Utf8ToGbk(error.toStdString()).c_str());
        return nullptr;
    }
    std::string missing;
    // Checked before show, so a skin with missing controls never appears on screen; the shared
    // pointer frees the window on both early returns.
    if (!UploadUpdate::HasAllControls(*window, &missing)) {
        UpdateLog("update - %s() skin lacks %s", LOG_FN, missing.c_str());
        return nullptr;
    }
    window->show();
    window->activateWindow();
    window->CenterWindow();
    return window;
}

int Update_Main(int argc, char** argv, const std::wstring& subCommand) {
    nbase::AtExitManager atExit;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The toolkit sees the program name only: the rest of the line comes from
    // a web link and must not pick plugins, styles or displays.
    int qtArgc = argc > 0 ? 1 : 0;
    // The application object keeps referring to qtArgc and qtArgv, so both have to outlive it; the
    // closing null follows the argv convention.
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication app(qtArgc, qtArgv);
    InstallFontSubstitutions();

    int result = 0;
    const QString resources = QString::fromStdWString(GetAppDirectory() + L"themes/default");
    std::shared_ptr<UploadUpdate> window;
    if (ui::GlobalManager::Startup(resources)) window = CreateUpdateWindow(subCommand, ExitUpdaterProcess);
    if (!window) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("提示1"),
                        QStringLiteral("加载资源问题出错，请重新下载安装程序"), QMessageBox::Ok);
        box.exec();
        result = -1;
    } else {
        app.exec();
        window.reset();
    }
    ui::GlobalManager::Shutdown();
    UpdateLog("update - Update_Main app exit");
    return result;
}
