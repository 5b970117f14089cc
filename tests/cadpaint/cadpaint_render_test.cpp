// Offscreen renders of real drawings compared with golden pictures. The
// drawings carry no frame of colour-1 lines, so each test adds one around
// the drawing's contents before fitting. Set LUMORA_UPDATE_GOLDEN=1 to write
// the goldens anew (and look at them before keeping them).

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/cad/CCadDrawing.h"
#include "app/cad/CadEntityExtents.h"
#include "app/cad/CadDxfReader.h"
#include "app/cad/CadModel.h"
#include "tests/support/Scratch.h"

namespace {

// The golden pictures must have this size too: the test stops when the sizes differ, so a change
// here means writing them anew.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

void Widen(CadExtents* b, double x, double y) {
    b->top = std::max(b->top, y);
    b->left = std::min(b->left, x);
    b->bottom = std::min(b->bottom, y);
    b->right = std::max(b->right, x);
}

// Box of the model-space contents: entity boxes where the engine has them,
// and the defining points of the other kinds.
CadExtents ContentBox(CadHandle handle) {
    // In the order top, left, bottom, right, each side starts at the far wrong end, so the first
    // point passed to Widen sets all four.
    CadExtents box{-DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX};
    CadEntityHeader h{};
    CadEntityData d;
    // The entities are collected before any of them is measured. The copies still point to the
    // control points and hatch vertices they were read with, so the drawing must stay alive until
    // this function returns.
    std::vector<std::pair<CadEntityHeader, CadEntityData>> all;
    for (int mode = kCadFindFirst; CadFindEntity(handle, nullptr, &h, &d, mode); mode = kCadFindNext)
        all.push_back({h, d});
    for (auto& [eh, ed] : all) {
        CadExtents b;
        if (CadGetEntityExtents(handle, &eh, &ed, &b)) {
            Widen(&box, b.left, b.bottom);
            Widen(&box, b.right, b.top);
            continue;
        }
        switch (eh.kind) {
        case kCadArc:
            // The box of the full circle, which may be larger than the arc. The ellipse below
            // likewise gets a square of its major half axis, so its rotation need not be worked
            // out.
            Widen(&box, ed.arc.cx - ed.arc.radius, ed.arc.cy - ed.arc.radius);
            Widen(&box, ed.arc.cx + ed.arc.radius, ed.arc.cy + ed.arc.radius);
            break;
        case kCadEllipse: {
            const double a = std::hypot(ed.ellipse.majorX, ed.ellipse.majorY);
            Widen(&box, ed.ellipse.cx - a, ed.ellipse.cy - a);
            Widen(&box, ed.ellipse.cx + a, ed.ellipse.cy + a);
            break;
        }
        case kCadSpline:
            for (uint32_t i = 0; i < ed.spline.controlCount; ++i)
                Widen(&box, ed.spline.controlPoints[i].x, ed.spline.controlPoints[i].y);
            break;
        case kCadMText:
        case kCadText:
            // Just the insertion point counts, so a long text may reach beyond the box.
            Widen(&box, ed.text.x, ed.text.y);
            break;
        case kCadHatch:
            for (uint32_t p = 0; p < ed.hatch.pathCount; ++p)
                for (uint32_t i = 0; i < ed.hatch.paths[p].vertexCount; ++i)
                    Widen(&box, ed.hatch.paths[p].vertices[i].x, ed.hatch.paths[p].vertices[i].y);
            break;
        default:
            break;
        }
    }
    return box;
}

QImage Render(const char* path) {
    CCadDrawing cad;
    EXPECT_EQ(cad.Create(), 1);
    EXPECT_EQ(cad.LoadDxf(path), 1) << path;
    // The wrapper keeps its drawing to itself: a second drawing of the same
    // file gives the box.
    CadHandle probe = CadCreateDrawing();
    CadLoadDxf(probe, 0, path, 0);
    CadExtents box = ContentBox(probe);
    CadDestroyDrawing(probe);
    // A margin of 5 percent: a box 200 wide and 100 high gets about 10 and 5 on each side. The
    // small constant keeps the frame from collapsing when the contents have no width or no height,
    // as with a single horizontal line.
    const double mx = (box.right - box.left) * 0.05 + 1e-3;
    const double my = (box.top - box.bottom) * 0.05 + 1e-3;
    box = {box.top + my, box.left - mx, box.bottom - my, box.right + mx};
    // Lines of colour 1 are not painted, so the frame steers the fit below without leaving ink in
    // the picture.
    cad.SetColor(1);
    cad.AddLine(box.left, box.bottom, box.right, box.bottom);
    cad.AddLine(box.right, box.bottom, box.right, box.top);
    cad.AddLine(box.right, box.top, box.left, box.top);
    cad.AddLine(box.left, box.top, box.left, box.bottom);

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // A new QImage of a given size holds undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(190, 190, 190));
    // The viewport comes before ZoomExtents, which fits the frame into it.
    cad.SetViewport(0, 0, kWidth, kHeight);
    cad.ZoomExtents();
    EXPECT_EQ(cad.Paint(&painter), 1);
    painter.end();
    return image;
}

// The fill grey of 190 lies above the limit of 160, so hatch areas do not count as ink and the
// comparison rests on dark lines and text.
bool Ink(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 160; }

// Ink pixels of a that have no ink within one pixel in b.
int Unmatched(const QImage& a, const QImage& b, int* inkCount) {
    int missing = 0, ink = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!Ink(a, x, y)) continue;
            ++ink;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    // The bounds come first, so Ink is not asked for a pixel outside b when the
                    // pixel in a lies at an edge.
                    found = u >= 0 && v >= 0 && u < b.width() && v < b.height() && Ink(b, u, v);
                }
            missing += !found;
        }
    }
    *inkCount = ink;
    return missing;
}

