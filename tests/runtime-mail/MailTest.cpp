// Mail exports against a local SMTP server (aiosmtpd, started by the test on
// port 25 of a loopback address of its own, stopped by pid). The server
// offers STARTTLS with a certificate of a test CA that the system.ini beside
// this program names; the login never goes to a server without TLS or with
// a certificate that does not verify.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "platform/text/GbkCodec.h"
#include "runtime/include/SendMail.h"
#include "runtime/include/TraceLog.h"
#include "tests/support/Scratch.h"
#include "tests/support/WaitUntil.h"

extern char** environ;

namespace {

// The Base64 text that the log test searches for depends on this name's length. AUTH PLAIN encodes
// a zero byte, the user, a zero byte and the password, here 1 + 7 + 1 = 9 bytes before the
// password. Nine is a multiple of three, so the password starts on a fresh Base64 group. A name of
// another length can shift the groups and leave that search with nothing to find.
constexpr const char* kUser = "teacher";
constexpr const char* kPassword = "s3cret-Pa55word";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Gbk(const char* utf8) {
    return plat::Utf8ToGbk(utf8);
}

// Takes six bits per character and emits a byte as soon as eight are pending. Padding and line
// breaks are not in the table and are skipped; leftover bits at the end are dropped. "Zg==" gives
// 25 and 32, so value is 25 * 64 + 32 = 1632 with 12 bits pending, and 1632 >> 4 = 102, the letter
// f.
std::string FromBase64(const std::string& in) {
    std::string out;
    int bits = 0;
    uint32_t value = 0;
    for (char c : in) {
        const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* p = std::strchr(table, c);
        // strchr also finds the table's terminating zero, so a zero character needs its own test
        // or it would count as digit 64.
        if (!p || c == 0) continue;
        value = ((value << 6) | static_cast<uint32_t>(p - table)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// A loopback address of this run (127.0.0.0/8 all reaches this machine).
std::string LoopbackAddress(int last) {
    // The process id picks the two middle numbers, which keeps test processes running side by side
    // apart. Pid 4321 gives 10 + 121 = 131 and 1 + 21 = 22, so last = 11 yields 127.131.22.11. The
    // pattern repeats after 200 * 250 = 50000 pids.
    const int pid = static_cast<int>(::getpid());
    return "127." + std::to_string(10 + pid % 200) + "." + std::to_string(1 + (pid / 200) % 250) + "." +
           std::to_string(last);
}

// 0 when port 25 of address can be bound, else the errno.
int CanBind25(const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // as the server does
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(25);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    // errno is taken here, before close can overwrite it.
    const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

// Servers use the last numbers 11 to 30, one per test. The certificates list exactly these
// addresses, so a server elsewhere would fail verification. UnreachableServer uses 3, which lies
// outside the range and so never has a server of this process.
constexpr int kFirstHost = 11;
constexpr int kHosts = 20;

std::string Dir(const char* leaf) {
    const char* tmp = std::getenv("LUMORA_TEST_TMP");
    return std::string(tmp ? tmp : "/tmp/runtime_mail_test") + "/" + leaf;
}

// Certificates below Dir("certs") for the test's loopback addresses: ca.pem,
// server.pem/.key signed by it, stranger.pem/.key self-signed.
bool MakeCerts() {
    // Four openssl runs joined by &&: the CA, the server's key and request, the CA's signature on
    // that request, then the self-signed stranger. The signing step reads files from the two
    // before it, so the order matters, and the first failure ends the chain with false. Their
    // error output collects in openssl.log.
    const std::string d = Dir("certs");
    std::string ips;
    for (int i = 0; i < kHosts; ++i) ips += (i ? ",IP:" : "IP:") + LoopbackAddress(kFirstHost + i);
    // The temporary stream is closed at the end of this statement, so the extension file is
    // complete before openssl reads it.
    std::ofstream(d + "/server.ext") << "subjectAltName=" << ips << "\nbasicConstraints=CA:FALSE\n";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string quiet = " 2>>'" + d + "/openssl.log'";
    // Holds an opening quote without its partner; each use appends a file name and the closing
    // quote. The folder's path must not contain a single quote itself.
    const std::string q = "'" + d + "/";
    return std::system(("openssl req -x509" + key + " -keyout " + q + "ca.key' -out " + q +
                        "ca.pem' -days 2 -subj '/CN=Mail Test CA' -addext 'basicConstraints=critical,CA:TRUE'" + quiet)
                           .c_str()) == 0 &&
           std::system(("openssl req" + key + " -keyout " + q + "server.key' -out " + q + "server.csr' -subj '/CN=mail'" +
                        quiet)
                           .c_str()) == 0 &&
           std::system(("openssl x509 -req -in " + q + "server.csr' -CA " + q + "ca.pem' -CAkey " + q +
                        "ca.key' -CAcreateserial -days 2 -out " + q + "server.pem' -extfile " + q + "server.ext'" + quiet)
                           .c_str()) == 0 &&
           std::system(("openssl req -x509" + key + " -keyout " + q + "stranger.key' -out " + q +
                        "stranger.pem' -days 2 -subj '/CN=mail' -addext 'subjectAltName=" + ips + "'" + quiet)
                           .c_str()) == 0;
}

// This program's folder.
std::string ExeDir() {
    char exe[4096];
    // readlink writes no terminating zero, hence the byte kept free for it. A failure gives an
    // empty folder name.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    exe[n] = 0;
    const std::string path(exe);
    return path.substr(0, path.rfind('/'));
}

// What the server offers: STARTTLS with the CA's certificate, with a
// self-signed one, or no TLS at all.
enum class Tls { kVerified, kStranger, kNone };

// Runs a separate server process for each test and talks to it through files in m_dir: "ready"
// once it is up, "mail-N.json" for a mail and "auth-N" for a login attempt. Derived fixtures
// change what the server offers by overriding Offered().
class MailServer : public ::testing::Test {
protected:
    // Derived fixtures inherit this, and it runs once per suite, so each suite starts with a new
    // CA and new server certificates. system.ini names the CA by path and has to be written before
    // the first send.
    static void SetUpTestSuite() {
        ASSERT_EQ(std::system(("rm -rf '" + Dir("certs") + "' && mkdir -p '" + Dir("certs") + "'").c_str()), 0);
        ASSERT_TRUE(MakeCerts()) << "openssl failed, see " << Dir("certs") << "/openssl.log";
        std::ofstream(ExeDir() + "/system.ini") << "[mail]\ncaFile=" << Dir("certs") << "/ca.pem\n";
    }

    // Called from SetUp, when the object is fully built, so the override of a derived fixture is
    // the one that answers.
    virtual Tls Offered() const { return Tls::kVerified; }

    void SetUp() override {
        // Shared by the derived fixtures too, because they all run this same function. The first
        // test gets the address ending in 11, the next 12, and the assertion stops the test before
        // the certified addresses run out.
        static int serverCount = 0;
        ASSERT_LT(serverCount, kHosts);
        m_host = LoopbackAddress(kFirstHost + serverCount++);
        const int bindError = CanBind25(m_host);
        // Leaves SetUp at once and the test body does not run. TearDown still does, and finds
        // m_pid at -1.
        if (bindError == EACCES) GTEST_SKIP() << "port 25 needs root or CAP_NET_BIND_SERVICE here";
        ASSERT_EQ(bindError, 0) << std::strerror(bindError);
        m_dir = testsupport::FreshDir("smtp" + std::to_string(::getpid()) + "_" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name())
                    .string();
        // LUMORA_SOURCE_DIR must be set to the root of the source tree.
        const std::string script = std::string(std::getenv("LUMORA_SOURCE_DIR")) + "/tests/runtime-mail/smtp_server.py";
        const std::string name = Offered() == Tls::kStranger ? "stranger" : "server";
        const std::string cert = Dir("certs") + "/" + name + ".pem";
        const std::string key = Dir("certs") + "/" + name + ".key";
        // argv stores bare pointers into script, m_host, m_dir, cert and key, so these strings
        // must stay alive and unchanged until posix_spawn has returned. The interpreter is given
        // by full path because posix_spawn does not search PATH.
        std::vector<const char*> argv = {"/usr/bin/python3", script.c_str(), m_host.c_str(), "25", m_dir.c_str(),
                                         kUser, kPassword};
        // Without TLS the two arguments are left off. The "server" paths are still built in that
        // case but not passed on.
        if (Offered() != Tls::kNone) {
            argv.push_back(cert.c_str());
            argv.push_back(key.c_str());
        }
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&m_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ), 0);
        // A successful spawn says no more than that the process exists; a send before the ready
        // file appears could find the port closed. The assertion after the wait turns a timeout
        // into a failure of the test.
        testsupport::WaitUntil([&] { return ::access((m_dir + "/ready").c_str(), F_OK) == 0; }, 10000, 50);
        ASSERT_EQ(::access((m_dir + "/ready").c_str(), F_OK), 0) << "SMTP server did not start";
    }

    void TearDown() override {
        // The guard matters beyond saving work: kill with pid -1 would signal every process this
        // user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            // waitpid gives 0 while the server still runs, and its pid once it has ended and been
            // reaped.
            testsupport::WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) != 0; }, 5000, 50);
            // If the wait above already reaped the server, this call returns -1 and no SIGKILL
            // goes to a pid that may belong to another process by now. A result of 0 means it
            // ignored SIGTERM; then it is killed and reaped with a blocking wait.
            if (::waitpid(m_pid, &status, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
        }
    }

    // The mails the server took, in order.
    std::vector<std::string> Mails() {
        // Files are numbered from 1 without gaps, so the first missing number ends the list. There
        // is no waiting here: a mail's file has to exist by the time the send returns.
        std::vector<std::string> out;
        for (int i = 1;; ++i) {
            const std::string path = m_dir + "/mail-" + std::to_string(i) + ".json";
            if (::access(path.c_str(), F_OK) != 0) break;
            out.push_back(ReadFile(path));
        }
        return out;
    }

    // Login attempts the server saw.
    int Logins() {
        int n = 0;
        while (::access((m_dir + "/auth-" + std::to_string(n + 1)).c_str(), F_OK) == 0) ++n;
        return n;
    }

    std::string m_host;
    std::string m_dir;
    // Stays -1 until a server has been spawned, which tells TearDown that there is nothing to
    // stop.
    pid_t m_pid = -1;
};

class MailWithoutTls : public MailServer {
protected:
    Tls Offered() const override { return Tls::kNone; }
};

// The stranger certificate lists the same addresses as the good one, so the host name matches and
// just the missing trust in its issuer can make verification fail.
class MailWithStrangerTls : public MailServer {
protected:
    Tls Offered() const override { return Tls::kStranger; }
};

// Receives an export's error text and length. The buffer's size is not passed along, so 64 bytes
// must hold the longest text. The length counts the terminating zero.
struct Error {
    char text[64];
    uint16_t length = 0;
    Error() { std::memset(text, 0, sizeof text); }
};

}  // namespace

TEST_F(MailServer, AttachmentsReachEveryRecipient) {
    std::vector<std::string> files;
    // The binary content has its length spelled out, 4 + 6 + 1 = 11 bytes, because it starts with
    // a zero byte that would otherwise end the string at once.
    std::vector<std::string> contents = {"first file\n", std::string("\0\1\2\3binary\xff", 11),
                                         std::string(100000, 'z')};
    const char* names[] = {"notes.txt", "data.bin", "big.dat"};
    for (int i = 0; i < 3; ++i) {
        files.push_back(m_dir + "/" + names[i]);
        // The stream closes with the statement, so the file is fully on disk before the send reads
        // it.
        std::ofstream(files.back(), std::ios::binary) << contents[i];
    }
    // The exports take GBK text, while the server's JSON is compared as UTF-8 below. A match
    // therefore also proves the conversion.
    const std::string subject = Gbk("录制报告");
    const std::string body = Gbk("你好，\n附件三个。\n");
    Error e;
    // The recipient list mixes both separators, spaces and a display name; the server must see
    // three bare addresses in the given order, in a single mail.
    ASSERT_TRUE(SendEMailWithFile2(body.c_str(), "a@school.test; Bob <b@school.test>, c@school.test",
                                   "rec@school.test", subject.c_str(), m_host.c_str(), kUser, kPassword,
                                   files, e.text, &e.length));
    const std::vector<std::string> mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    rapidjson::Document d;
    d.Parse(mails[0].c_str());
    ASSERT_FALSE(d.HasParseError());
    EXPECT_STREQ(d["mail_from"].GetString(), "rec@school.test");
    ASSERT_EQ(d["rcpt_tos"].Size(), 3u);
    EXPECT_STREQ(d["rcpt_tos"][0].GetString(), "a@school.test");
    EXPECT_STREQ(d["rcpt_tos"][1].GetString(), "b@school.test");
    EXPECT_STREQ(d["rcpt_tos"][2].GetString(), "c@school.test");
    EXPECT_STREQ(d["subject"].GetString(), "录制报告");
    EXPECT_STREQ(d["body"].GetString(), "你好，\n附件三个。\n");
    const auto& att = d["attachments"];
    ASSERT_EQ(att.Size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(att[i]["filename"].GetString(), names[i]);
        EXPECT_STREQ(att[i]["content_type"].GetString(), "application/octet-stream");
        EXPECT_STREQ(att[i]["encoding"].GetString(), "base64");
        EXPECT_EQ(FromBase64(att[i]["data"].GetString()), contents[i]);
    }
}

