// Function-call IPC through the library's exports: round trips with a second
// process over both transports, the error codes, the time-outs, and clients
// facing hostile servers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/include/FunIPC.h"
#include "runtime/src/ipc/IpcEndpoint.h"
#include "tests/support/WaitUntil.h"

// Exercises the exported calls against three kinds of counterpart: a spawned Peer process, a
// server opened inside the test itself, and raw sockets that send hand-built replies. The TEST_P
// cases run once per transport, and only the name differs: a plain one goes over a stream socket,
// a "ucp:port#label" one over UDP. Args builds a call block whose arguments point into the test's
// own strings, so outputs are checked by reading those strings afterwards. A server has to be open
// before a call that expects an answer, which is why Peer::Start waits for the child's ready line.
extern char** environ;

namespace {

// Milliseconds, the unit of the IPC time-outs; the steady clock keeps measured spans right when
// the wall clock is changed.
int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Names carry the process id, so parallel runs of this test don't meet.
std::string Unique(const char* label) {
    // The counter separates names within one run: the first two might be "rt-4321-1" and
    // "local-4321-2".
    static int counter = 0;
    return std::string(label) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// A UDP port of the range the names allow that nothing uses now.
uint16_t FreeUdpPort() {
    // Process id and time both feed the seed, so runs started together probe different ports
    // first.
    std::mt19937 rng(static_cast<unsigned>(::getpid() * 7919 + Now()));
    for (int tries = 0; tries < 200; ++tries) {
        // rng() % 22000 is 0 to 21999, which gives ports 10000 to 31999, below the 32767 limit for
        // names.
        const uint16_t port = static_cast<uint16_t>(10000 + rng() % 22000);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A successful bind is the proof that the port is free. The probe socket is closed before
        // returning so that the server under test can bind the port itself.
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return port;
    }
    // 0 means that 200 tries found nothing. It can't be mistaken for a result, since names with
    // port 0 are refused.
    return 0;
}

// For port 12000 and label "rt-4321-1" this gives "ucp:12000#rt-4321-1".
std::string UdpName(uint16_t port, const char* label) {
    return "ucp:" + std::to_string(port) + "#" + label;
}

// The peer process serving one name until it is destroyed.
class Peer {
public:
    // The peer's IFUN_OpenServer result, or 999 when it didn't start.
    int Start(const std::string& name, int threads) {
        // The first pipe becomes the peer's standard input and keeps it alive; the second carries
        // its ready line back.
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return 999;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        // The child must not keep the parent's ends. With its own copy of in[1] open it would
        // never see end of file on standard input, and so would not stop when the parent closes
        // its end.
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        // The environment variable IPC_PEER holds the path of the peer program; when it is unset
        // nothing is spawned and Start returns 999.
        const char* exe = std::getenv("IPC_PEER");
        std::string threadText = std::to_string(threads);
        char* argv[] = {const_cast<char*>(exe), const_cast<char*>(name.c_str()),
                        const_cast<char*>(threadText.c_str()), nullptr};
        const int rc = exe ? posix_spawn(&m_pid, exe, &fa, nullptr, argv, environ) : -1;
        // The parent then drops its copies of the child's ends. If it kept out[1], a peer that
        // died early would not show up as end of file in the read below.
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        // Stored before the result is checked, so the destructor closes this end even when the
        // spawn failed.
        m_stdin = in[1];
        if (rc != 0) {
            ::close(out[0]);
            // Keeps the destructor from waiting for, or killing, a process that was never started.
            m_pid = -1;
            return 999;
        }
        // Read byte by byte up to the newline. End of file, or 10 seconds without a byte, also
        // ends the loop and leaves a line that normally fails the prefix check.
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (::poll(&p, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (line.rfind("ready ", 0) != 0) return 999;
        // Skips the six characters of "ready ", so "ready 0" yields 0.
        return std::atoi(line.c_str() + 6);
    }
    pid_t Pid() const { return m_pid; }
    ~Peer() {
        if (m_stdin >= 0) ::close(m_stdin);  // the peer closes its server and ends
        if (m_pid > 0) {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child still runs and something else once
            // it has been reaped, which ends the wait.
            testsupport::WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) != 0; }, 5000, 10);
            // Returns 0 only for a child that is still running. If the wait above already reaped
            // it, this call returns -1, so no signal goes to a process id that may have been
            // reused.
            if (::waitpid(m_pid, &status, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
        }
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
};

// The block holds raw pointers into the strings passed in, so these must outlive the call and must
// not be resized in between. Each pair is a string and whether it is an output.
struct Args {
    FunCallParams p;
    Args(uint32_t func, std::initializer_list<std::pair<std::string*, bool>> args) {
        // Zeroing makes argCount start at 0, which the loop below relies on as its index.
        std::memset(&p, 0, sizeof p);
        p.funcId = func;
        for (auto& a : args) {
            // argCount is both the next free slot and the final count; the list must not be longer
            // than p.args.
            FunCallArg& slot = p.args[p.argCount++];
            slot.length = static_cast<int32_t>(a.first->size());
            // An empty string travels as a null pointer with length 0.
            slot.data = a.first->empty() ? nullptr : &(*a.first)[0];
            slot.isOutput = a.second ? 1 : 0;
        }
    }
};

// The parameter picks the transport: false for stream, true for UDP.
class Transports : public ::testing::TestWithParam<bool> {
protected:
    std::string NewName(const char* label) {
        if (!GetParam()) return Unique(label);
        const uint16_t port = FreeUdpPort();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // can't be used in a function that returns a string.
        EXPECT_NE(port, 0);
        return UdpName(port, Unique(label).c_str());
    }
};

INSTANTIATE_TEST_SUITE_P(Ipc, Transports, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             // The suffix shows up in the test names, as in
                             // Ipc/Transports.NoServerTimesOut/Udp.
                             return i.param ? "Udp" : "Stream";
                         });

}  // namespace

TEST_P(Transports, RoundTripWithAnotherProcess) {
    const std::string name = NewName("rt");
    Peer peer;
    ASSERT_EQ(peer.Start(name, 2), kFunOk);

    // Outputs come back with the server's bytes; inputs the server changed
    // stay as the caller had them.
    std::string in = "hello", out = "world", pid(16, '.');
    // Function 1 upper-cases both arguments on the server's side, but only the second is marked as
    // output, so only that one may change here.
    Args call(1, {{&in, false}, {&out, true}});
    ASSERT_EQ(IFUN_FunCall(name.c_str(), &call.p, 3000), kFunOk);
    EXPECT_EQ(in, "hello");
    EXPECT_EQ(out, "WORLD");
    EXPECT_EQ(call.p.args[1].length, 5);

    // The peer writes its id only if the argument is long enough, hence 16 dots. atoi stops at the
    // first dot left over: "4321............" reads as 4321.
    Args who(3, {{&pid, true}});
    ASSERT_EQ(IFUN_FunCall(name.c_str(), &who.p, 3000), kFunOk);
    EXPECT_EQ(std::atoi(pid.c_str()), peer.Pid());

    // A full block travels whole.
    std::string big(kFunBlockSize - 12, 'q');
    // 4 bytes each for function id, argument count and argument length make 12, so this call fills
    // the block to the last byte.
    Args full(1, {{&big, true}});
    ASSERT_EQ(IFUN_FunCall(name.c_str(), &full.p, 3000), kFunOk);
    EXPECT_EQ(big, std::string(kFunBlockSize - 12, 'Q'));

    // The name is the other process's: this one can't serve it too.
    EXPECT_EQ(IFUN_OpenServer(name.c_str(), nullptr, 1, 1000), kFunErrNameInUse);
    // IsOpen speaks only of servers opened by the calling process, so it is 0 although the peer is
    // serving the name.
    EXPECT_EQ(IFUN_IsOpen(name.c_str()), 0);
}

// No server exists for the name, so a call that got as far as the transport would end in a
// time-out instead of these codes.
TEST_P(Transports, CallsThatCannotBeMarshalled) {
    const std::string name = NewName("marshal");
    FunCallParams none;
    std::memset(&none, 0, sizeof none);
    const int64_t t0 = Now();
    EXPECT_EQ(IFUN_FunCall(name.c_str(), &none, 5000), kFunErrTooShort);
    // 12 bytes of headers plus kFunBlockSize - 11 of data is one byte too many.
    std::string big(kFunBlockSize - 11, 'x');
    Args over(1, {{&big, false}});
    EXPECT_EQ(IFUN_FunCall(name.c_str(), &over.p, 5000), kFunErrNoMemory);
    // The bound covers both calls together and is half of a single 5000 ms time-out.
    EXPECT_LT(Now() - t0, 2500);  // refused before any transfer, not at the time-out
}

// The lower bound checks that a missing server is waited for during the whole time-out and isn't
// reported at the first failed attempt. The upper bound is loose so that a busy machine passes.
TEST_P(Transports, NoServerTimesOut) {
    const std::string name = NewName("nobody");
    std::string a = "a";
    Args call(1, {{&a, true}});
    const int64_t t0 = Now();
    EXPECT_EQ(IFUN_FunCall(name.c_str(), &call.p, 300), kFunErrTimeout);
    const int64_t spent = Now() - t0;
    EXPECT_GE(spent, 300);
    EXPECT_LT(spent, 5000);
}

TEST_P(Transports, OpenCloseReopenInProcess) {
    const std::string name = NewName("local");
    EXPECT_EQ(IFUN_IsOpen(name.c_str()), 0);
    EXPECT_EQ(IFUN_CloseServer(name.c_str()), kFunErrNoServer);

    auto upper = [](const char*, FunCallParams* p) -> int {
        // XOR with 0x20 flips the case of an ASCII letter: 'a' is 0x61 and becomes 0x41, 'A'. A
        // second pass restores it, which the call after reopening relies on.
        for (int32_t i = 0; i < p->args[0].length; ++i) p->args[0].data[i] ^= 0x20;
        return 0;
    };
    ASSERT_EQ(IFUN_OpenServer(name.c_str(), upper, 1, 1000), kFunOk);
    // The repeated open isn't counted: the single close below is enough to make IsOpen return 0.
    EXPECT_EQ(IFUN_OpenServer(name.c_str(), upper, 1, 1000), kFunOk);  // already open
    EXPECT_EQ(IFUN_IsOpen(name.c_str()), 1);
    std::string s = "abc";
    Args call(1, {{&s, true}});
    ASSERT_EQ(IFUN_FunCall(name.c_str(), &call.p, 2000), kFunOk);
    EXPECT_EQ(s, "ABC");

    EXPECT_EQ(IFUN_CloseServer(name.c_str()), kFunOk);
    EXPECT_EQ(IFUN_IsOpen(name.c_str()), 0);
    // The failed call must leave the string at "ABC"; otherwise the next successful call would not
    // turn it back into "abc".
    EXPECT_EQ(IFUN_FunCall(name.c_str(), &call.p, 100), kFunErrTimeout);

    ASSERT_EQ(IFUN_OpenServer(name.c_str(), upper, 1, 1000), kFunOk);
    ASSERT_EQ(IFUN_FunCall(name.c_str(), &call.p, 2000), kFunOk);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(IFUN_CloseServer(name.c_str()), kFunOk);
}

TEST(Ipc, NamesAndPorts) {
    EXPECT_EQ(IFUN_OpenServer(nullptr, nullptr, 1, 0), kFunErrName);
    EXPECT_EQ(IFUN_OpenServer("", nullptr, 1, 0), kFunErrName);
    EXPECT_EQ(IFUN_CloseServer(nullptr), kFunErrName);
    EXPECT_EQ(IFUN_IsOpen(nullptr), 0);

    // The refused forms are port 0, a missing '#', a negative number, a port above 32767, no
    // digits, and a letter among the digits. 70000 would become 4464, a valid port, if it were cut
    // to 16 bits before the range check.
    const char* bad[] = {"ucp:0#zero", "ucp:5200", "UCP:-5#neg", "ucp:32768#high",
                         "ucp:70000#wraps", "ucp:#none", "ucp:52a0#alpha"};
    std::string a = "a";
    Args call(1, {{&a, false}});
    for (const char* name : bad) {
        EXPECT_EQ(IFUN_OpenServer(name, nullptr, 1, 0), kFunErrName) << name;
        EXPECT_EQ(IFUN_IsOpen(name), 0) << name;
        EXPECT_EQ(IFUN_FunCall(name, &call.p, 1000), kFunErrName) << name;
    }
    uint16_t port = 0;
    // The prefix matches in any mix of case, and 32767 is the highest port accepted.
    EXPECT_TRUE(funipc::ParseUdpPort("UcP:32767#top", &port));
    EXPECT_EQ(port, 32767);
}

TEST(Ipc, UdpPortTakenIsAFailure) {
    const uint16_t port = FreeUdpPort();
    ASSERT_NE(port, 0);
    // A plain socket holds the port without holding the name, so the open can only fail at the
    // port, and that too is reported as kFunErrNameInUse.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string name = UdpName(port, Unique("taken").c_str());
    EXPECT_EQ(IFUN_OpenServer(name.c_str(), nullptr, 1, 0), kFunErrNameInUse);
    EXPECT_EQ(IFUN_IsOpen(name.c_str()), 0);
    ::close(fd);
    // Free again: the same name opens now (its name lock was let go).
    EXPECT_EQ(IFUN_OpenServer(name.c_str(), nullptr, 1, 0), kFunOk);
    EXPECT_EQ(IFUN_CloseServer(name.c_str()), kFunOk);
}

TEST(Ipc, StreamServerThreadsServeConcurrently) {
    const std::string name = Unique("conc");
    Peer peer;
    ASSERT_EQ(peer.Start(name, 4), kFunOk);
    std::atomic<int> good{0};
    std::vector<std::thread> callers;
    // Taken once the peer is ready, so its start-up time isn't counted.
    const int64_t t0 = Now();
    for (int i = 0; i < 4; ++i) {
        // i is captured by value because the loop goes on changing it; what is captured by
        // reference outlives the threads, which are joined below.
        callers.emplace_back([&, i] {
            std::string ms = "300", text = "call" + std::to_string(i);
            // Function 2 sleeps for the time in argument 0, then upper-cases. Each caller sends a
            // different text, so a reply delivered to the wrong caller would be noticed.
            Args call(2, {{&ms, false}, {&text, true}});
            if (IFUN_FunCall(name.c_str(), &call.p, 5000) == kFunOk &&
                text == "CALL" + std::to_string(i))
                ++good;
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(good.load(), 4);
    // One after another the calls would need at least 1200 ms, so staying under 1100 requires some
    // overlap.
    EXPECT_LT(Now() - t0, 1100);  // four 300 ms calls side by side, not in a row
}

TEST(Ipc, UdpClientWaitsWhileTheServerReportsBusy) {
    const std::string name = UdpName(FreeUdpPort(), Unique("busy").c_str());
    Peer peer;
    ASSERT_EQ(peer.Start(name, 1), kFunOk);
    // The call takes longer than the time-out and longer than the one-second
    // silence limit; the status packets keep the client waiting.
    std::string ms = "1600", text = "slow";
    // A single worker sleeps 1600 ms against a time-out of 100 ms, so the call succeeds only if
    // status packets extend the wait.
    Args call(2, {{&ms, false}, {&text, true}});
    EXPECT_EQ(IFUN_FunCall(name.c_str(), &call.p, 100), kFunOk);
    EXPECT_EQ(text, "SLOW");
}

TEST(Ipc, UdpServerStoppedTellsWaitingClients) {
    const std::string name = UdpName(FreeUdpPort(), Unique("stop").c_str());
    // Static so that the handler lambda can use it without a capture, which its conversion to a
    // function pointer requires; it is reset in case the test is repeated in one process.
    static std::atomic<int> handling{0};
    handling = 0;
    auto slow = [](const char*, FunCallParams*) -> int {
        ++handling;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the call in progress
        return 0;
    };
    ASSERT_EQ(IFUN_OpenServer(name.c_str(), slow, 1, 0), kFunOk);
    std::atomic<int> results[2] = {{1}, {1}};
    std::atomic<int64_t> spent[2] = {{0}, {0}};
    std::vector<std::thread> callers;
    // Two callers for one worker: while one call is being handled, the other has to wait.
    for (int i = 0; i < 2; ++i) {
        callers.emplace_back([&, i] {
            std::string s = "x";
            Args call(1, {{&s, true}});
            const int64_t t0 = Now();
            results[i] = IFUN_FunCall(name.c_str(), &call.p, 600);
            spent[i] = Now() - t0;
        });
    }
    // The server closes while one call runs in its one worker.
    testsupport::WaitUntil([] { return handling > 0; }, 10000, 1);
    ASSERT_GT(handling.load(), 0);
    // Closed only after the handler has been entered, so the shutdown meets a call in progress.
    EXPECT_EQ(IFUN_CloseServer(name.c_str()), kFunOk);
    for (auto& t : callers) t.join();
    // Each was told "failed" (or got the one reply in progress) and retried
    // until its time-out against the closed server.
    int timeouts = 0;
    // The call in progress may still get its reply, so either outcome is accepted for one caller.
    // The other can't have been served, hence at least one time-out.
    for (int i = 0; i < 2; ++i) {
        if (results[i] == kFunErrTimeout) {
            ++timeouts;
            EXPECT_GE(spent[i], 600);
            EXPECT_LT(spent[i], 5000);
        }
    }
    EXPECT_GE(timeouts, 1);
}

// ---- hostile servers ----

namespace {

// A UDP server on 127.0.0.1 that answers each request with what reply makes
// of it (empty: no answer).
class RawUdpServer {
public:
    using Reply = std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>&)>;
    // The reply function runs on the server's own thread, so whatever it captures by reference
    // must outlive this object. Check Ok() before relying on the server, since a failed bind is
    // only recorded.
    RawUdpServer(uint16_t port, Reply reply) : m_reply(std::move(reply)) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // Started last, because Run uses the socket and m_reply at once.
        m_thread = std::thread([this] { Run(); });
    }
    // The order matters: the flag ends the loop, the join waits for it, and only then may the
    // socket be closed, as Run uses it until it returns.
    ~RawUdpServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    bool Ok() const { return m_ok; }

private:
    void Run() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 20 ms limit lets the loop look at m_stop even when no packets arrive.
            if (::poll(&p, 1, 20) != 1) continue;
            // Larger than any UDP datagram, so a request is never cut short.
            std::vector<uint8_t> buf(70000);
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            buf.resize(static_cast<size_t>(n));
            for (const auto& packet : m_reply(buf)) {
                if (packet.empty()) {  // a pause between packets
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                }
                ::sendto(m_fd, packet.data(), packet.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), len);
            }
        }
    }
    int m_fd = -1;
    bool m_ok = false;
    // Atomic because the destructor sets it while Run reads it on the other thread.
    std::atomic<bool> m_stop{false};
    Reply m_reply;
    std::thread m_thread;
};

// Low byte first, whatever the machine's own order: 100 becomes 64 00 00 00 in hex.
std::vector<uint8_t> Le32(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

// Five bytes go before the block: the type, then four zeros. The tests below send type 4 for a
// reply with a block and type 2 for "queued".
std::vector<uint8_t> UdpPacket(uint8_t type, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> p = {type, 0, 0, 0, 0};
    p.insert(p.end(), block.begin(), block.end());
    return p;
}

// Block of one argument whose header claims claimed bytes and carries real ones.
std::vector<uint8_t> OneArg(uint32_t claimed, size_t real, uint8_t fill = 'Z') {
    // Function id 1, one argument, then the claimed length. Nothing ties claimed to real:
    // OneArg(100, 10) announces 100 bytes but is only 22 bytes long in total.
    std::vector<uint8_t> b = Le32({1, 1, claimed});
    b.insert(b.end(), real, fill);
    return b;
}

}  // namespace

TEST(IpcHostile, UdpReplies) {
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        int expected;
        int32_t length;  // caller's length afterwards
    };
    // The length is honest here, 7000 claimed and 7000 sent, so only the limit on the size of a
    // block can refuse it.
    std::vector<uint8_t> overBlock = OneArg(7000, 7000);
    const Case cases[] = {
        {"short block", {1, 0, 0, 0}, kFunErrBadReply, 4},
        {"length past the end", OneArg(100, 10), kFunErrBadReply, 4},
        {"count of a thousand", Le32({1, 1000, 4, 0}), kFunErrBadReply, 4},
        {"longer than the caller's buffer", OneArg(2000, 2000), kFunOk, 4},
        {"longer than a block", overBlock, kFunErrBadReply, 4},
        {"shorter output", OneArg(2, 2), kFunOk, 2},
    };
    for (const Case& c : cases) {
        // A new port and server for each case, so a client meets only the reply meant for it.
        const uint16_t port = FreeUdpPort();
        RawUdpServer server(port, [&](const std::vector<uint8_t>&) {
            return std::vector<std::vector<uint8_t>>{UdpPacket(4, c.block)};
        });
        ASSERT_TRUE(server.Ok());
        std::vector<char> mine = {'a', 'b', 'c', 'd'};  // exactly four bytes for ASan
        FunCallParams p;
        std::memset(&p, 0, sizeof p);
        p.funcId = 1;
        p.argCount = 1;
        p.args[0] = {4, mine.data(), 1};
        EXPECT_EQ(IFUN_FunCall(UdpName(port, "hostile").c_str(), &p, 500), c.expected) << c.what;
        // A refused reply leaves the length at 4, an oversized output is cut to the caller's 4,
        // and a shorter one sets it to 2.
        EXPECT_EQ(p.args[0].length, c.length) << c.what;
        if (c.expected == kFunOk) {
            // Only the first byte is compared, since the shorter output replaces just two of the
            // four.
            EXPECT_EQ(mine[0], 'Z') << c.what;
        }
    }
}