// The name serves as file name of the picture and as test name, and GoogleTest allows just
// letters, digits and underscores there. The file is relative to the library folder.
struct RenderCase {
    const char* name;
    const char* file;
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

}  // namespace

TEST_P(RenderTest, MatchesGolden) {
    const RenderCase& c = GetParam();
    const QString library = "/usr/share/librecad/library/";
    // The temporary byte array lives until the end of this statement, so the path stays readable
    // all through Render.
    const QImage image = Render((library + c.file).toUtf8().constData());
    const QString tmp = QString::fromStdString(testsupport::ScratchRoot().string());
    image.save(tmp + "/" + c.name + ".png");

    const QString golden =
        qEnvironmentVariable("LUMORA_SOURCE_DIR", "/work/main") + "/tests/cadpaint/golden/" +
        c.name + ".png";
    // Skips after writing, because comparing a picture with the golden just made from it would
    // prove nothing.
    if (qEnvironmentVariableIsSet("LUMORA_UPDATE_GOLDEN")) {
        ASSERT_TRUE(image.save(golden));
        GTEST_SKIP() << "golden written: " << golden.toStdString();
    }
    QImage expected(golden);
    ASSERT_FALSE(expected.isNull()) << golden.toStdString();
    expected = expected.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), image.size());
    int inkImage = 0, inkGolden = 0;
    // Both directions are needed: the first finds ink the golden does not have, the second finds
    // golden ink that the render lost.
    const int extra = Unmatched(image, expected, &inkImage);
    const int lost = Unmatched(expected, image, &inkGolden);
    EXPECT_GT(inkGolden, 100) << "the golden picture is nearly empty";
    // A fixed allowance of 5 pixels plus one percent: with 2000 ink pixels, up to 25 may be
    // unmatched.
    EXPECT_LE(extra, 5 + inkImage / 100) << c.name;
    EXPECT_LE(lost, 5 + inkGolden / 100) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Library, RenderTest,
    ::testing::Values(RenderCase{"kin116", "kinetics/kin116.dxf"},
                      RenderCase{"toilet", "plan/architect/Bathroom-toilet-E.dxf"},
                      RenderCase{"logic_not", "elektro/electronics-iso/Logic-NOT-IEC.dxf"},
                      RenderCase{"wt3", "plan/air_water/wt3.dxf"}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });
