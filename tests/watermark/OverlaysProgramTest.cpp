// The watermark overlays in the real program: Lumora on the test display
// (with xcompmgr, then without), the test PulseAudio and the local platform
// (tests/netapi) answering one text and one image scheme with their
// placements. Recordings made with the record hot key are read back with
// ffmpeg: the overlays are in the pictures at their places, moved by
// xdotool drags that the platform is told of, click-through while
// recording, no black round them without a compositing manager, and the
// move tip under the picture. Screenshots land in test-tmp/screens.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

#include <rapidjson/document.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/netapi/PlatformServer.h"
#include "tests/startup/StartupTestSupport.h"
#include "tests/support/CompositorProcess.h"
#include "tests/support/PlatformPeer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"
#include "tests/support/XInput.h"
#include "tests/support/XPing.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

const QColor kQuadrants[4] = {QColor(255, 0, 0), QColor(0, 200, 0), QColor(0, 0, 255), QColor(255, 255, 0)};
constexpr int kPicture = 200;  // the picture is 200 x 200; its overlay 208 x 208 with the border

std::string QuadrantPng() {
    QImage image(kPicture, kPicture, QImage::Format_RGB32);
    QPainter painter(&image);
    const int h = kPicture / 2;
    painter.fillRect(0, 0, h, h, kQuadrants[0]);
    painter.fillRect(h, 0, h, h, kQuadrants[1]);
    painter.fillRect(0, h, h, h, kQuadrants[2]);
    painter.fillRect(h, h, h, h, kQuadrants[3]);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

struct Mark {
    std::string pos;
    int disW = 0, disH = 0, w = 0, h = 0;
    // The overlay's rectangle on a frame of W x H at the screen's origin.
    QRect On(const QRect& frame) const {
        const int x = pos.find("Right") != std::string::npos ? frame.right() + 1 - disW - w : frame.x() + disW;
        const int y = pos.rfind("bottom", 0) == 0 ? frame.bottom() + 1 - disH - h : frame.y() + disH;
        return QRect(x, y, w, h);
    }
};

// One decoded picture of a recording, and where the screen lies in it.
struct Frame {
    QImage image;
    QRect capture;  // screen rectangle recorded
    QColor At(const QPoint& screen) const {
        const int x = (screen.x() - capture.x()) * image.width() / capture.width();
        const int y = (screen.y() - capture.y()) * image.height() / capture.height();
        return image.pixelColor(qBound(0, x, image.width() - 1), qBound(0, y, image.height() - 1));
    }
};

bool Near(const QColor& a, const QColor& b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

bool Reddish(const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }

QString RunTool(const QString& program, const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void Xdo(const QStringList& args) { EXPECT_EQ(Xdotool(args), 0) << args.join(' ').toStdString(); }

// A drag by the real pointer, in small steps.
void PointerDrag(const QPoint& from, const QPoint& to) {
    Xdo({"mousemove", QString::number(from.x()), QString::number(from.y())});
    Xdo({"mousedown", "1"});
    for (int i = 1; i <= 10; ++i) {
        const QPoint p = from + (to - from) * i / 10;
        Xdo({"mousemove", QString::number(p.x()), QString::number(p.y())});
    }
    Xdo({"mouseup", "1"});
}

class OverlaysProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApp();
        s_server = new nettest::PlatformServer;
        s_certs = new nettest::TestCerts;
        ASSERT_NO_FATAL_FAILURE(testsupport::StartTestPlatform(s_server, "platform", "qzwk", s_certs));
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
        delete s_certs;
        s_certs = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_server->Reset());
        static int serial = 0;
        m_root = nettest::TestRoot() / ("run" + std::to_string(++serial));
        fs::remove_all(m_root);
        ASSERT_TRUE(m_run.Prepare(m_root, {"Lumora"}));
        startup_test::WriteVersionIni(m_run.AppDir() / "lumora_cur_info.ini", "1.0.0");
        // The second platform: pictures come from the platform itself.
        std::ofstream(m_run.AppDir() / "net.ini")
            << "[XfAddress]\nxfaddress=" << s_server->HttpBase() << "\nname=brivo\ndisplayName=Test\n[Client]\n"
            << "signSuffix=qzwk\nconsentHost=127.0.0.1:" << s_server->HttpsPort()
            << "\ncaFile=" << s_certs->ca.string() << "\n";
        ASSERT_TRUE(s_server->AddFile("/wm/cXVhZA==.png", QuadrantPng()));
        // A plain grey screen below everything, so that black would show.
        RunTool(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#808080")});
    }

    void TearDown() override {
        m_run.StopAll();
        m_compositor.Stop();
        // The shared display's own desktop colour, which other tests look for.
        RunTool(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#3a6ea5")});
    }

    void Script(const std::string& path, const std::string& body) {
        nettest::Script s;
        s.path = "/ws/xfLumora/" + path;
        s.body = body;
        s.repeat = -1;
        ASSERT_TRUE(s_server->Add(s));
    }

    // The schemes and the user settings with the two placements.
    void ScriptSchemes(int needTip) {
        Script("getWaterMark",
               R"({"code":"10000","message":"ok","seccess":[)"
               R"({"id":1,"markType":1,"transparency":100,"text":"水印","color":"ff0000","fontType":2,"fontSize":36,"isBold":1},)"
               R"({"id":2,"markType":0,"transparency":50,"imageUrl":")" +
                   s_server->HttpBase() + R"(wm/cXVhZA==.png"}]})");
        Script("getUsrSettings",
               R"({"code":"10000","message":"ok","soundModel":0,"needTip":)" + std::to_string(needTip) +
                   R"(,"useHighlight":0,"lightColor":3,"lightTrans":50,"hotkeyStart":"Ctrl+B",)"
                   R"("hotkeyWhiteBoard":"Ctrl+E","hotkeyCamera":"Ctrl+N","settingInfo":[)"
                   R"({"id":"1","markPos":"topLeft","markDisW":"20","markDisH":"20","markWidth":"0","markHeight":"0"},)"
                   R"({"id":"2","markPos":"bottomRight","markDisW":"30","markDisH":"30","markWidth":"208","markHeight":"208"}]})");
    }

    void Launch() {
        m_process = m_run.Launch("Lumora", {QStringLiteral("lumora://open?userId=5&appName=brivo")});
        m_pid = m_process->processId();
    }

    std::vector<std::string> Lines() const { return startup_test::TraceLines(m_run.AppDir(), "Lumora", m_pid); }
    std::string LineWith(const std::string& text) const {
        for (const std::string& l : Lines()) {
            if (l.find(text) != std::string::npos) return l;
        }
        return std::string();
    }
    size_t CountOf(const std::string& text) const {
        const std::vector<std::string> lines = Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    // The placements of the saves the platform received, newest last.
    std::vector<std::vector<Mark>> Saves() const {
        std::vector<std::vector<Mark>> out;
        for (const nettest::Recorded& r : s_server->Requests()) {
            if (r.path != "/ws/xfLumora/saveUsrSettings") continue;
            rapidjson::Document doc;
            doc.Parse(r.Field("settingInfo").c_str());
            if (!doc.IsArray()) continue;
            std::vector<Mark> marks;
            for (const auto& item : doc.GetArray()) {
                Mark m;
                m.pos = item["markPos"].GetString();
                m.disW = std::stoi(item["markDisW"].GetString());
                m.disH = std::stoi(item["markDisH"].GetString());
                m.w = std::stoi(item["markWidth"].GetString());
                m.h = std::stoi(item["markHeight"].GetString());
                marks.push_back(m);
            }
            out.push_back(marks);
        }
        return out;
    }
    size_t SaveCount() const { return Saves().size(); }

    // The placements once both overlays were laid out and reported.
    bool WaitLaidOut(std::vector<Mark>* marks) {
        const bool done = WaitFor([&] {
            const auto saves = Saves();
            return !saves.empty() && saves.back().size() == 2 && saves.back()[0].w > 0 && saves.size() >= 2;
        }, 60000, 50);
        if (done) *marks = Saves().back();
        return done;
    }

    // Records about 4 s with the record hot key; the decoded middle picture.
    Frame Record(const std::function<void()>& whileRecording = nullptr) {
        const size_t started = CountOf("RECORD_STATE_STOPED To RECORD_STATE_STARTED");
        const size_t listed = CountOf("lumo - AddVideoInfoToList videoPath=");
        Xdo({"key", "ctrl+b"});
        EXPECT_TRUE(WaitFor([&] { return CountOf("RECORD_STATE_STOPED To RECORD_STATE_STARTED") > started; }, 30000,
                            50));
        QThread::msleep(1000);  // length of the recording
        if (whileRecording) whileRecording();
        QThread::msleep(3000);
        Xdo({"key", "ctrl+b"});
        EXPECT_TRUE(WaitFor([&] { return CountOf("lumo - AddVideoInfoToList videoPath=") > listed; }, 60000, 100));
        Frame frame;
        const QRegularExpression rect(QStringLiteral("rectX=(\\d+) rectY=(\\d+) width=(\\d+) height=(\\d+)"));
        QString startLine;
        for (const std::string& l : Lines()) {
            if (l.find("StartScreenRecord cmp4Name=") != std::string::npos) startLine = QString::fromStdString(l);
        }
        const auto m = rect.match(startLine);
        EXPECT_TRUE(m.hasMatch()) << startLine.toStdString();
        if (!m.hasMatch()) return frame;
        frame.capture = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                              m.captured(4).toInt());
        QDir videos(QString::fromStdString((m_root / "Videos" / "Lumora").string()));
        const QStringList files = videos.entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Time);
        EXPECT_FALSE(files.isEmpty());
        if (files.isEmpty()) return frame;
        const QString file = videos.filePath(files.first());
        const QString probe = RunTool(QStringLiteral("ffprobe"),
                                  {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=width,height:format=duration", "-of", "csv=p=0", file});
        const QStringList lines = probe.split(QLatin1Char('\n'));
        EXPECT_GE(lines.size(), 2) << probe.toStdString();
        if (lines.size() < 2) return frame;
        const QStringList size = lines[0].split(QLatin1Char(','));
        const int w = size.value(0).toInt();
        const int h = size.value(1).toInt();
        const double duration = lines[1].toDouble();
        EXPECT_GT(duration, 2.5) << file.toStdString();
        const QString raw = QString::fromStdString((m_root / "frame.rgb").string());
        QFile::remove(raw);
        RunTool(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", QString::number(duration / 2, 'f', 2), "-i", file,
                                       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
        QFile in(raw);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        EXPECT_EQ(bytes.size(), w * h * 3);
        if (bytes.size() != w * h * 3) return frame;
        frame.image = QImage(reinterpret_cast<const uchar*>(bytes.constData()), w, h, w * 3, QImage::Format_RGB888)
                          .copy();
        static int shots = 0;
        frame.image.save(ScreensDir() + QStringLiteral("/overlays_program_frame%1.png").arg(++shots));
        return frame;
    }

    // The picture blended half over what lies around it.
    void ExpectPictureAt(const Frame& f, const QRect& overlay) {
        const QColor below = f.At(overlay.topLeft() - QPoint(12, 0) + QPoint(0, overlay.height() / 2));
        const QPoint inner = overlay.topLeft() + QPoint(4, 4);
        const QPoint centres[4] = {{50, 50}, {150, 50}, {50, 150}, {150, 150}};
        for (int q = 0; q < 4; ++q) {
            const QColor expected((kQuadrants[q].red() * 127 + below.red() * 128) / 255,
                                  (kQuadrants[q].green() * 127 + below.green() * 128) / 255,
                                  (kQuadrants[q].blue() * 127 + below.blue() * 128) / 255);
            const QColor got = f.At(inner + centres[q]);
            EXPECT_TRUE(Near(got, expected, 12)) << "quadrant " << q << " got " << got.name().toStdString()
                                                 << " expected " << expected.name().toStdString();
        }
    }

    // Red glyph pixels inside the text's box and none in a band round it.
    void ExpectTextAt(const Frame& f, const QRect& box) {
        int inside = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) inside += Reddish(f.At(QPoint(x, y)));
        }
        EXPECT_GT(inside, 100) << "no glyphs at " << box.x() << "," << box.y();
        const QRect outer = box.adjusted(-16, -16, 16, 16) & f.capture;
        const QRect near = box.adjusted(-4, -4, 4, 4);
        int outside = 0;
        for (int y = outer.top(); y <= outer.bottom(); ++y) {
            for (int x = outer.left(); x <= outer.right(); ++x) {
                if (!near.contains(x, y)) outside += Reddish(f.At(QPoint(x, y)));
            }
        }
        EXPECT_EQ(outside, 0) << "red outside the text's box at " << box.x() << "," << box.y();
    }

    // No black pixel in r (grown by 8) but what the picture paints itself:
    // the transparent border (4 px round the picture) shows what lies below.
    void ExpectNoBlackRound(const Frame& f, const QRect& r, const QRect& pictureInside) {
        int black = 0;
        QPoint first;
        const QRect around = r.adjusted(-8, -8, 8, 8) & f.capture;
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                // The picture and the pixel next to it, which the codec blurs.
                if (pictureInside.adjusted(-1, -1, 1, 1).contains(x, y)) continue;
                const QColor c = f.At(QPoint(x, y));
                if (qMax(c.red(), qMax(c.green(), c.blue())) >= 40) continue;
                if (!black++) first = QPoint(x, y);
            }
        }
        EXPECT_EQ(black, 0) << "black round " << r.x() << "," << r.y() << " first at " << first.x() << ","
                            << first.y();
    }

    // The move tip's window when it is shown.
    QRect VisibleTip() {
        const QString id = RunTool(QStringLiteral("xdotool"),
                               {"search", "--onlyvisible", "--name", "^WaterMarkTipWidget$"}, 10000);
        if (id.isEmpty()) return QRect();
        const QString geometry = RunTool(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", id.split('\n')[0]});
        const QRegularExpression value(QStringLiteral("(X|Y|WIDTH|HEIGHT)=(-?\\d+)"));
        int v[4] = {0, 0, 0, 0};
        auto it = value.globalMatch(geometry);
        while (it.hasNext()) {
            const auto m = it.next();
            const int index = QStringList{"X", "Y", "WIDTH", "HEIGHT"}.indexOf(m.captured(1));
            v[index] = m.captured(2).toInt();
        }
        return QRect(v[0], v[1], v[2], v[3]);
    }

    static nettest::PlatformServer* s_server;
    static nettest::TestCerts* s_certs;
    CompositorProcess m_compositor;
    ProgramRun m_run;
    fs::path m_root;
    QProcess* m_process = nullptr;
    qint64 m_pid = 0;
};