TEST(IpcHostile, UdpSilenceAfterStatusEndsTheWait) {
    const uint16_t port = FreeUdpPort();
    // "queued" three times 100 ms apart, then nothing.
    RawUdpServer server(port, [](const std::vector<uint8_t>&) {
        std::vector<uint8_t> queued = {2, 0, 0, 0, 0};
        // Each empty entry is a 100 ms pause, so the packets leave at about 0, 100 and 200 ms. The
        // last ones go out around or after the 100 ms time-out, so the wait is then kept up by the
        // status packets alone.
        return std::vector<std::vector<uint8_t>>{queued, {}, queued, {}, queued};
    });
    ASSERT_TRUE(server.Ok());
    std::string s = "x";
    Args call(1, {{&s, true}});
    const int64_t t0 = Now();
    EXPECT_EQ(IFUN_FunCall(UdpName(port, "silent").c_str(), &call.p, 100), kFunErrTimeout);
    const int64_t spent = Now() - t0;
    // 200 + 1000 is 1200 ms; the bound leaves 50 ms for timer inaccuracy.
    EXPECT_GE(spent, 1150);  // 200 ms of status, then a second of silence
    EXPECT_LT(spent, 6000);
}

TEST(IpcHostile, StreamReplies) {
    const std::string name = Unique("hostile-stream");
    // The path where a client looks for this name's server; binding the listener there makes the
    // test that server.
    const std::string path = funipc::StreamSocketPath(name);
    ASSERT_FALSE(path.empty());
    ::unlink(path.c_str());
    // SOCK_SEQPACKET keeps message boundaries, so one recv takes a whole request and one send is a
    // whole reply.
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening starts before the thread does, so a client can connect and queue even if accept
    // hasn't been reached yet.
    ASSERT_EQ(::listen(listener, 8), 0);

    // Each connection gets the next reply; an empty one: keep the connection
    // open without answering until the client gives up.
    std::vector<std::vector<uint8_t>> replies = {
        {1, 2, 3},
        OneArg(100, 4),
        OneArg(0xFFFFFFF0u, 4),
        Le32({1, 11, 0}),
        OneArg(4, 4),
        {},
    };
    std::thread server([&] {
        for (const auto& reply : replies) {
            const int conn = ::accept(listener, nullptr, nullptr);
            if (conn < 0) return;
            char buf[kFunBlockSize];
            (void)::recv(conn, buf, sizeof buf, 0);
            if (reply.empty()) {
                // poll returns as soon as the client closes its end. The 30 second limit only ends
                // the thread if that never happens.
                pollfd p{conn, POLLIN, 0};
                ::poll(&p, 1, 30000);  // until the client hangs up
            } else {
                ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(conn);
        }
    });
    // In step with the first five replies: three bytes are too short for a block, 100 claimed
    // bytes exceed the 4 sent, 0xFFFFFFF0 would be -16 as a signed length, and 11 arguments are
    // one too many. Only the fifth is well formed.
    const int expected[] = {kFunErrBadReply, kFunErrBadReply, kFunErrBadReply, kFunErrBadReply,
                            kFunOk};
    for (int i = 0; i < 5; ++i) {
        std::vector<char> mine = {'a', 'b', 'c', 'd'};
        FunCallParams p;
        std::memset(&p, 0, sizeof p);
        p.funcId = 1;
        p.argCount = 1;
        p.args[0] = {4, mine.data(), 1};
        // Each call takes one connection, and so one reply, which is what keeps i lined up with
        // the server's list.
        EXPECT_EQ(IFUN_FunCall(name.c_str(), &p, 2000), expected[i]) << i;
        if (expected[i] == kFunOk) {
            EXPECT_EQ(std::string(mine.begin(), mine.end()), "ZZZZ");
        }
    }
    // A server that takes the request and never answers: the client gives up
    // at its time-out, not before, not much after.
    std::string s = "abcd";
    // This sixth call meets the empty reply, the last in the list.
    Args call(1, {{&s, true}});
    const int64_t t0 = Now();
    EXPECT_EQ(IFUN_FunCall(name.c_str(), &call.p, 1500), kFunErrTimeout);
    const int64_t spent = Now() - t0;
    EXPECT_GE(spent, 1500);
    EXPECT_LT(spent, 10000);  // the server holds the connection for 30 s
    // The client has hung up by now, which ends the poll and with it the thread. The listener is
    // closed only after the join, because the thread accepts on it.
    server.join();
    ::close(listener);
    ::unlink(path.c_str());
}
