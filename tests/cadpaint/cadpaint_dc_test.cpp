// Painting into a device context over QPainter: pens, palette and colour
// rule, dashed emulation, vertex chains, splines, ellipses, the fill, the
// affine transforms and the small geometry operations.

#include <cmath>
#include <cstdio>
#include <cstring>

#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

#include "app/cad/CadDcPaint.h"
#include "app/cad/CadModel.h"
#include "app/cad/CadXform.h"
#include "platform/dc/DeviceContext.h"
#include "tests/cadpaint/PaintRecorder.h"

namespace {

// A drawing with a pixel view of 200 x 200 and a device context on a picture.
class DcTest : public ::testing::Test {
protected:
    // The order matters: QPainter gets its QApplication first, the picture is opened next, and the
    // device context is built on a painter that is already active. With the 200 x 200 pixel view
    // and scales of 1, drawing y runs up while device y runs down, so drawing (x, y) is expected
    // at device (x, 200 - y) throughout the fixture tests.
    void SetUp() override {
        EnsureGuiApp();
        m_drawing = CadCreateDrawing();
        SetPixelView(m_drawing, 200, 200);
        m_painter.begin(&m_picture);
        m_dc = new dc::DeviceContext(&m_painter);
    }
    // Runs after every test, whether or not it called Finish(). After Finish() the context pointer
    // is null, which delete accepts, and the painter is inactive, so neither is closed twice.
    void TearDown() override {
        delete m_dc;
        if (m_painter.isActive()) m_painter.end();
        CadDestroyDrawing(m_drawing);
    }
    // Ends the recording and returns what was painted. The context goes before its painter ends,
    // and the painter must end before the picture is replayed. Afterwards m_dc is null, so a test
    // has to query the context state before calling this.
    std::vector<Primitive> Finish() {
        delete m_dc;
        m_dc = nullptr;
        m_painter.end();
        return Replay(m_picture);
    }
    const CadDrawing& d() { return *CadLockDrawing(m_drawing); }

    CadHandle m_drawing = nullptr;
    QPicture m_picture;
    QPainter m_painter;
    dc::DeviceContext* m_dc = nullptr;
};

// Builds an entity header with the rest zeroed, so layer id and colour are 0. The name is cut to
// the size of the field and stays terminated.
CadEntityHeader Header(const char* lineType, int lineweight = 0) {
    CadEntityHeader h{};
    std::snprintf(h.lineTypeName, sizeof h.lineTypeName, "%s", lineType);
    h.lineweight = int16_t(lineweight);
    return h;
}

}  // namespace

// Checks both pen factories against the one dashed name they are tested with, and the solid pens
// they give for other names.
TEST(DcPens, LineTypePenAndGdiplusPen) {
    dc::HPEN dashed = CadDcCreateLineTypePen(Header("ACAD_ISO03W100"));
    ASSERT_NE(dashed, nullptr);
    EXPECT_EQ(dashed->style & dc::PS_STYLE_MASK, dc::PS_USERSTYLE);
    EXPECT_TRUE(dashed->style & dc::PS_GEOMETRIC);
    EXPECT_EQ(dashed->color, 0u);
    EXPECT_EQ(dashed->userStyle, (std::vector<uint32_t>{10, 6}));
    // The last name lacks one final digit of the dashed one, so a prefix comparison in either
    // direction would fail here. The solid fallback is red, because a colour reference keeps red
    // in its low byte: 0x0000FF.
    for (const char* name : {"", "CONTINUOUS", "ACAD_ISO03W10"}) {
        dc::HPEN solid = CadDcCreateLineTypePen(Header(name));
        EXPECT_EQ(solid->style, dc::PS_SOLID) << name;
        EXPECT_EQ(solid->width, 0);
        EXPECT_EQ(solid->color, 0x0000FFu);
        dc::DeleteObject(solid);
    }
    dc::DeleteObject(dashed);

    struct Case {
        int lineweight;
        float width;
    } cases[] = {{5, 3.0f}, {9, 5.0f}, {13, 13.0f}, {0, 0.0f}};
    // The widths are pinned value by value since they follow no single factor: 5 gives 3 and 9
    // gives 5, yet 13 stays 13. A lineweight of 0 gives width 0.
    for (const Case& c : cases) {
        dc::gdiplus::Pen* pen = nullptr;
        CadGdiplusCreatePen(&pen, Header("", c.lineweight));
        ASSERT_NE(pen, nullptr);
        EXPECT_EQ(pen->GetWidth(), c.width) << c.lineweight;
        EXPECT_EQ(pen->GetColor(), 0xFF000000u);
        EXPECT_EQ(pen->GetDashStyle(), dc::gdiplus::DashStyleSolid);
        CadGdiplusDeletePen(pen);
    }
    dc::gdiplus::Pen* pen = nullptr;
    CadGdiplusCreatePen(&pen, Header("ACAD_ISO03W100", 13));
    EXPECT_EQ(pen->GetDashStyle(), dc::gdiplus::DashStyleDash);
    EXPECT_EQ(pen->GetDashPattern(), (std::vector<float>{10.0f, 6.0f}));
    // GDI+ and Qt both measure dashes in units of the pen width, so 10 and 6 pass into the QPen
    // unchanged even though this pen is 13 wide.
    EXPECT_EQ(pen->ToQPen().dashPattern(), (QVector<qreal>{10, 6}));
    CadGdiplusDeletePen(pen);
    // A null pen has to be accepted; getting past this call is the whole check.
    CadGdiplusDeletePen(nullptr);
}