// Three failing sends come before one that works, all to the same server. The count of one mail at
// the end thus also shows that none of the failures delivered anything.
TEST_F(MailServer, FailuresNameTheirStep) {
    Error login;
    EXPECT_FALSE(SendEMail2("b", "a@school.test", "rec@school.test", "s", m_host.c_str(), kUser, "wrong",
                            login.text, &login.length));
    EXPECT_EQ(std::string(login.text), Gbk("密码错误"));
    // Four GBK characters of two bytes each plus the terminating zero: 4 * 2 + 1 = 9.
    EXPECT_EQ(login.length, 9);

    Error rejected;
    // The login is right and the server refuses the recipient, so the error names the sending step
    // instead of the password.
    EXPECT_FALSE(SendEMail2("b", "reject@school.test", "rec@school.test", "s", m_host.c_str(), kUser,
                            kPassword, rejected.text, &rejected.length));
    EXPECT_EQ(std::string(rejected.text), Gbk("发送邮件出错"));
    EXPECT_EQ(rejected.length, 13);

    // An attachment that can't be read fails the send; nothing goes out.
    Error missing;
    EXPECT_FALSE(SendEMailWithFile2("b", "a@school.test", "rec@school.test", "s", m_host.c_str(), kUser,
                                    kPassword, {m_dir + "/no-such-file"}, missing.text, &missing.length));
    EXPECT_EQ(std::string(missing.text), Gbk("发送邮件出错"));
    EXPECT_EQ(missing.length, 13);

    // Header injection through the subject stays inside the subject.
    Error ok;
    // The line break is removed from the subject, which joins both parts to "hiBcc: ...". The
    // single recipient checked below shows that no extra address was picked up.
    EXPECT_TRUE(SendEMail2("b", "a@school.test", "rec@school.test", "hi\r\nBcc: x@evil.test", m_host.c_str(),
                           kUser, kPassword, ok.text, &ok.length));
    const std::vector<std::string> mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    rapidjson::Document d;
    d.Parse(mails[0].c_str());
    EXPECT_STREQ(d["subject"].GetString(), "hiBcc: x@evil.test");
    EXPECT_EQ(d["rcpt_tos"].Size(), 1u);
}

