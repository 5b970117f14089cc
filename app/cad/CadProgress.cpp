/*
 * Reports load and save percentages to one remembered window, dropping any update that does not
 * exceed the last value sent; with window 0 nothing is sent.
 */
#include "app/cad/CadProgress.h"

namespace {

CadProgressWindow g_window = 0;
int g_lastPercent = 0;

void Send(int percent) {
    if (g_window) plat::SendMessage(g_window, kCadProgressMessage, plat::WParam(percent), 0);
}

}  // namespace

void CadProgressStart(CadProgressWindow window) {
    g_window = window;
    g_lastPercent = 0;
    Send(0);
}

void CadProgressUpdate(int percent) {
    if (percent <= g_lastPercent) return;
    g_lastPercent = percent;
    Send(percent);
}

void CadProgressFinish() {
    g_lastPercent = 100;
    Send(100);
}