// Samples the palette at its ends and in between. Indices 0 and 255 are both white, 1 and 10 are
// the same red, and entry 101 has blue 129 beside red 127, so the table has to be compared by
// value.
TEST(DcPalette, IndexColours) {
    struct Case {
        int index;
        int r, g, b;
    } cases[] = {{0, 255, 255, 255}, {1, 255, 0, 0},     {5, 0, 0, 255},     {8, 128, 128, 128},
                 {10, 255, 0, 0},    {11, 255, 127, 127}, {19, 76, 38, 38},  {20, 255, 63, 0},
                 {23, 204, 127, 102}, {30, 255, 127, 0}, {40, 255, 191, 0},  {101, 127, 255, 129},
                 {250, 51, 51, 51},  {255, 255, 255, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(CadPalette[c.index], dc::Rgb(c.r, c.g, c.b)) << c.index;
    }
}

// Pins how an entity's colour index is settled from its own colour and its layer. Colours 256 and
// 0 take the layer's colour, so on layer ON both give 5, while 3 stays 3. A negative layer colour
// switches the layer off and gives -1, even for an entity with its own colour 3.
TEST(DcPalette, ColourRule) {
    CadHandle h = CadCreateDrawing();
    CadLineType lt{};
    std::snprintf(lt.name, sizeof lt.name, "C");
    const int ltId = CadAddTableEntry(h, kCadTableLineType, &lt);
    CadLayer on{}, off{};
    std::snprintf(on.name, sizeof on.name, "ON");
    on.lineTypeId = ltId;
    on.color = 5;
    std::snprintf(off.name, sizeof off.name, "OFF");
    off.lineTypeId = ltId;
    off.color = -7;
    const int onId = CadAddTableEntry(h, kCadTableLayer, &on);
    const int offId = CadAddTableEntry(h, kCadTableLayer, &off);
    struct Case {
        int layer, color, expected;
    } cases[] = {{onId, 256, 5}, {onId, 0, 5}, {onId, 3, 3}, {offId, 3, -1}, {offId, 256, -1},
                 {0, 256, 0},    {0, 300, 0},  {0, 4, 4},    {0, -2, -1}};
    // Neither layer added above has id 0, as the expected results show: there 256 and 300 both
    // give 0 instead of a layer colour. A negative entity colour gives -1 by itself.
    const CadDrawing& d = *CadLockDrawing(h);
    for (const Case& c : cases) {
        CadEntityHeader e{};
        e.layerId = c.layer;
        e.color = int16_t(c.color);
        EXPECT_EQ(CadDcEntityColor(d, e), c.expected) << c.layer << "/" << c.color;
    }
    CadDestroyDrawing(h);
}

// Selects a pen of its own, runs three painters over the context and then proves that this pen is
// still the selected one. A painter that left another pen selected would break the caller's later
// drawing and its clean-up.
TEST_F(DcTest, PenPaintersLeaveTheContextAsItWas) {
    CadEntityHeader e{};
    e.color = 3;
    dc::HPEN mine = dc::CreatePen(dc::PS_SOLID, 0, 0x00FF00);
    dc::HGDIOBJ stock = dc::SelectObject(m_dc, mine);
    CadDcColorPen(d(), m_dc, e);
    CadDcEntityFrame(d(), m_dc, e);
    CadSpline s{};
    CadPoint pts[5] = {{0, 0, 0}, {50, 100, 0}, {100, 0, 0}, {150, 100, 0}, {200, 0, 0}};
    s.controlPoints = pts;
    s.controlCount = 5;
    EXPECT_EQ(CadDcPaintSpline(d(), m_dc, e, s, 0, 0, 1, 1, 0), 1);  // its own pen deleted
    // Still ours: it cannot be deleted while selected.
    EXPECT_FALSE(dc::DeleteObject(mine));
    // Selecting the stock pen returns the previous one, which must be ours. Only once it is
    // deselected can it be deleted, so the same call that failed above now succeeds.
    EXPECT_EQ(dc::SelectObject(m_dc, stock), mine);
    EXPECT_TRUE(dc::DeleteObject(mine));
    // Five control points give three lines, so the colour pen and entity frame calls added nothing
    // to the picture.
    const auto prims = Finish();
    EXPECT_EQ(prims.size(), 3u);  // the spline's three lines only
}

// One start phase with the dashes expected for it, each as the device x where it begins and ends.
struct DashCase {
    double phase;
    std::vector<std::pair<int, int>> pieces;
};

// The pattern is 2 drawn and 1 skipped, repeating every 3 units along a line of length 10. Phase 0
// begins with a full dash, 0 to 2, and the last dash, from 9, is cut off at 10. Phase 1 begins one
// unit into the dash, so only 0 to 1 is left of it, then a gap to 2 and a full dash from 2 to 4.
TEST_F(DcTest, DashedLineEmulation) {
    CadLineType lt{};
    lt.elementCount = 2;
    lt.dashLengths[0] = 2;
    lt.dashLengths[1] = -1;
    lt.patternLength = 3;
    const DashCase cases[] = {
        {0, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}},
        {1, {{0, 1}, {2, 4}, {5, 7}, {8, 10}}},
    };
    for (const DashCase& c : cases) {
        QPicture picture;
        QPainter painter(&picture);
        dc::DeviceContext context(&painter);
        CadDcPaintDashedLine(d(), &context, lt, 0, 0, 10, 0, 1, c.phase, 0, 0, 1, 1, 0);
        painter.end();
        const auto prims = Replay(picture);
        // Has to be an assertion that stops the test, because the loop below indexes the expected
        // pieces by the recorded ones.
        ASSERT_EQ(prims.size(), c.pieces.size()) << c.phase;
        for (size_t i = 0; i < prims.size(); ++i) {
            EXPECT_EQ(prims[i].line, QLineF(c.pieces[i].first, 200, c.pieces[i].second, 200))
                << c.phase << " piece " << i;
        }
    }
    // Along y (roles exchanged), ending in a gap: the gap's index is returned.
    QPicture picture;
    QPainter painter(&picture);
    dc::DeviceContext context(&painter);
    // Over a length of 2.5 the dash covers 0 to 2 and the line ends half a unit into the gap,
    // which is element 1, the value returned. Only the dash is recorded, from device y 200 up to
    // 198.
    EXPECT_EQ(CadDcPaintDashedLine(d(), &context, lt, 0, 0, 0, 2.5, 1, 0, 0, 0, 1, 1, 0), 1);
    painter.end();
    const auto prims = Replay(picture);
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].line, QLineF(0, 200, 0, 198));
    // A line type without elements has no pattern to step through; the call returns 0.
    lt.elementCount = 0;
    EXPECT_EQ(CadDcPaintDashedLine(d(), m_dc, lt, 0, 0, 10, 0, 1, 0, 0, 0, 1, 1, 0), 0);
}

// Covers both sides of the bulge threshold. The bulges 0.009 and -0.005 are small enough to be
// drawn as plain lines, whichever their sign, so three vertices give two lines. A bulge of 1
// becomes an arc.
TEST_F(DcTest, VertexChainBulgesBecomeArcs) {
    CadVertex straight[3] = {{10, 10, 0, 0.009}, {50, 10, 0, -0.005}, {50, 50, 0, 0}};
    CadDcPaintPolyline(d(), m_dc, straight, 3, 0, 0, 1, 1, 0);
    // A half circle from (100, 100) to (140, 100), counter-clockwise: below the chord.
    CadVertex arc[2] = {{100, 100, 0, 1}, {140, 100, 0, 0}};
    CadDcPaintVertexChain(d(), m_dc, arc, 2, true, 0, 0, 1, 1, 0);
    // The arc direction belongs to the context and would affect later arcs, so it must read
    // counter-clockwise after the chain is drawn. It is read before Finish() deletes the context.
    EXPECT_EQ(dc::GetArcDirection(m_dc), dc::AD_COUNTERCLOCKWISE);
    const auto prims = Finish();
    ASSERT_EQ(CountKind(prims, Primitive::kLine), 2);
    ASSERT_EQ(CountKind(prims, Primitive::kPath), 1);
    // The two lines were painted first, so the arc is the third primitive. A bulge is the tangent
    // of a quarter of the arc's angle, so 1 means 180 degrees: the chord of 40 is the diameter and
    // the radius is 20. The lowest point is drawing y 80, which is device y 120.
    const QRectF box = prims[2].path.boundingRect();
    // Device y points down: the drawing's "below" is larger y.
    EXPECT_NEAR(box.top(), 100, 1);
    EXPECT_NEAR(box.bottom(), 120, 1);
    EXPECT_NEAR(box.left(), 100, 1);
    EXPECT_NEAR(box.right(), 140, 1);
}

// The number of lines jumps between 20 and 21 control points: 20 points still give 3 lines, 21
// give 20. Both sides of the limit are tested so that moving it by one shows up.
TEST_F(DcTest, SplineSampleCounts) {
    for (uint32_t n : {20u, 21u}) {
        QPicture picture;
        QPainter painter(&picture);
        dc::DeviceContext context(&painter);
        std::vector<CadPoint> pts;
        for (uint32_t i = 0; i < n; ++i) pts.push_back({double(i * 5), double((i % 3) * 10), 0});
        CadSpline s{};
        s.controlPoints = pts.data();
        s.controlCount = n;
        CadDcPaintSpline(d(), &context, Header(""), s, 0, 0, 1, 1, 0);
        painter.end();
        const auto prims = Replay(picture);
        EXPECT_EQ(int(prims.size()), n == 20 ? 3 : 20) << n;
        // An empty line type name leads to the solid red pen, and the spline is drawn with that
        // pen.
        EXPECT_EQ(prims[0].pen.color(), QColor(Qt::red));
        EXPECT_EQ(prims[0].line.p1(), QPointF(0, 200));  // starts at the first point
    }
}

// Tabulates how the major axis and the sign of the extrusion become a rotation and a parameter
// range. A negative major x adds pi to both parameters. A negative extrusion swaps and negates
// them, so 0.1 to 0.2 becomes -0.2 to -0.1. With extrusion 0 the parameters stay and the rotation
// is the plain angle, r0 instead of -r0.
TEST(DcEllipse, FrameTable) {
    // This shortened pi is needed as it stands. It differs from the full value by about 9e-11,
    // more than the 1e-12 allowed below, so the code under test must use the same digits. The
    // 1.57079632675 in the table is exactly half of it.
    const double pi = 3.1415926535, r0 = std::atan(0.5);
    struct Case {
        double mx, my, ez, start, end, rho;
    } cases[] = {
        {2, 1, 1, 0.1, 0.2, -r0},           {2, -1, 1, 0.1, 0.2, r0},
        {-2, 1, 1, 0.1 + pi, 0.2 + pi, r0}, {-2, -1, 1, 0.1 + pi, 0.2 + pi, -r0},
        {2, 1, -1, -0.2, -0.1, -r0},        {-2, -1, -1, pi - 0.2, pi - 0.1, -r0},
        {2, 1, 0, 0.1, 0.2, r0},            {0, 5, 1, 0.1, 0.2, -1.57079632675},
        {0, -5, 1, 0.1, 0.2, 1.57079632675}, {0, 5, -1, -0.2, -0.1, -1.57079632675},
        {0, 5, 0, 0.1, 0.2, 0},
    };
    for (const Case& c : cases) {
        CadEllipse e{};
        e.majorX = c.mx;
        e.majorY = c.my;
        e.extrusionZ = c.ez;
        e.startParam = 0.1;
        e.endParam = 0.2;
        const CadEllipseFrame f = CadDcEllipseFrame(e);
        EXPECT_NEAR(f.start, c.start, 1e-12) << c.mx << "," << c.my << "," << c.ez;
        EXPECT_NEAR(f.end, c.end, 1e-12);
        EXPECT_NEAR(f.rotation, c.rho, 1e-12);
    }
}

