// The real program on the test display against a hostile platform: consent
// replies nested a million levels deep, a body of 100 MB, a reply dripping a
// byte at a time, a certificate for another host on a port that also speaks
// plain HTTP. The program stays up, opens its window within the deadline and
// stores nothing new; a launch naming a foreign platform address leaves the
// stored address alone and asks nobody there. Each test runs a copy of the
// program from a folder of its own, as a user with a home of its own.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "tests/netapi/PlatformServer.h"
#include "tests/startup/StartupTestSupport.h"
#include "tests/support/PictureBombs.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/Waits.h"
#include "tests/support/XInput.h"

namespace {

namespace fs = std::filesystem;
using nettest::Script;
using nettest::World;

constexpr char kTitle[] = "星帆录制工具";

// The checks read the program's trace log or ask the X server: every 50 ms.
bool WaitFor(const std::function<bool()>& done, int limitMs) { return testsupport::WaitFor(done, limitMs, 50); }

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The id of a visible window of process pid with the program's title, or "".
std::string VisibleWindow(qint64 pid) {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid), "--name", kTitle});
    if (!search.waitForFinished(5000) || search.exitCode() != 0) return std::string();
    return search.readAllStandardOutput().split('\n').value(0).trimmed().toStdString();
}

// The pixels of window (an X id) near colour rgb, as the X server holds them.
int PixelsNear(const QString& window, QRgb rgb) {
    QProcess grab;
    grab.start("import", {"-window", window, "png:-"});
    if (!grab.waitForFinished(10000) || grab.exitCode() != 0) return 0;
    const QImage image = QImage::fromData(grab.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += std::abs(qRed(line[x]) - qRed(rgb)) <= 24 && std::abs(qGreen(line[x]) - qGreen(rgb)) <= 24 &&
                     std::abs(qBlue(line[x]) - qBlue(rgb)) <= 24;
    }
    return count;
}

// Milliseconds from the server's taking in the first request for one of
// paths until now; from start when none came. A loaded machine may take
// seconds to start the program: deadlines count from its first request.
qint64 SinceFirstRequest(const std::vector<std::string>& paths, const QElapsedTimer& start) {
    double first = 0;
    for (const nettest::Recorded& r : World().server.Requests())
        if (std::find(paths.begin(), paths.end(), r.path) != paths.end() && (first == 0 || r.time < first))
            first = r.time;
    if (first == 0) return start.elapsed();
    return QDateTime::currentMSecsSinceEpoch() - static_cast<qint64>(first * 1000);
}

class HostileStartup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(World().server.Reset());
        static int serial = 0;
        m_root = nettest::TestRoot() / ("h" + std::to_string(++serial));
        fs::remove_all(m_root);
        m_data = m_root / "data" / "Zentro" / "Lumora";
        fs::create_directories(m_data);
        ASSERT_TRUE(m_run.Prepare(m_root, {"Lumora"}));
        m_app = m_run.AppDir();
        startup_test::WriteVersionIni(m_app / "lumora_cur_info.ini", "1.0.0");
    }

    void TearDown() override { m_run.StopAll(); }

    // net.ini beside the program: the platform address and the consent host.
    void WriteNetIni(int consentPort) {
        std::ofstream(m_app / "net.ini") << "[XfAddress]\nxfaddress=" << World().server.HttpBase()
                                         << "\nname=kelvo\ndisplayName=Test\n[Client]\nsignSuffix="
                                         << World().signSuffix << "\nconsentHost=127.0.0.1:" << consentPort
                                         << "\ncaFile=" << World().certs.ca.string() << "\n";
    }

    QProcess* Launch(const std::string& argument) {
        QProcess* process = m_run.Launch("Lumora", QStringList{QString::fromStdString(argument)});
        m_pid = process->processId();
        return process;
    }

    std::vector<std::string> Lines() const { return startup_test::TraceLines(m_app, "Lumora", m_pid); }
    bool Logged(const std::string& text) const {
        const std::vector<std::string> lines = Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    testsupport::ProgramRun m_run;
    fs::path m_root, m_app, m_data;
    qint64 m_pid = 0;
};

