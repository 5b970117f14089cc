// DXF files from outside: whatever numbers a drawing holds, loading, painting
// it the way the whiteboard does and measuring its entities end, and within a
// sanitizer build nothing overflows. A watchdog ends the run when one case
// hangs, naming it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "app/cad/CadDxfReader.h"
#include "app/cad/CadEntityExtents.h"
#include "app/cad/CadModel.h"
#include "app/cad/CadPaint.h"
#include "app/cad/CadView.h"
#include "tests/support/Scratch.h"

namespace {

// Ends the process when the guarded step has not finished by the deadline:
// a hang guard, generous enough for a loaded machine and a sanitizer build.
class Watchdog {
public:
    explicit Watchdog(std::string what) : m_what(std::move(what)), m_thread([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cond.wait_for(lock, std::chrono::seconds(120), [this] { return m_done; })) {
            std::fprintf(stderr, "hang: %s did not finish\n", m_what.c_str());
            std::abort();
        }
    }

    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_done = false;
    std::thread m_thread;
};

void EnsureGuiApp() {
    static int argc = 1;
    static char name[] = "cad_hostile_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
}

// DXF text: group code and value pairs.
class Dxf {
public:
    Dxf& operator()(int code, const std::string& value) {
        m_text << code << "\n" << value << "\n";
        return *this;
    }
    Dxf& operator()(int code, double value) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return (*this)(code, std::string(buffer));
    }
    Dxf& Line(double x1, double y1, double x2, double y2, int color = 7) {
        return (*this)(0, "LINE")(8, "0")(62, std::to_string(color))(10, x1)(20, y1)(11, x2)(21, y2);
    }
    // The colour-1 frame the view is fitted to.
    Dxf& Frame() { return Line(0, 0, 100, 0, 1).Line(100, 0, 100, 100, 1).Line(100, 100, 0, 100, 1); }
    std::string Text() const { return m_text.str() + "0\nEOF\n"; }

private:
    std::ostringstream m_text;
};

std::string WriteDxf(const std::string& name, const std::string& text) {
    const std::string path = (testsupport::ScratchRoot() / (name + ".dxf")).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Entities in model space only, with the frame.
std::string Entities(const std::function<void(Dxf&)>& add) {
    Dxf d;
    d(0, "SECTION")(2, "ENTITIES");
    d.Frame();
    add(d);
    d(0, "ENDSEC");
    return d.Text();
}

// Blocks B0 ... Bn: B0 holds one line from (0, 0) to (1, 1); every further
// block inserts the one before it twice, the second time moved right by its
// width and scaled by secondScale. Model space inserts Bn.
std::string FanOut(int levels, double secondScale) {
    Dxf d;
    d(0, "SECTION")(2, "BLOCKS");
    d(0, "BLOCK")(8, "0")(2, "B0")(70, "0")(10, 0.0)(20, 0.0);
    d.Line(0, 0, 1, 1);
    d(0, "ENDBLK")(8, "0");
    for (int k = 1; k <= levels; ++k) {
        const std::string previous = "B" + std::to_string(k - 1);
        d(0, "BLOCK")(8, "0")(2, "B" + std::to_string(k))(70, "0")(10, 0.0)(20, 0.0);
        d(0, "INSERT")(8, "0")(2, previous)(10, 0.0)(20, 0.0)(41, 1.0)(42, 1.0);
        d(0, "INSERT")(8, "0")(2, previous)(10, std::ldexp(1.0, k - 1))(20, 0.5)(41, secondScale)(42, -1.0);
        d(0, "ENDBLK")(8, "0");
    }
    d(0, "ENDSEC");
    d(0, "SECTION")(2, "ENTITIES");
    d.Frame();
    d(0, "INSERT")(8, "0")(2, "B" + std::to_string(levels))(10, 0.0)(20, 0.0)(41, 1.0)(42, 1.0);
    d(0, "ENDSEC");
    return d.Text();
}

struct HostileCase {
    const char* name;
    std::string dxf;
};

std::vector<HostileCase> Cases() {
    auto ellipse = [](double start, double end, const char* lineType) {
        return Entities([=](Dxf& d) {
            d(0, "ELLIPSE")(8, "0")(6, lineType)(10, 50.0)(20, 50.0)(11, 30.0)(21, 10.0)(40, 0.5)(41, start)(42, end);
        });
    };
    std::vector<HostileCase> cases = {
        {"EllipseSpan1e10", ellipse(0, 1e10, "CONTINUOUS")},
        {"EllipseSpan1e17", ellipse(0, 1e17, "CONTINUOUS")},
        {"EllipseSpan1e17Dashed", ellipse(-1e17, 1e17, "ACAD_ISO03W100")},
        {"EllipseSpanOverflowing", ellipse(-1e308, 1e308, "CONTINUOUS")},
        {"Radii1e12", Entities([](Dxf& d) {
             d(0, "CIRCLE")(8, "0")(10, 50.0)(20, 50.0)(40, 1e12);
             d(0, "CIRCLE")(8, "0")(6, "ACAD_ISO03W100")(10, -1e12)(20, 1e12)(40, 1e12);
             d(0, "ARC")(8, "0")(10, 50.0)(20, 50.0)(40, 1e12)(50, 10.0)(51, 200.0);
             d(0, "ARC")(8, "0")(10, 50.0)(20, 50.0)(40, 1e12)(50, 1e17)(51, -1e17);
             d(0, "HATCH")(8, "0")(72, "2")(10, 50.0)(20, 50.0)(40, 1e12)(50, 1e17)(51, 3e17)(97, "0");
             d(0, "HATCH")(8, "0")(72, "1")(10, 0.0)(20, 0.0)(42, 0.5)(10, 1e12)(20, 1e12)(42, -3.0)(10, -1e12)
                 (20, 5.0)(97, "0");
             d(0, "MTEXT")(8, "0")(10, 10.0)(20, 10.0)(40, 1e12)(1, "{\\fArial;AB}");
         })},
        {"BlockFanOut40", FanOut(40, 1.0)},
        {"BlockFanOut40Mirrored", FanOut(40, -1.0)},
    };
    return cases;
}

class HostileDxf : public ::testing::TestWithParam<size_t> {};

TEST_P(HostileDxf, PaintsAndMeasuresToTheEnd) {
    EnsureGuiApp();
    const HostileCase c = Cases()[GetParam()];
    const std::string path = WriteDxf(c.name, c.dxf);
    Watchdog guard(c.name);
    CadHandle drawing = CadCreateDrawing();
    ASSERT_NE(drawing, nullptr);
    ASSERT_EQ(CadLoadDxf(drawing, 0, path.c_str(), 0), 1);

    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(QColor(190, 190, 190));
    ASSERT_EQ(CadSetViewport(drawing, 0, 0, image.width(), image.height()), 1);
    ASSERT_EQ(CadZoomExtents(drawing), 1);
    EXPECT_EQ(CadPaint(drawing, &painter), 1);
    painter.end();

    int measured = 0;
    CadEntityHeader h{};
    CadEntityData data;
    for (int mode = kCadFindFirst; CadFindEntity(drawing, nullptr, &h, &data, mode); mode = kCadFindNext) {
        CadExtents box;
        if (CadGetEntityExtents(drawing, &h, &data, &box)) ++measured;
    }
    EXPECT_GE(measured, 3);  // the frame at least
    CadDestroyDrawing(drawing);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDxf, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Cases()[info.param].name; });