// Draws the same full ellipse through both painters and expects the same box from each. The major
// axis points up, so the box is 50 wide and 100 high; an ignored rotation would give 100 by 50.
TEST_F(DcTest, EllipsePaintersDrawTheRotatedEllipse) {
    CadEllipse e{};
    e.cx = e.cy = 100;
    e.majorY = 50;  // vertical, semi-axes 50 and 25
    e.ratio = 0.5;
    e.extrusionZ = 1;
    e.endParam = 6.283185307179586;
    EXPECT_EQ(CadDcPaintEllipse(d(), m_dc, Header(""), e, 0, 0, 1, 1), 1);
    EXPECT_EQ(CadDcPaintEllipseDevice(d(), m_dc, Header(""), e, 0, 0, 1, 1), 1);
    // Rotating through a world transform needs the advanced graphics mode. Both the mode and the
    // identity transform have to be back in place afterwards, or whatever is drawn next would be
    // rotated too.
    EXPECT_EQ(dc::GetGraphicsMode(m_dc), dc::GM_COMPATIBLE);
    dc::Xform w;
    dc::GetWorldTransform(m_dc, &w);
    EXPECT_EQ(w.eM11, 1);
    EXPECT_EQ(w.eM12, 0);
    const auto prims = Finish();
    ASSERT_EQ(prims.size(), 2u);
    for (const Primitive& p : prims) {
        const QRectF box = p.path.boundingRect();
        EXPECT_NEAR(box.width(), 50, 1.5);
        EXPECT_NEAR(box.height(), 100, 1.5);
        EXPECT_NEAR(box.center().x(), 100, 1);
        EXPECT_NEAR(box.center().y(), 100, 1);
    }
}

// Checks that flipping y for the device does not reverse the arc. The end parameter 2.0 gives
// about (83.4, 81.8) on the device; an arc run the other way would end below the centre, at y
// above 100.
TEST(DcEllipse, PathArcKeepsTheDrawingSense) {
    CadHandle h = CadCreateDrawing();
    SetPixelView(h, 200, 200);
    CadEllipse e{};
    e.cx = e.cy = 100;
    e.majorX = 40;
    e.ratio = 0.5;
    e.extrusionZ = 1;
    e.startParam = 0.5;
    e.endParam = 2.0;
    QPainterPath path;
    CadPathAddEllipticArc(*CadLockDrawing(h), e, 0, 0, 1, 1, &path);
    // The arc starts and ends where the parameters put them in the drawing,
    // above the centre (smaller device y).
    const QPointF start = path.elementAt(1).operator QPointF();
    const QPointF end = path.currentPosition();
    EXPECT_NEAR(end.x(), 100 + 40 * std::cos(2.0), 0.5);
    EXPECT_NEAR(end.y(), 100 - 20 * std::sin(2.0), 0.5);
    EXPECT_LT(start.y(), 100);
    CadDestroyDrawing(h);
}

// The closed square from 20 to 80 is the only outline that should be filled. The colour 1 line
// across the whole view is added to show that it is left out.
TEST_F(DcTest, FillTracesOutlinesAndFillsGrey) {
    CadVertex v[4] = {{20, 20, 0, 0}, {80, 20, 0, 0}, {80, 80, 0, 0}, {20, 80, 0, 0}};
    CadEntityHeader h{};
    h.kind = kCadPolyline;
    h.color = 7;
    CadPolyline pl{v, 4, 1};
    CadAddEntity(m_drawing, 0, &h, &pl);
    h.kind = kCadLine;
    h.color = 1;  // the frame is not traced
    const CadLine frame{0, 0, 0, 200, 200, 0};
    CadAddEntity(m_drawing, 0, &h, &frame);
    // A known brush is selected first so that the fill can be seen to put it back: the next
    // selection must return this same brush.
    dc::HGDIOBJ before = dc::SelectObject(m_dc, dc::GetStockObject(dc::BLACK_BRUSH));
    EXPECT_EQ(CadDcFill(d(), m_dc, nullptr, 0), 1);
    EXPECT_EQ(dc::SelectObject(m_dc, before), dc::GetStockObject(dc::BLACK_BRUSH));
    const auto prims = Finish();
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].brush.color(), QColor(128, 128, 128));
    // Device (50, 150) is drawing (50, 50), inside the square. Device (150, 50) is drawing (150,
    // 150), outside it.
    EXPECT_TRUE(prims[0].path.contains(QPointF(50, 150)));
    EXPECT_FALSE(prims[0].path.contains(QPointF(150, 50)));
}