TEST_F(MailServer, LoggingExportLogsStepsButNoPassword) {
    SendEMailWithFile("body", "a@school.test,b@school.test", "rec@school.test", "log", m_host.c_str(), kUser,
                      kPassword, {});
    SendEMail("body", "a@school.test", "rec@school.test", "log", m_host.c_str(), kUser, "wrong");
    // Has to stand between the sends and the reading of the log files below.
    ForceWrite(nullptr, TRC_LEVEL_INFO, "flush");
    // The second send used a wrong password, so one mail is the right count for two calls.
    ASSERT_EQ(Mails().size(), 1u);

    // This process's log files beside the executable.
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    const std::string exePath(exe);
    const std::string dir = exePath.substr(0, exePath.rfind('/'));
    const std::string prefix = exePath.substr(exePath.rfind('/') + 1) + "_";
    char pidText[16];
    // At least four hex digits: pid 4321 gives "_10e1_". Larger pids use more digits and still fit
    // the buffer.
    std::snprintf(pidText, sizeof pidText, "_%04x_", static_cast<unsigned>(::getpid()));
    std::string log;
    DIR* d = ::opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // rfind with position 0 tests whether the name starts with the prefix. Together with the
        // pid this leaves out logs of other programs and other runs.
        if (name.rfind(prefix, 0) == 0 && name.find(pidText) != std::string::npos) log += ReadFile(dir + "/" + name);
    }
    ::closedir(d);
    EXPECT_NE(log.find("tessel > SendCustomMessage() szMultipleRecipients=a@school.test,b@school.test "
                       "szMailFrom=rec@school.test szMailSubject=log szMailSVR=" + m_host +
                       " szLoginName=teacher file_list=0"),
              std::string::npos);
    EXPECT_NE(log.find("tessel - SendCustomMessage() Connect OK"), std::string::npos);
    EXPECT_NE(log.find("tessel - SendCustomMessage() Authenticate OK"), std::string::npos);
    EXPECT_NE(log.find("tessel - SendCustomMessage() SendMessage OK"), std::string::npos);
    EXPECT_NE(log.find("tessel < SendCustomMessage() bException=0"), std::string::npos);
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    // The log belongs to the whole process, so this also covers earlier tests that logged in with
    // the same bad password. No log message may contain this word for any other reason.
    EXPECT_EQ(log.find("wrong"), std::string::npos);
    // Neither in Base64 (AUTH PLAIN of the login).
    EXPECT_EQ(log.find("czNjcmV0"), std::string::npos);
}

