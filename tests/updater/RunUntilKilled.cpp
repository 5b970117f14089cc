// An update run of a program folder that dies by SIGKILL the moment the run
// reports a given progress, or right after its n-th change to the file
// system (the transaction's renames, folders, journal, marks and clean-up):
// "update_run_until_killed <program folder/> <percent> [<n>]" (percent -1:
// none). The published information is the user's downloaded one, the key
// and the installed information those of the folder. When it is not killed
// it prints "steps=<changes made>" and exits with 0 on success, 3 on
// failure.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/core/UpdateSignature.h"
#include "platform/text/GbkCodec.h"
#include "updater/UpdateInfo.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateTransaction.h"

namespace {

std::atomic<long> g_steps{0};
long g_killAtStep = -1;

void CountStep() {
    if (++g_steps == g_killAtStep) ::kill(::getpid(), SIGKILL);
}

struct KillAt : UpdateRunSink {
    int percent = -1;
    int result = 5;
    void SetProgress(int p) override {
        if (p == percent) ::kill(::getpid(), SIGKILL);
    }
    void ShowSuccessView() override { result = 0; }
    void ShowFailureView() override { result = 3; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <program folder/> <percent> [<step>]\n", argv[0]);
        return 2;
    }
    const std::wstring app = plat::Utf8ToWide(argv[1]);
    UpdateInfo update;
    LoadSignedUpdateInfo(GetUpdateDir() + kUpdateInfoFile, app + plat::Utf8ToWide(kUpdateKeyFile), &update);
    CurrentInfo current;
    LoadCurrentInfo(app + kCurrentInfoFile, &current);
    KillAt sink;
    sink.percent = std::atoi(argv[2]);
    if (argc == 4) g_killAtStep = std::atol(argv[3]);
    SetTransactionProbe(CountStep);
    UpdateRun run(app, L"lumora://open?userId=5", update, current, &sink);
    run.DoUpdate();
    std::printf("steps=%ld\n", g_steps.load());
    return sink.result;
}