// The first matrix maps x to 2x + 6 and y to 4y + 8, so its inverse is 0.5x - 3 and 0.25y - 2.
TEST(DcXform, InvertMultiplyAndTriangles) {
    CadXform t{2, 0, 0, 4, 6, 8};
    ASSERT_EQ(CadXformInvert(&t), 1);
    EXPECT_FLOAT_EQ(t.eM11, 0.5f);
    EXPECT_FLOAT_EQ(t.eM12, 0);
    EXPECT_FLOAT_EQ(t.eM21, 0);
    EXPECT_FLOAT_EQ(t.eM22, 0.25f);
    EXPECT_FLOAT_EQ(t.eDx, -3);
    EXPECT_FLOAT_EQ(t.eDy, -2);
    // The determinant is 1 * 4 - 2 * 2 = 0. Inversion must report 0 and leave the matrix bit for
    // bit as it was; multiplying by it, copying it and scaling by a zero factor are refused as
    // well.
    CadXform singular{1, 2, 2, 4, 0, 0};
    const CadXform keep = singular;
    EXPECT_EQ(CadXformInvert(&singular), 0);
    EXPECT_EQ(0, std::memcmp(&singular, &keep, sizeof keep));
    CadXform id;
    CadXformIdentity(&id);
    EXPECT_EQ(CadXformMultiply(&id, singular), 0);
    EXPECT_EQ(CadXformCopy(&id, singular), 0);
    EXPECT_EQ(CadXformScale(&id, 0, 1), 0);

    // Rotation about a point keeps that point.
    CadXform r;
    CadXformIdentity(&r);
    CadXformRotateAt(&r, 1.5707964f, 10, 5);
    double x, y;
    CadXformApply(r, 10, 5, &x, &y);
    EXPECT_NEAR(x, 10, 1e-5);
    EXPECT_NEAR(y, 5, 1e-5);
    // One unit to the right of the centre turns to one unit above it, (10, 6), which fixes the
    // direction of a positive angle.
    CadXformApply(r, 11, 5, &x, &y);
    EXPECT_NEAR(x, 10, 1e-5);
    EXPECT_NEAR(y, 6, 1e-5);

    // The corners match in order, so the map is x to 5 + 2x and y to 5 + 3y, and (1, 1) goes to
    // (7, 8). Three points on one line span no area and cannot determine a map, hence the 0 below.
    const CadTriangle a{0, 0, 1, 0, 0, 1}, b{5, 5, 7, 5, 5, 8};
    CadXform m;
    ASSERT_EQ(CadXformMapTriangle(&m, a, b), 1);
    CadXformApply(m, 1, 1, &x, &y);
    EXPECT_NEAR(x, 7, 1e-5);
    EXPECT_NEAR(y, 8, 1e-5);
    const CadTriangle line{0, 0, 1, 1, 2, 2};
    EXPECT_EQ(CadXformMapTriangle(&m, line, b), 0);
}