struct ConsentCase {
    const char* name;
    Script script;
    bool dualPort;  // the consent host is the port that speaks TLS (wrong certificate) and HTTP
    int windowWithinMs;
};

Script Reply(int deep, int64_t huge, int dripMs) {
    Script s;
    s.path = "/ws/newTeacher/personal/checkProtocol";
    s.deepNesting = deep;
    s.hugeBlanks = huge;
    s.dripMs = dripMs;
    s.repeat = -1;
    return s;
}

class HostileConsentStartup : public HostileStartup, public ::testing::WithParamInterface<ConsentCase> {};

TEST_P(HostileConsentStartup, ProgramStaysUpOpensTheLoginWithinTheDeadlineAndStoresNothing) {
    const ConsentCase& c = GetParam();
    ASSERT_TRUE(World().server.Add(c.script));
    // The address check of a launch on the platform's own host meets the same reply.
    Script check = c.script;
    check.path = "/ws/xfLumora/checkUrl";
    ASSERT_TRUE(World().server.Add(check));
    WriteNetIni(c.dualPort ? World().server.DualPort() : World().server.HttpsPort());

    QElapsedTimer timer;
    timer.start();
    QProcess* program = Launch("lumora://open?appName=kelvo&domainPath=" + World().server.HttpBase());
    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = VisibleWindow(m_pid)).empty() ||
                                     program->state() == QProcess::NotRunning; },
                        c.windowWithinMs + 30000));
    const qint64 took = SinceFirstRequest({c.script.path, check.path}, timer);
    ASSERT_EQ(program->state(), QProcess::Running) << c.name;
    EXPECT_LT(took, c.windowWithinMs) << c.name;
    // The trace log writes from a thread of its own: the line may follow the window.
    EXPECT_TRUE(WaitFor([&] { return Logged("lumo - OpenMainWindow userId is empty"); }, 10000)) << c.name;
    ASSERT_TRUE(WaitFor([&] { return Logged("lumo - SetUserInfo() checkUrl url="); }, 20000)) << c.name;
    QProcess::execute("import", {"-window", QString::fromStdString(window),
                                 QString::fromStdString((m_root / (std::string(c.name) + ".png")).string())});
    EXPECT_FALSE(program->waitForFinished(300)) << c.name;  // a quiet spell: the program stays up
    EXPECT_EQ(program->state(), QProcess::Running) << c.name;

    // Nothing new: no agreement versions, no platform entry from the reply.
    const std::string store = ReadText(m_data / "UserInfo.json");
    EXPECT_EQ(store.find("privacyVersions"), std::string::npos) << store;
    EXPECT_EQ(store.find("currentUrl"), std::string::npos) << store;
    if (c.dualPort) {
        for (const nettest::Recorded& r : World().server.Requests()) {
            EXPECT_NE(r.port, World().server.DualPort()) << r.path;  // nothing in the clear there
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HostileConsentStartup,
    ::testing::Values(ConsentCase{"DeepNesting", Reply(1000000, 0, 0), false, 10000},
                      ConsentCase{"HugeBody", Reply(0, 100 << 20, 0), false, 10000},
                      // Idle waits never end here: only the exchange's 15 s deadline does.
                      ConsentCase{"Drip", Reply(0, 0, 1000), false, 22000},
                      ConsentCase{"CertificateMismatch", Reply(0, 0, 0), true, 10000}),
    [](const ::testing::TestParamInfo<ConsentCase>& info) { return std::string(info.param.name); });

// The head picture of a launch from a hostile server: a body without end and
// one of 100 MB are both given up (cancelled), within the download's deadline.
TEST_F(HostileStartup, HeadPictureDownloadIsBoundedInTimeAndSize) {
    struct Case {
        const char* name;
        int dripMs;
        int64_t hugeBlanks;
        int withinMs;
    };
    const Case cases[] = {{"Drip", 500, 0, 22000}, {"Huge", 0, 100 << 20, 8000}};
    for (const Case& c : cases) {
        ASSERT_TRUE(World().server.Reset());
        Script picture;
        picture.path = std::string("/") + c.name + ".png";
        picture.dripMs = c.dripMs;
        picture.hugeBlanks = c.hugeBlanks;
        ASSERT_TRUE(World().server.Add(picture));
        WriteNetIni(World().server.HttpsPort());
        QElapsedTimer timer;
        timer.start();
        QProcess* program = Launch("lumora://open?userId=5&appName=kelvo&iconUrl=" + World().server.HttpBase() +
                                   c.name + ".png");
        ASSERT_TRUE(WaitFor([&] { return Logged("head picture not loaded error=5"); }, c.withinMs + 30000)) << c.name;
        EXPECT_LT(SinceFirstRequest({picture.path}, timer), c.withinMs) << c.name;
        EXPECT_EQ(program->state(), QProcess::Running) << c.name;
        program->kill();
        program->waitForFinished(5000);
    }
}

// Pointer and keys on the test display, into window (coordinates in it).
void Xdotool(const QStringList& args) {
    EXPECT_EQ(testsupport::Xdotool(args), 0) << args.join(' ').toStdString();
}

TEST_F(HostileStartup, LoginAgainstADrippingPlatformEndsWithTheTimeoutText) {
    Script drip;
    drip.path = "/ws/xfLumora/checkLogin";
    drip.dripMs = 500;
    ASSERT_TRUE(World().server.Add(drip));
    WriteNetIni(World().server.DualPort());  // the consent check fails at once: the login comes first
    QProcess* program = Launch("lumora://open?appName=kelvo");
    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = VisibleWindow(m_pid)).empty(); }, 15000));
    const QString id = QString::fromStdString(window);
    // Painted: the login button's blue is on the screen.
    ASSERT_TRUE(WaitFor([&] { return PixelsNear(id, qRgb(0x00, 0x91, 0xff)) > 200; }, 15000));
    // Account and password fields of the login panel, then Return.
    Xdotool({"mousemove", "--window", id, "250", "225", "click", "1"});
    Xdotool({"type", "--delay", "30", "teacher"});
    Xdotool({"mousemove", "--window", id, "250", "305", "click", "1"});
    Xdotool({"type", "--delay", "30", "secret"});
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return Logged("lumo - NetApi::LoginApp() No Success message=a timeout was reached"); },
                        20000));
    // The error shown: its icon's red is on the screen.
    EXPECT_TRUE(WaitFor([&] { return PixelsNear(id, qRgb(0xfc, 0x39, 0x33)) > 40; }, 15000));
    QProcess::execute("import", {"-window", id, QString::fromStdString((m_root / "login_timeout.png").string())});
    EXPECT_EQ(program->state(), QProcess::Running);
    const std::vector<nettest::Recorded> sent = World().server.Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/ws/xfLumora/checkLogin");
    EXPECT_EQ(sent[0].Header("Host"), "127.0.0.1:" + std::to_string(World().server.HttpPort()));
    EXPECT_EQ(ReadText(m_data / "UserInfo.json").find("teacher"), std::string::npos);
}

