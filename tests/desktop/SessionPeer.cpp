// What the desktop around the program does at the end of a session, for the
// scripted tests:
//
//   session_peer close WINDOW   a window manager's close request
//                               (WM_DELETE_WINDOW) to the X window WINDOW
//   session_peer manager        an XSMP session manager on a local socket
//
// The manager prints "SESSION_MANAGER=<address>" once it listens, then takes
// one command a line on stdin: "checkpoint" (SaveYourself: both, no
// shutdown, any interaction), "logout" (the same with shutdown), "die". It
// grants every interaction request and reports on stdout, a line each:
// "registered", "interact", "done <success>", "closed". Ends at the end of
// stdin.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/XPing.h"

namespace {

int CloseWindow(const char* id) { return testsupport::RequestClose(std::strtoul(id, nullptr, 0)) ? 0 : 1; }

void Say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// The one client the tests start.
SmsConn g_client = nullptr;
IceConn g_clientIce = nullptr;

Status OnRegister(SmsConn conn, SmPointer, char* previousId) {
    char* id = previousId ? previousId : SmsGenerateClientID(conn);
    SmsRegisterClientReply(conn, id);
    if (id != previousId) std::free(id);
    Say("registered");
    // A new client saves itself once, as the protocol asks of a manager.
    if (!previousId) SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
    return 1;
}

void OnInteractRequest(SmsConn conn, SmPointer, int) {
    Say("interact");
    SmsInteract(conn);
}

void OnInteractDone(SmsConn, SmPointer, Bool) {}

void OnSaveRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void OnPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

void OnSaveDone(SmsConn, SmPointer, Bool success) { Say(success ? "done 1" : "done 0"); }

void OnClose(SmsConn conn, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    g_client = nullptr;
    g_clientIce = nullptr;
    Say("closed");
}

void OnSetProperties(SmsConn, SmPointer, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
    std::free(props);
}

void OnDeleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}

void OnGetProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

Status OnNewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
    g_client = conn;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client.callback = OnRegister;
    callbacks->interact_request.callback = OnInteractRequest;
    callbacks->interact_done.callback = OnInteractDone;
    callbacks->save_yourself_request.callback = OnSaveRequest;
    callbacks->save_yourself_phase2_request.callback = OnPhase2Request;
    callbacks->save_yourself_done.callback = OnSaveDone;
    callbacks->close_connection.callback = OnClose;
    callbacks->set_properties.callback = OnSetProperties;
    callbacks->delete_properties.callback = OnDeleteProperties;
    callbacks->get_properties.callback = OnGetProperties;
    return 1;
}

// The tests' client comes over the local socket; no other host is asked.
Bool AcceptHost(char* hostname) { return std::strncmp(hostname, "local/", 6) == 0; }

void Command(const std::string& line) {
    if (!g_client) return;
    if (line == "checkpoint") SmsSaveYourself(g_client, SmSaveBoth, False, SmInteractStyleAny, False);
    if (line == "logout") SmsSaveYourself(g_client, SmSaveBoth, True, SmInteractStyleAny, False);
    if (line == "die") SmsDie(g_client);
    if (g_clientIce) IceFlush(g_clientIce);
}

int RunManager() {
    char error[256] = {};
    if (!SmsInitialize("lumora-test", "1.0", OnNewClient, nullptr, AcceptHost, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    // The local socket only: the listeners of the network transports close.
    std::vector<IceListenObj> local;
    std::string address;
    for (int i = 0; i < count; ++i) {
        char* id = IceGetListenConnectionString(listeners[i]);
        if (std::strncmp(id, "local/", 6) == 0) {
            IceSetHostBasedAuthProc(listeners[i], AcceptHost);
            local.push_back(listeners[i]);
            address = id;
        } else {
            close(IceGetListenConnectionNumber(listeners[i]));
        }
        std::free(id);
    }
    if (local.empty()) {
        std::fprintf(stderr, "no local ICE listener\n");
        return 1;
    }
    Say(("SESSION_MANAGER=" + address).c_str());

    std::string line;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (IceListenObj listener : local) fds.push_back({IceGetListenConnectionNumber(listener), POLLIN, 0});
        if (g_clientIce) fds.push_back({IceConnectionNumber(g_clientIce), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0) break;
            if (c == '\n') {
                Command(line);
                line.clear();
            } else {
                line += c;
            }
        }
        for (size_t i = 0; i < local.size(); ++i) {
            if (!fds[1 + i].revents) continue;
            IceAcceptStatus status;
            IceConn conn = IceAcceptConnection(local[i], &status);
            if (!conn) continue;
            // The ICE handshake, then the client's XSMP set-up.
            while (IceConnectionStatus(conn) == IceConnectPending) {
                if (IceProcessMessages(conn, nullptr, nullptr) == IceProcessMessagesIOError) break;
            }
            if (IceConnectionStatus(conn) == IceConnectAccepted) g_clientIce = conn;
        }
        if (g_clientIce && fds.back().revents && fds.size() > 1 + local.size()) {
            IceConn conn = g_clientIce;
            if (IceProcessMessages(conn, nullptr, nullptr) == IceProcessMessagesIOError) {
                if (g_client) SmsCleanUp(g_client);
                IceSetShutdownNegotiation(conn, False);
                IceCloseConnection(conn);
                g_client = nullptr;
                g_clientIce = nullptr;
                Say("closed");
            }
        }
    }
    // The listeners go with the process (some of their sockets are closed already).
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) return CloseWindow(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "manager") == 0) return RunManager();
    std::fprintf(stderr, "usage: %s close WINDOW | manager\n", argv[0]);
    return 2;
}