// Reads the context's whole mapping as one transform and compares it with where the context really
// puts a line. Expected positions come from the recorded line, not from constants, so the test
// holds whatever the mapping mode does with the extents.
TEST(DcXform, FromDcMatchesTheContextMapping) {
    EnsureGuiApp();
    QPicture picture;
    QPainter painter(&picture);
    dc::DeviceContext context(&painter);
    // World transforms are accepted only in advanced mode, so this has to come before
    // SetWorldTransform.
    dc::SetGraphicsMode(&context, dc::GM_ADVANCED);
    const dc::Xform rot{0.6f, 0.8f, -0.8f, 0.6f, 3, 4};  // rotated: the scale must act on outputs
    dc::SetWorldTransform(&context, &rot);
    dc::SetWindowOrgEx(&context, 10, 20, nullptr);
    dc::SetWindowExtEx(&context, 100, 50, nullptr);
    dc::SetViewportOrgEx(&context, 7, 9, nullptr);
    dc::SetViewportExtEx(&context, 300, 200, nullptr);
    CadXform t;
    // Taken after the last mapping call and before drawing; a change of mapping in between would
    // make the two sides disagree.
    ASSERT_EQ(CadXformFromDc(&t, &context), 1);
    dc::MoveToEx(&context, 5, 2, nullptr);
    dc::LineTo(&context, 30, -4);
    painter.end();
    const auto prims = Replay(picture);
    ASSERT_EQ(prims.size(), 1u);
    double x, y;
    CadXformApply(t, 5, 2, &x, &y);
    EXPECT_NEAR(x, prims[0].line.p1().x(), 1e-3);
    EXPECT_NEAR(y, prims[0].line.p1().y(), 1e-3);
    CadXformApply(t, 30, -4, &x, &y);
    EXPECT_NEAR(x, prims[0].line.p2().x(), 1e-3);
    EXPECT_NEAR(y, prims[0].line.p2().y(), 1e-3);
}

TEST(DcGeometry, SmallOperations) {
    EXPECT_FLOAT_EQ(CadVectorAngle({1, 0, 0}, {0, 1, 0}), 1.5707964f);
    // A vector of length zero has no direction; the result agreed for it is a right angle.
    EXPECT_FLOAT_EQ(CadVectorAngle({0, 0, 0}, {3, 1, 0}), 1.5707964f);
    EXPECT_FLOAT_EQ(CadVectorAngle({1, 1, 0}, {2, 2, 0}), 0);
    EXPECT_FLOAT_EQ(CadVectorAngle({1, 0, 0}, {-1, 0, 0}), 3.1415927f);
    int lo, hi;
    CadMinMax4(3, -7, 12, 0, &lo, &hi);
    EXPECT_EQ(lo, -7);
    EXPECT_EQ(hi, 12);
    EXPECT_EQ(CadSquaredDistance(0, 0, 3, 4), 25);
    EXPECT_EQ(CadDistance(0, 0, 3, 4), 5);
    CadView v{};
    v.left = 0;
    v.top = 0;
    v.right = 10;
    v.bottom = 10;
    // Visibility is decided by the end points. The first segment ends on the corner (10, 10), and
    // the border counts as inside. The second crosses the whole view but has both ends outside, so
    // it is reported as not visible.
    EXPECT_TRUE(CadSegmentVisible(v, -5, -5, 10, 10));
    EXPECT_FALSE(CadSegmentVisible(v, -5, -5, 20, 20));

    EnsureGuiApp();
    QPicture picture;
    QPainter painter(&picture);
    dc::DeviceContext context(&painter);
    CadPoint pts[2] = {{2.3, -2.3, 7}, {0, 1, 0}};
    CadDcLogicalToDevice(&context, pts, 2);
    // Each coordinate moves half a unit away from zero: 2.3 to 2.8 and -2.3 to -2.8. Zero goes
    // with the negative side and becomes -0.5, while z is left alone.
    EXPECT_DOUBLE_EQ(pts[0].x, 2.8);
    EXPECT_DOUBLE_EQ(pts[0].y, -2.8);
    EXPECT_EQ(pts[0].z, 7);
    EXPECT_DOUBLE_EQ(pts[1].x, -0.5);
    // The sizes 20 and 10 are full width and height, so the ellipse spans x 40 to 60 and its upper
    // half y 45 to 50.
    EXPECT_EQ(CadDcArc(&context, 50, 50, 20, 10, 0, 3.1415927f), 1);
    painter.end();
    const auto prims = Replay(picture);
    ASSERT_EQ(prims.size(), 1u);
    const QRectF box = prims[0].path.boundingRect();
    EXPECT_NEAR(box.left(), 40, 0.5);
    EXPECT_NEAR(box.right(), 60, 0.5);
    EXPECT_NEAR(box.top(), 45, 0.5);  // the upper half: counter-clockwise from 0 to pi
    EXPECT_NEAR(box.bottom(), 50, 0.5);
}