nettest::PlatformServer* OverlaysProgram::s_server = nullptr;
nettest::TestCerts* OverlaysProgram::s_certs = nullptr;

TEST_F(OverlaysProgram, OverlaysAreRecordedWhereTheUserPutsThem) {
    ASSERT_TRUE(m_compositor.Start());
    ScriptSchemes(1);
    Launch();
    std::vector<Mark> marks;
    ASSERT_TRUE(WaitLaidOut(&marks));
    const QRect frame(0, 0, 1920, 1080);
    ASSERT_EQ(marks[0].pos, "topLeft");
    EXPECT_EQ(marks[0].disW, 20);
    EXPECT_EQ(marks[0].disH, 20);
    ASSERT_EQ(marks[1].pos, "bottomRight");
    EXPECT_EQ(marks[1].disW, 30);
    EXPECT_EQ(marks[1].disH, 30);
    EXPECT_EQ(marks[1].w, kPicture + 8);
    QRect text = marks[0].On(frame);
    QRect picture = marks[1].On(frame);

    // The move tip under the picture, the first overlay shown.
    QRect tip;
    ASSERT_TRUE(WaitFor([&] { return !(tip = VisibleTip()).isNull(); }, 20000, 100));
    EXPECT_EQ(tip.y(), picture.bottom() + 1);
    EXPECT_EQ(tip.x() + tip.width() / 2, picture.x() + picture.width() / 2);
    SaveRootScreen(QStringLiteral("overlays_program_tip"));

    Frame first = Record();
    ASSERT_FALSE(first.image.isNull());
    ExpectPictureAt(first, picture);
    ExpectTextAt(first, text);
    // Recording took the tip away.
    EXPECT_TRUE(VisibleTip().isNull());

    // Both dragged by the pointer: the platform gets the new places.
    size_t saves = SaveCount();
    PointerDrag(text.center(), text.center() + QPoint(400, 200));
    ASSERT_TRUE(WaitFor([&] { return SaveCount() > saves; }, 20000, 50));
    saves = SaveCount();
    PointerDrag(picture.center(), picture.center() - QPoint(500, 600));
    ASSERT_TRUE(WaitFor([&] { return SaveCount() > saves; }, 20000, 50));
    marks = Saves().back();
    const QRect movedText = marks[0].On(frame);
    const QRect movedPicture = marks[1].On(frame);
    EXPECT_EQ(movedText.topLeft(), text.topLeft() + QPoint(400, 200));
    EXPECT_EQ(movedPicture.topLeft(), picture.topLeft() - QPoint(500, 600));
    SaveRootScreen(QStringLiteral("overlays_program_moved"));

    // While recording, a click on the text reaches the window below it.
    QPushButton below(QStringLiteral("below"));
    below.setWindowFlags(Qt::FramelessWindowHint);
    below.setGeometry(movedText.adjusted(-20, -20, 20, 20));
    int clicks = 0;
    QObject::connect(&below, &QPushButton::clicked, [&clicks] { ++clicks; });
    below.show();
    ASSERT_TRUE(WaitShown(&below));
    Frame second = Record([&] {
        Xdo({"mousemove", QString::number(movedText.center().x()), QString::number(movedText.center().y()), "click",
             "1"});
        EXPECT_TRUE(WaitFor([&] { return clicks == 1; }, 5000));
    });
    ASSERT_FALSE(second.image.isNull());
    ExpectPictureAt(second, movedPicture);
    below.hide();
    Settle();

    // After the recording the text drags again.
    saves = SaveCount();
    PointerDrag(movedText.center(), movedText.center() - QPoint(100, 100));
    ASSERT_TRUE(WaitFor([&] { return SaveCount() > saves; }, 20000, 50));
    const QRect again = Saves().back()[0].On(frame);
    EXPECT_EQ(again.topLeft(), movedText.topLeft() - QPoint(100, 100));

    // Without a compositing manager: opaque, shaped, nothing black round it.
    m_compositor.Stop();
    ASSERT_TRUE(WaitFor([&] { return !LineWith("no compositing manager").empty(); }, 20000, 100));
    // The pointer (recorded with the screen) out of the way.
    Xdo({"mousemove", "1919", "1079"});
    SaveRootScreen(QStringLiteral("overlays_program_no_compositor"));
    Frame third = Record();
    ASSERT_FALSE(third.image.isNull());
    ExpectTextAt(third, again);
    ExpectNoBlackRound(third, again, QRect());
    ExpectNoBlackRound(third, movedPicture, movedPicture.adjusted(4, 4, -4, -4));
    EXPECT_TRUE(Near(third.At(movedPicture.topLeft() + QPoint(54, 54)), kQuadrants[0], 12));
}

TEST_F(OverlaysProgram, NoMoveTipWhenThePlatformSaysSo) {
    ASSERT_TRUE(m_compositor.Start());
    ScriptSchemes(0);
    Launch();
    std::vector<Mark> marks;
    ASSERT_TRUE(WaitLaidOut(&marks));
    Settle();
    // The overlays and the tip are shown in one pass; once the program has
    // answered a ping, whatever that pass showed is on the screen.
    QString window;
    ASSERT_TRUE(WaitFor([&] {
        window = RunTool(QStringLiteral("xdotool"),
                         {"search", "--onlyvisible", "--pid", QString::number(m_pid)}, 10000)
                     .section('\n', 0, 0);
        return !window.isEmpty();
    }, 20000, 100));
    ASSERT_TRUE(testsupport::PingWindow(window.toULong(), 20000));
    EXPECT_TRUE(VisibleTip().isNull());
}

}  // namespace