// A server that offers no STARTTLS, or one whose certificate nobody vouches
// for, never sees the login: the send ends as a failed connection.
void SendRefused(const std::string& host) {
    Error e;
    EXPECT_FALSE(SendEMail2("b", "a@school.test", "rec@school.test", "s", host.c_str(), kUser, kPassword, e.text,
                            &e.length));
    EXPECT_EQ(std::string(e.text), Gbk("smtp服务器连接出错"));
    // Four ASCII letters, seven GBK characters of two bytes and the terminating zero: 4 + 14 + 1 =
    // 19.
    EXPECT_EQ(e.length, 19);
    // Repeats the attempt through the logging export, which reports no error text; the callers'
    // checks of logins and mails cover both attempts.
    SendEMailWithFile("b", "a@school.test", "rec@school.test", "s", host.c_str(), kUser, kPassword, {});
}

TEST_F(MailWithoutTls, LoginIsNeverSentInTheClear) {
    SendRefused(m_host);
    // Counted on the server's side, so it shows what really arrived and not what the client
    // claims.
    EXPECT_EQ(Logins(), 0);
    EXPECT_TRUE(Mails().empty());
}

TEST_F(MailWithStrangerTls, LoginIsNeverSentToAnUnverifiedServer) {
    SendRefused(m_host);
    EXPECT_EQ(Logins(), 0);
    EXPECT_TRUE(Mails().empty());
}

// Uses no fixture, so it runs even where port 25 may not be bound.
TEST(Mail, UnreachableServer) {
    Error e;
    // Nothing listens on port 25 of this address.
    EXPECT_FALSE(SendEMail2("b", "a@school.test", "rec@school.test", "s", LoopbackAddress(3).c_str(), kUser,
                            kPassword, e.text, &e.length));
    EXPECT_EQ(std::string(e.text), Gbk("smtp服务器连接出错"));
    EXPECT_EQ(e.length, 19);

    Error bad;
    // A host with characters that have a meaning in URLs must end as the same connection error;
    // its length of 19 stands for the text here.
    EXPECT_FALSE(SendEMail2("b", "a@school.test", "rec@school.test", "s", "host/../x?y", kUser, kPassword,
                            bad.text, &bad.length));
    EXPECT_EQ(bad.length, 19);
}
