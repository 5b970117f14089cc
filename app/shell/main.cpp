// Entry of the recording program. The process-wide services come up in a
// fixed order; then this process either forwards its parameters to the
// instance that already runs, hands over to the updater, or opens its own
// windows; the services go down again when that is done.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/DumpWriterMgr.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/core/UserInfo.h"
#include "app/core/WorkerThreads.h"
#include "app/files/OssAccess.h"
#include "app/portal/CommandLine.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StartupWindows.h"
#include "app/shell/UpdateCheck.h"

namespace {

// Parameter texts this short carry no session.
constexpr size_t kMinParamChars = 10;

}  // namespace

int main(int argc, char* argv[]) {
    CDumpWriterMgr::Instance().Init();

    if (OssHttpIoInitialize() != 0) std::exit(1);

    // Thread 4 runs the platform client's requests; nothing is posted to 2.
    std::vector<std::unique_ptr<nbase::FrameworkThread>> threads;
    threads.push_back(std::make_unique<CurlThread>(kCurlThreadId, "curl-http"));
    threads.push_back(std::make_unique<MiscThread>(kMiscThreadId, "misc-worker"));
    for (auto& thread : threads) thread->Start();

    const InstanceWindow running = FindRunningInstance();
    LogInfo("lumo - WinMain bInstanceExist=%d", running ? 1 : 0);

    const std::wstring commandLine = CommandLineFromArgs(argc, argv);
    CUserInfo::Instance().SetCommandLine(commandLine);
    const std::string ansiLine = WideToAnsi(commandLine);
    std::string word;
    std::string paramText;
    SplitCommandLine(ansiLine, &word, &paramText);

    if (word == "refuse" || word == "restart") {
        // Back from the updater: never check again, so no update loop.
        LogInfo("lumo - WinMain lpCmd=%s scmdleft=%s", paramText.c_str(), word.c_str());
        if (paramText.size() > kMinParamChars) SetCmdInfo(paramText);
        NotifyBackUrl(paramText);
        if (running)
            SendCmdLineToWnd(running, paramText);
        else
            OpenMainWindow(argc, argv);
    } else {
        LogInfo("lumo - WinMain lpszCmdLine=%s ", ansiLine.c_str());
        if (ansiLine.size() > kMinParamChars) SetCmdInfo(ansiLine);
        NotifyBackUrl(ansiLine);
        if (running) {
            if (!CUserInfo::Instance().GetUserId().empty()) SendCmdLineToWnd(running, ansiLine);
        } else if (CheckNeedUpdate()) {
            LaunchUpdater(UpdaterPath(), commandLine);
        } else {
            OpenMainWindow(argc, argv);
        }
    }

    threads.clear();
    LogInfo("lumo - WinMain start aos_http_io_deinitialize ");
    OssHttpIoDeinitialize();
    LogInfo("lumo - WinMain end aos_http_io_deinitialize");
    return 0;
}