TEST_F(HostileStartup, ForeignDomainPathLeavesTheStoredPlatformAndAsksNobodyAndLocalPicturesStayPut) {
    const std::string home = World().server.HttpBase();
    std::ofstream(m_data / "UserInfo.json")
        << "{\"login\":[{\"userName\":\"\",\"password\":\"\",\"login_remember\":false,\"url\":\"" << home
        << "\",\"name\":\"kelvo\",\"displayName\":\"Test\"}],\"currentUrl\":\"" << home << "\"}";
    Script yes;
    yes.path = "/ws/xfLumora/checkUrl";
    yes.body = R"({"code":"10000","message":"ok","appName":"kelvo","displayName":"Evil"})";
    yes.repeat = -1;
    ASSERT_TRUE(World().server.Add(yes));
    WriteNetIni(World().server.HttpsPort());

    // A local file as the head picture: never read into the data folder.
    const fs::path face = m_root / "face.png";
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(face.string()));
    const std::string foreign = "http://localhost:" + std::to_string(World().server.HttpPort()) + "/";
    QProcess* program =
        Launch("lumora://open?userId=5&appName=kelvo&iconUrl=file://" + face.string() + "&domainPath=" + foreign);
    ASSERT_TRUE(WaitFor([&] { return !VisibleWindow(m_pid).empty(); }, 15000));
    EXPECT_TRUE(WaitFor([&] { return Logged("lumo - SetUserInfo domainPath=" + foreign + " refused, platform address kept"); },
                        10000));
    EXPECT_TRUE(WaitFor([&] { return Logged("DownloadHeadImage() not a web address iconUrl=file://"); }, 5000));
    for (const auto& entry : fs::recursive_directory_iterator(m_root / "data")) {
        EXPECT_EQ(entry.path().filename().string().find("face"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(program->state(), QProcess::Running);
    for (const nettest::Recorded& r : World().server.Requests()) {
        EXPECT_NE(r.path, "/ws/xfLumora/checkUrl") << r.Header("Host");
    }
    // The program may rewrite the store (its own settings), never its platform.
    rapidjson::Document store;
    store.Parse(ReadText(m_data / "UserInfo.json").c_str());
    ASSERT_TRUE(store.IsObject());
    ASSERT_TRUE(store.HasMember("currentUrl") && store["currentUrl"].IsString());
    EXPECT_EQ(std::string(store["currentUrl"].GetString()), home);
    ASSERT_TRUE(store.HasMember("login") && store["login"].IsArray());
    EXPECT_EQ(store["login"].Size(), 1u);
    EXPECT_EQ(ReadText(m_data / "UserInfo.json").find("Evil"), std::string::npos);
}

}  // namespace

namespace {

// A trace-log line of a request sent to an address without an http(s) base.
bool IsRequestWithoutBase(const std::string& line) {
    const size_t at = line.find("http post::url=");
    return at != std::string::npos && line.compare(at + 15, 4, "http") != 0;
}

// A launch that logs the user in on a machine without net.ini: its requests
// go to the platform remembered by an earlier login, or, with none, are
// refused; none goes to "ws/xfLumora/..." (a host named "ws" to libcurl).
TEST_F(HostileStartup, LinkStartWithoutAnAddressSendsNothingToAnEmptyBase) {
    for (const bool remembered : {true, false}) {
        SCOPED_TRACE(remembered);
        ASSERT_TRUE(World().server.Reset());
        m_run.StopAll();
        fs::remove_all(m_data);
        fs::create_directories(m_data);
        fs::remove(m_app / "net.ini");
        const std::string home = World().server.HttpBase();
        if (remembered) {
            std::ofstream(m_data / "UserInfo.json")
                << "{\"login\":[{\"userName\":\"\",\"password\":\"\",\"login_remember\":false,\"url\":\"" << home
                << "\",\"name\":\"kelvo\",\"displayName\":\"Test\"}],\"currentUrl\":\"" << home << "\"}";
        }
        QProcess* program = Launch("lumora://open?userId=5&appName=kelvo");
        ASSERT_TRUE(WaitFor([&] { return !VisibleWindow(m_pid).empty(); }, 20000));
        if (remembered) {
            ASSERT_TRUE(WaitFor(
                [&] {
                    for (const nettest::Recorded& r : World().server.Requests())
                        if (r.path.rfind("/ws/xfLumora/", 0) == 0) return true;
                    return false;
                },
                20000));
            for (const nettest::Recorded& r : World().server.Requests())
                EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(World().server.HttpPort())) << r.path;
        } else {
            ASSERT_TRUE(WaitFor([&] { return Logged("refused: no http(s) address"); }, 20000));
            EXPECT_TRUE(World().server.Requests().empty());
        }
        EXPECT_EQ(program->state(), QProcess::Running);
        program->kill();
        program->waitForFinished(5000);
        for (const std::string& line : Lines()) EXPECT_FALSE(IsRequestWithoutBase(line)) << line;
    }
}

// Without a consent host the check is skipped, not sent to "https:///...".
TEST_F(HostileStartup, NoConsentHostSkipsTheConsentCheck) {
    std::ofstream(m_app / "net.ini") << "[XfAddress]\nxfaddress=" << World().server.HttpBase()
                                     << "\nname=kelvo\ndisplayName=Test\n[Client]\nsignSuffix=" << World().signSuffix
                                     << "\n";
    QProcess* program = Launch("lumora://open?appName=kelvo");
    ASSERT_TRUE(WaitFor([&] { return !VisibleWindow(m_pid).empty(); }, 20000));
    EXPECT_TRUE(WaitFor(
        [&] { return Logged("lumo - NetApi::checkProtocolWinhttp no consent host configured, consent check skipped"); },
        10000));
    EXPECT_FALSE(Logged("CrackUrlEx"));
    EXPECT_FALSE(Logged("OpenPostConn FALSE"));
    EXPECT_EQ(program->state(), QProcess::Running);
}

// The head picture named by a link: a PNG and an SVG that declare more than
// 400 megapixels are refused from their headers, nothing decoded and nothing
// stored; a picture of a usable size is kept at the size shown (23 x 23),
// readable by its owner only, and a larger one stored by an earlier version
// is brought down to that size at the next start.
TEST_F(HostileStartup, HeadPictureIsReadWithinBoundsAndKeptAtTheShownSize) {
    const std::string pngBomb = testsupport::BlackPng(20000, 20000);
    ASSERT_GT(pngBomb.size(), 100000u);
    ASSERT_LT(pngBomb.size(), 4u << 20);
    const std::string svgBomb = testsupport::DeclaredSvg(22000);
    const std::string usable = testsupport::BlackPng(640, 480);
    struct Case {
        const char* name;
        const std::string& data;
        bool kept;
    };
    const Case cases[] = {{"bomb.png", pngBomb, false}, {"bomb.svg", svgBomb, false}, {"face.png", usable, true}};
    // The head picture is kept among the program's settings.
    const fs::path kept = m_root / "config" / "Zentro" / "Lumora";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(World().server.Reset());
        ASSERT_TRUE(World().server.AddFile(std::string("/") + c.name, c.data));
        WriteNetIni(World().server.HttpsPort());
        fs::remove_all(kept);
        QProcess* program =
            Launch("lumora://open?userId=5&appName=kelvo&iconUrl=" + World().server.HttpBase() + c.name);
        const std::string outcome = c.kept ? "ReadHeadPicture" : "head picture refused: ";
        ASSERT_TRUE(WaitFor([&] { return c.kept ? fs::exists(kept / (std::string("5_") + c.name))
                                                : Logged(outcome); },
                            60000));
        EXPECT_EQ(program->state(), QProcess::Running);
        const fs::path stored = kept / (std::string("5_") + c.name);
        if (c.kept) {
            const QImage picture(QString::fromStdString(stored.string()));
            EXPECT_EQ(picture.size(), QSize(23, 23));
            EXPECT_EQ(fs::status(stored).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
        } else {
            EXPECT_FALSE(fs::exists(stored));
            for (const auto& entry : fs::directory_iterator(kept))
                EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
        }
        program->kill();
        program->waitForFinished(5000);
    }

    // Stored whole by an earlier version, group and others may read it.
    const fs::path older = kept / "5_face.png";
    QImage(1600, 1200, QImage::Format_RGB32).save(QString::fromStdString(older.string()));
    fs::permissions(older, fs::perms(0644));
    ASSERT_TRUE(World().server.Reset());
    QProcess* program = Launch("lumora://open?userId=5&appName=kelvo&iconUrl=" + World().server.HttpBase() + "face.png");
    ASSERT_TRUE(WaitFor([&] { return QImage(QString::fromStdString(older.string())).size() == QSize(23, 23); }, 30000));
    EXPECT_EQ(fs::status(older).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(World().server.Requests().empty()) << "the stored picture is used";
    EXPECT_EQ(program->state(), QProcess::Running);
}

}  // namespace
