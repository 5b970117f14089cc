// An update run of a program folder that dies by SIGKILL the moment the run
// reports a given progress: "update_run_until_killed <program folder/>
// <percent>". The published information is the user's downloaded one, the
// key and the installed information those of the folder. Exit codes when it
// is not killed: 0 success, 3 failure, 4 hand-over.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/core/UpdateSignature.h"
#include "platform/text/GbkCodec.h"
#include "updater/UpdateInfo.h"
#include "updater/UpdateRun.h"

namespace {

struct KillAt : UpdateRunSink {
    int percent = -1;
    int result = 5;
    void SetProgress(int p) override {
        if (p == percent) ::kill(::getpid(), SIGKILL);
    }
    void ShowSuccessView() override { result = 0; }
    void ShowFailureView() override { result = 3; }
    void HandOver() override { result = 4; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <program folder/> <percent>\n", argv[0]);
        return 2;
    }
    const std::wstring app = plat::Utf8ToWide(argv[1]);
    UpdateInfo update;
    LoadSignedUpdateInfo(GetUpdateDir() + kUpdateInfoFile, app + plat::Utf8ToWide(kUpdateKeyFile), &update);
    CurrentInfo current;
    LoadCurrentInfo(app + kCurrentInfoFile, &current);
    KillAt sink;
    sink.percent = std::atoi(argv[2]);
    UpdateRun run(app, L"lumora://open?userId=5", update, current, &sink);
    run.DoUpdate();
    return sink.result;
}
