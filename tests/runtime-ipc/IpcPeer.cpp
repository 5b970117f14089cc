// Second process of the IPC tests: opens a server and serves until its
// standard input closes.
//   runtime_ipc_peer <name> <threads>
// Prints "ready <open result>" once the server is open. Functions:
//   1: upper-cases every argument in place;
//   2: sleeps for the milliseconds written in argument 0, then as 1;
//   3: writes this process's id as text into argument 0.
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/include/FunIPC.h"

namespace {

void UpperAll(FunCallParams* params) {
    for (int i = 0; i < params->argCount; ++i) {
        for (int32_t j = 0; j < params->args[i].length; ++j)
            params->args[i].data[j] =
                static_cast<char>(std::toupper(static_cast<unsigned char>(params->args[i].data[j])));
    }
}

int Serve(const char* /*name*/, FunCallParams* params) {
    switch (params->funcId) {
    case 1:
        UpperAll(params);
        break;
    case 2: {
        const std::string ms(params->args[0].data, params->args[0].data + params->args[0].length);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms.c_str())));
        UpperAll(params);
        break;
    }
    case 3: {
        char text[32];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(::getpid()));
        const size_t n = std::strlen(text);
        if (params->args[0].length >= static_cast<int32_t>(n)) std::memcpy(params->args[0].data, text, n);
        break;
    }
    default:
        break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int code = IFUN_OpenServer(argv[1], Serve, std::atoi(argv[2]), 5000);
    std::printf("ready %d\n", code);
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    IFUN_CloseServer(argv[1]);
    return 0;
}