// The box of an insert, walked the long way: every insert of every block
// again, as the rule reads.
CadExtents SlowInsertBox(CadHandle drawing, const CadInsert& ins) {
    CadExtents box{-DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX};
    CadBlock block{};
    block.id = ins.blockId;
    if (!CadFindBlock(drawing, kCadFindById, &block)) return box;
    std::vector<std::pair<CadEntityHeader, CadEntityData>> entities;
    CadEntityHeader h{};
    CadEntityData data;
    for (int mode = kCadFindFirst; CadFindEntity(drawing, block.name, &h, &data, mode); mode = kCadFindNext)
        entities.emplace_back(h, data);
    for (const auto& e : entities) {
        CadExtents b;
        if (e.first.kind == kCadInsert)
            b = SlowInsertBox(drawing, e.second.insert);
        else if (!CadGetEntityExtents(drawing, &e.first, &e.second, &b))
            continue;
        box.top = std::max(box.top, b.top * ins.yScale + ins.y);
        box.left = std::min(box.left, b.left * ins.xScale + ins.x);
        box.bottom = std::min(box.bottom, b.bottom * ins.yScale + ins.y);
        box.right = std::max(box.right, b.right * ins.xScale + ins.x);
    }
    return box;
}

TEST(HostileDxfExtents, EachBlockIsWalkedOnceYetTheBoxIsTheSame) {
    struct Row {
        int levels;
        double secondScale;
    };
    for (const Row& row : {Row{10, 1.0}, Row{10, -1.0}, Row{9, -0.5}, Row{8, 0.0}}) {
        SCOPED_TRACE(std::to_string(row.levels) + " levels, second scale " + std::to_string(row.secondScale));
        const std::string path = WriteDxf("fan", FanOut(row.levels, row.secondScale));
        CadHandle drawing = CadCreateDrawing();
        ASSERT_EQ(CadLoadDxf(drawing, 0, path.c_str(), 0), 1);
        CadEntityHeader h{};
        CadEntityData data;
        bool found = false;
        for (int mode = kCadFindFirst; CadFindEntity(drawing, nullptr, &h, &data, mode); mode = kCadFindNext) {
            if (h.kind != kCadInsert) continue;
            found = true;
            const CadInsert ins = data.insert;
            CadExtents fast;
            ASSERT_EQ(CadGetEntityExtents(drawing, &h, &data, &fast), 1);
            const CadExtents slow = SlowInsertBox(drawing, ins);
            EXPECT_EQ(fast.top, slow.top);
            EXPECT_EQ(fast.left, slow.left);
            EXPECT_EQ(fast.bottom, slow.bottom);
            EXPECT_EQ(fast.right, slow.right);
            break;
        }
        EXPECT_TRUE(found);
        CadDestroyDrawing(drawing);
    }
    // 40 levels of plain doubling: exactly 2^40 wide.
    const std::string path = WriteDxf("fan40", FanOut(40, 1.0));
    CadHandle drawing = CadCreateDrawing();
    ASSERT_EQ(CadLoadDxf(drawing, 0, path.c_str(), 0), 1);
    CadEntityHeader h{};
    CadEntityData data;
    for (int mode = kCadFindFirst; CadFindEntity(drawing, nullptr, &h, &data, mode); mode = kCadFindNext) {
        if (h.kind != kCadInsert) continue;
        Watchdog guard("extents of 40 levels");
        CadExtents box;
        ASSERT_EQ(CadGetEntityExtents(drawing, &h, &data, &box), 1);
        EXPECT_EQ(box.left, 0);
        EXPECT_EQ(box.right, std::ldexp(1.0, 40));
        EXPECT_EQ(box.bottom, 0);  // mirrored copies do not turn a box over
        EXPECT_EQ(box.top, 1);
    }
    CadDestroyDrawing(drawing);
}

}  // namespace
