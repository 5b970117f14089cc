#include "tests/login/LoginTestEnv.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "TraceLog.h"
#include "app/core/WorkerThreads.h"
#include "app/core/TextCoding.h"
#include "app/portal/NetSettings.h"
#include "app/shell/AppFonts.h"
#include "platform/sys/SysInfo.h"

namespace logintest {

namespace fs = std::filesystem;

namespace {

pid_t g_serverPid = -1;
int g_httpPort = 0;
int g_httpsPort = 0;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Run(const std::string& command, const fs::path& log) {
    return std::system((command + " >>'" + log.string() + "' 2>&1").c_str()) == 0;
}

// A test CA and a certificate for 127.0.0.1 signed by it.
bool MakeCerts(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path log = dir / "openssl.log";
    const std::string d = "'" + dir.string() + "/";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(dir / "server.ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                         "extendedKeyUsage=serverAuth\n";
    return Run("openssl req -x509" + key + " -keyout " + d + "ca.key' -out " + d +
                   "ca.pem' -days 2 -subj '/CN=Login Test CA' -addext 'basicConstraints=critical,CA:TRUE'"
                   " -addext 'keyUsage=critical,keyCertSign,cRLSign'",
               log) &&
           Run("openssl req" + key + " -keyout " + d + "server.key' -out " + d + "server.csr' -subj '/CN=server'",
               log) &&
           Run("openssl x509 -req -in " + d + "server.csr' -CA " + d + "ca.pem' -CAkey " + d +
                   "ca.key' -CAcreateserial -days 2 -out " + d + "server.pem' -extfile " + d + "server.ext'",
               log);
}

bool StartServer(const fs::path& dir) {
    const char* source = std::getenv("LUMORA_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/tests/netapi/platform_server.py";
    const fs::path ready = dir / "server.ready";
    fs::remove(ready);
    std::vector<std::string> args = {"/usr/bin/python3", "-B", script, "--ready", ready.string(), "--sign-suffix",
                                     "lgn", "--https", "https", (dir / "certs/server.pem").string(),
                                     (dir / "certs/server.key").string()};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string logPath = (dir / "server.log").string();
    g_serverPid = fork();
    if (g_serverPid == 0) {
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (g_serverPid < 0) return false;
    for (int i = 0; i < 200 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rapidjson::Document ports;
    ports.Parse(ReadText(ready).c_str());
    if (ports.HasParseError() || !ports.IsObject()) return false;
    g_httpPort = ports["http"].GetInt();
    g_httpsPort = ports["https"].GetInt();
    return true;
}

size_t AppendTo(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

bool Control(const std::string& path, const std::string& body, std::string* reply) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    const std::string url = "http://127.0.0.1:" + std::to_string(g_httpPort) + path;
    std::string out;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    const CURLcode res = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (reply) *reply = out;
    return res == CURLE_OK && status == 200;
}

class LoginEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const fs::path root = TestRoot();
        fs::remove_all(root / "data");
        fs::remove_all(root / "config");
        fs::create_directories(root / "data");
        fs::create_directories(root / "config");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        static int argc = 1;
        static char name[] = "login_dialogs_test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
        InstallFontSubstitutions();

        ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
        m_curl = std::make_unique<CurlThread>(kCurlThreadId, "Curl http thread");
        ASSERT_TRUE(m_curl->Start());

        const fs::path dir = root / "server";
        fs::remove_all(dir);
        ASSERT_TRUE(MakeCerts(dir / "certs")) << "see " << (dir / "certs/openssl.log");
        ASSERT_TRUE(StartServer(dir)) << "see " << (dir / "server.log");
        NetSettings& settings = NetSettings::Instance();
        settings.SetCaFile((dir / "certs/ca.pem").string());
        settings.SetConsentHost("127.0.0.1:" + std::to_string(g_httpsPort));
        settings.SetTermsHost("terms.example");
    }

    void TearDown() override {
        if (g_serverPid > 0) {
            kill(g_serverPid, SIGTERM);
            int status = 0;
            waitpid(g_serverPid, &status, 0);
            g_serverPid = -1;
        }
        m_curl.reset();
        curl_global_cleanup();
        m_app.reset();
    }

private:
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<CurlThread> m_curl;
};

const bool kInstalled = (::testing::AddGlobalTestEnvironment(new LoginEnvironment), true);

}  // namespace

std::string TestRoot() {
    const char* root = std::getenv("LUMORA_TEST_TMP");
    const fs::path dir = root && *root ? fs::path(root) : fs::temp_directory_path() / "lumora-login-test";
    fs::create_directories(dir);
    return dir.string();
}

std::string HttpBase(const std::string& prefix) {
    return "http://127.0.0.1:" + std::to_string(g_httpPort) + "/" + prefix;
}

int HttpPort() {
    return g_httpPort;
}

int HttpsPort() {
    return g_httpsPort;
}

bool AddReply(const Reply& reply) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("path");
    w.String(reply.path.c_str());
    w.Key("status");
    w.Int(reply.status);
    w.Key("body");
    w.String(reply.body.data(), static_cast<rapidjson::SizeType>(reply.body.size()));
    w.Key("delay_ms");
    w.Int(reply.delayMs);
    w.EndObject();
    return Control("/_ctl/reply", buffer.GetString(), nullptr);
}

bool ResetServer() {
    return Control("/_ctl/reset", "{}", nullptr);
}

std::vector<Seen> Requests() {
    std::vector<Seen> list;
    std::string text;
    if (!Control("/_ctl/requests", std::string(), &text)) return list;
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    if (doc.HasParseError() || !doc.IsArray()) return list;
    for (const auto& item : doc.GetArray()) {
        Seen seen;
        seen.path = item["path"].GetString();
        seen.query = item["query"].GetString();
        for (const auto& problem : item["problems"].GetArray()) seen.problems.push_back(problem.GetString());
        list.push_back(seen);
    }
    return list;
}

bool WaitUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool SaveScreenshot(QWidget* widget, const std::string& name) {
    const QString dir = QString::fromStdString(TestRoot()) + QStringLiteral("/screens");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png"));
}

std::vector<std::string> LoggedLines() {
    ForceWrite(nullptr, TRC_LEVEL_INFO, "lumo - login test flush");
    char pid[16];
    std::snprintf(pid, sizeof pid, "%04x", plat::ProcessId());
    const std::regex name("^" + plat::ExeFileName() + R"(_\d{6}_)" + pid + R"(_\d+\.log$)");
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(plat::ExeDir())) {
        if (!std::regex_match(entry.path().filename().string(), name)) continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    return lines;
}

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace logintest
