// Painting through QPainter, counted over a QPicture, and the drawing
// wrapper class.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

#include "app/cad/CCadDrawing.h"
#include "app/cad/CadModel.h"
#include "app/cad/CadPaint.h"
#include "app/cad/CadView.h"
#include "tests/cadpaint/PaintRecorder.h"
#include "tests/support/Scratch.h"

namespace {

// A whole turn in radians, the unit of the ellipse parameters. An ellipse from 0 to this value is
// closed, and 1.5 times it is a span the painter cuts down.
constexpr double kTwoPi = 6.283185307179586;

// Holds the one drawing a test fills. A test sets the view, adds entities, and calls Paint, which
// records into a QPicture and replays it as a list of primitives. Checks therefore compare
// coordinates, pens and brushes instead of pixels.
class PaintTest : public ::testing::Test {
protected:
    // The application object must exist before any painting, because Qt needs it for fonts. A
    // failed assertion here keeps the test body from running, so no test works on a missing
    // drawing.
    void SetUp() override {
        EnsureGuiApp();
        ASSERT_EQ(m_cad.Create(), 1);
    }

    // The kind tells AddEntity what the untyped data pointer refers to, so the two must match:
    // kCadLine goes with a CadLine, kCadArc with a CadArc. Header fields not set here stay 0. The
    // new entity's id is returned for callers that want it.
    int Add(uint16_t kind, const void* data, int color = 7, const char* lineType = "") {
        CadEntityHeader h{};
        h.kind = kind;
        h.color = int16_t(color);
        h.lineTypeScale = 1;
        // Bounded by the size of the field, so a longer name is cut and still ends with a null
        // character.
        std::snprintf(h.lineTypeName, sizeof h.lineTypeName, "%s", lineType);
        return m_cad.AddEntity(0, &h, data);
    }

    // Paints with a blue one-pixel pen and a green brush into a picture and
    // gives what was drawn.
    std::vector<Primitive> Paint(int* result = nullptr) {
        QPicture picture;
        QPainter painter(&picture);
        painter.setPen(QPen(Qt::blue, 1));
        painter.setBrush(Qt::green);
        // Paint's own result is kept apart from the recording, since painting can succeed and draw
        // nothing.
        const int r = m_cad.Paint(&painter);
        if (result) *result = r;
        // The recording is complete once the painter has ended, so this must come before Replay
        // reads the picture.
        painter.end();
        return Replay(picture);
    }

    CCadDrawing m_cad;
};

// A pixel view (one drawing unit per pixel, y up from the bottom edge).
void PixelView(CCadDrawing& cad, int w, int h) {
    // Reading the view first keeps the fields not set below, such as the valid flag. With h = 100
    // the drawing point (10, 2) comes out at device (10, 98).
    CadView v{};
    cad.GetView(&v);
    v.left = v.top = 0;
    v.right = w;
    v.bottom = h;
    v.unitsFactor = 1;
    v.zoom = 1;
    v.xScale = v.yScale = 1;
    cad.SetView(&v);
}

// Both ends lie at z = 0.
CadLine Line(double x1, double y1, double x2, double y2) { return {x1, y1, 0, x2, y2, 0}; }

}  // namespace

TEST_F(PaintTest, ColoursOneAndTwoAreSkippedOthersUseThePainterPen) {
    PixelView(m_cad, 100, 100);
    // Each line has its own y, so the recorded y values tell which of the five were painted.
    const CadLine a = Line(0, 0, 10, 0), b = Line(0, 1, 10, 1), c = Line(0, 2, 10, 2),
                  d = Line(0, 3, 10, 3), e = Line(0, 4, 10, 4);
    Add(kCadLine, &a, 1);
    Add(kCadLine, &b, 2);
    Add(kCadLine, &c, 3);
    Add(kCadLine, &d, 256);
    Add(kCadLine, &e, 0);
    const auto prims = Paint();
    ASSERT_EQ(prims.size(), 3u);
    // In the 100-pixel-high view these are 100 - y for the lines at y = 2, 3 and 4. The lines with
    // colours 1 and 2, at y = 0 and 1, are missing. Colours 3, 256 and 0 all leave the painter's
    // blue pen as it was.
    const double ys[] = {98, 97, 96};
    for (size_t i = 0; i < prims.size(); ++i) {
        EXPECT_EQ(prims[i].kind, Primitive::kLine);
        EXPECT_EQ(prims[i].pen.color(), QColor(Qt::blue));
        EXPECT_EQ(prims[i].pen.width(), 1);
        EXPECT_EQ(prims[i].line, QLineF(0, ys[i], 10, ys[i]));
    }
}

TEST_F(PaintTest, DashedLineTypeOnlyForItsExactName) {
    PixelView(m_cad, 100, 100);
    const CadLine l = Line(0, 0, 10, 10);
    // The comparison covers the whole name and minds case: the lower-case name and the one with a
    // trailing X both come out solid. The plain line right after the dashed one also shows that
    // the dash style does not carry over to the next entity.
    Add(kCadLine, &l, 7, "ACAD_ISO03W100");
    Add(kCadLine, &l, 7, "");
    Add(kCadLine, &l, 7, "acad_iso03w100");
    Add(kCadLine, &l, 7, "ACAD_ISO03W100X");
    const auto prims = Paint();
    ASSERT_EQ(prims.size(), 4u);
    EXPECT_EQ(prims[0].pen.style(), Qt::DashLine);
    EXPECT_EQ(prims[1].pen.style(), Qt::SolidLine);
    EXPECT_EQ(prims[2].pen.style(), Qt::SolidLine);
    EXPECT_EQ(prims[3].pen.style(), Qt::SolidLine);
}

TEST_F(PaintTest, EllipseSegmentCounts) {
    PixelView(m_cad, 400, 400);
    // The solid counts equal the whole steps of pi / 80 in the span, plus one: 160 + 1 for a full
    // turn, 80 + 1 for the span reduced to pi, and 10 + 1 for 10.5 steps. The dashed ellipse keeps
    // segments 0, 2, up to 160, which makes 81.
    struct Case {
        double start, end;
        const char* lineType;
        int lines;
    } cases[] = {
        {0, kTwoPi, "", 161},                // 160 steps + the end point
        {0, kTwoPi, "ACAD_ISO03W100", 81},   // every other segment
        {0, kTwoPi * 1.5, "", 81},           // 3 pi exceeds 2.1 pi: reduced to pi
        {1, 1, "", 0},                       // end not greater than start
        {2, 1, "", 0},
        {0, 3.1415926535 / 80 * 10.5, "", 11},
    };
    for (const Case& c : cases) {
        // A new drawing for each case, or the ellipses of earlier cases would be counted too. The
        // view belongs to the drawing, so it has to be set again after Create.
        m_cad.Destroy();
        m_cad.Create();
        PixelView(m_cad, 400, 400);
        CadEllipse el{};
        el.cx = el.cy = 200;
        // The major axis is a vector from the centre, so parameter 0 lies at (200 + 100, 200). In
        // the 400-pixel-high view that is device (300, 200) as well. The ratio of 0.5 makes the
        // other half axis 50.
        el.majorX = 100;
        el.ratio = 0.5;
        el.extrusionZ = 1;
        el.startParam = c.start;
        el.endParam = c.end;
        Add(kCadEllipse, &el, 7, c.lineType);
        const auto prims = Paint();
        EXPECT_EQ(CountKind(prims, Primitive::kLine), c.lines) << c.start << ".." << c.end;
        // The total must match the line count as well, so a stray primitive of another kind fails
        // the case.
        EXPECT_EQ(int(prims.size()), c.lines);
        if (c.lines == 161) {
            EXPECT_EQ(prims[0].line.length(), 0);  // P0 and P1 coincide
            EXPECT_EQ(prims[0].line.p1(), QPointF(300, 200));
            EXPECT_EQ(prims[160].line.p2(), QPointF(300, 200));
        }
    }
}

TEST_F(PaintTest, EllipseRotationFollowsMajorAxis) {
    PixelView(m_cad, 400, 400);
    CadEllipse el{};
    el.cx = el.cy = 200;
    el.majorX = 0;
    el.majorY = 100;  // vertical major axis
    el.ratio = 0.5;
    el.extrusionZ = 1;
    el.startParam = 0;
    el.endParam = kTwoPi;
    Add(kCadEllipse, &el);
    const auto prims = Paint();
    ASSERT_FALSE(prims.empty());
    // The union with a null QRectF gives the other rectangle, so the box does not start at the
    // origin, and a first segment of zero length adds nothing to it. The half axes 100 and 50 give
    // a box 100 wide and 200 high.
    QRectF box;
    for (const auto& p : prims) box |= QRectF(p.line.p1(), p.line.p2()).normalized();
    EXPECT_NEAR(box.width(), 100, 2);
    EXPECT_NEAR(box.height(), 200, 2);
    // The start parameter 0 lies at the top end of the major axis.
    EXPECT_NEAR(prims[0].line.p1().x(), 200, 1);
    // The axis end is at drawing y = 200 + 100 = 300, which is device y 400 - 300 = 100.
    EXPECT_NEAR(prims[0].line.p1().y(), 100, 1);
}

TEST_F(PaintTest, ArcSpanAndShortArcAsLine) {
    PixelView(m_cad, 400, 400);
    // The end angle is smaller than the start angle, so the arc crosses 0 degrees: 10 - 350 + 360
    // gives a span of 20, not -340.
    const CadArc wrap{200, 200, 0, 100, 350, 10};
    const CadArc shortArc{50, 50, 0, 10, 0, 20};  // ends about 3.5 pixels apart
    Add(kCadArc, &wrap);
    Add(kCadArc, &shortArc);
    const auto prims = Paint();
    ASSERT_EQ(prims.size(), 2u);
    // Reference: the same arc drawn by hand with a span of 20 degrees.
    QPicture ref;
    QPainter rp(&ref);
    rp.setPen(QPen(Qt::blue, 1));
    // QPainter takes angles in sixteenths of a degree, hence the factor 16. The rectangle is the
    // centre (200, 200) less and plus the radius 100, and flipping y in a 400-pixel-high view
    // leaves it in place.
    rp.drawArc(QRect(100, 100, 200, 200), 350 * 16, 20 * 16);
    rp.end();
    const auto expected = Replay(ref);
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_EQ(prims[0].kind, expected[0].kind);
    // The replay decides which kind an arc becomes, so the reference settles which field to
    // compare. A path also covers start and span, while the other branch compares just the
    // bounding rectangle.
    if (prims[0].kind == Primitive::kPath) {
        EXPECT_EQ(prims[0].path, expected[0].path);
    } else {
        EXPECT_EQ(prims[0].rect, expected[0].rect);
    }
    EXPECT_EQ(prims[1].kind, Primitive::kLine);
    // The line starts at the arc's start angle 0: drawing point (50 + 10, 50), device (60, 400 -
    // 50).
    EXPECT_EQ(prims[1].line.p1(), QPointF(60, 350));
}

TEST_F(PaintTest, ClosedPolylineWithFirstVertexOutside) {
    PixelView(m_cad, 100, 100);
    CadVertex v[3] = {{-20, 10, 0, 0}, {50, 10, 0, 0}, {50, 50, 0, 0}};
    CadPolyline pl{v, 3, 1};
    Add(kCadPolyline, &pl);
    auto prims = Paint();
    // The edge from the outside vertex (-20, 10) to (50, 10) is dropped, and the edge between the
    // two inside vertices is kept. The closing edge runs back to the outside vertex and is drawn
    // all the same.
    ASSERT_EQ(prims.size(), 2u);
    EXPECT_EQ(prims[0].line, QLineF(50, 90, 50, 50));
    EXPECT_EQ(prims[1].line, QLineF(50, 50, -20, 90));  // closing, unconditional
    // The closed flag is set with no vertices at all, so the closing edge must not reach for a
    // first or last vertex.
    CadPolyline empty{nullptr, 0, 1};
    m_cad.Destroy();
    m_cad.Create();
    PixelView(m_cad, 100, 100);
    Add(kCadPolyline, &empty);
    EXPECT_TRUE(Paint().empty());
}

TEST_F(PaintTest, SplineLineCounts) {
    // With 4 and with 20 control points the curve gives 49 lines. In the other cases the count is
    // one less than the number of control points, as when they are joined by straight lines: 21
    // gives 20, 3 gives 2 and 1 gives none.
    struct Case {
        uint32_t controls;
        int lines;
    } cases[] = {{4, 49}, {20, 49}, {21, 20}, {30, 29}, {3, 2}, {1, 0}};
    for (const Case& c : cases) {
        m_cad.Destroy();
        m_cad.Create();
        PixelView(m_cad, 400, 400);
        std::vector<CadPoint> pts;
        // The points zigzag between y = 0 and y = 50 in steps of 10 along x. pts lives until the
        // end of the iteration, past both Add and Paint, so the pointer in the spline stays good.
        for (uint32_t i = 0; i < c.controls; ++i) pts.push_back({10.0 * i, (i % 2) * 50.0, 0});
        CadSpline s{};
        s.degree = 3;
        s.controlCount = c.controls;
        s.controlPoints = pts.data();
        Add(kCadSpline, &s);
        const auto prims = Paint();
        EXPECT_EQ(CountKind(prims, Primitive::kLine), c.lines) << c.controls;
        if (c.lines == 49) {
            // Starts at the first control point; t = 1 is never reached.
            EXPECT_EQ(prims.front().line.p1(), QPointF(0, 400));
            // For 4 controls the last point is (30, 50), which is device (30, 350). The final line
            // must stop short of it.
            EXPECT_NE(prims.back().line.p2(), QPointF(10.0 * (c.controls - 1), 400 - ((c.controls - 1) % 2) * 50.0));
        }
    }
}

TEST_F(PaintTest, CircleHasNoBrush) {
    PixelView(m_cad, 200, 200);
    const CadCircle circle{100, 100, 0, 40};
    Add(kCadCircle, &circle);
    const auto prims = Paint();
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].kind, Primitive::kEllipse);
    EXPECT_EQ(prims[0].rect, QRectF(60, 60, 80, 80));
    // Paint gave the painter a green brush, so a missing brush here means that the circle is drawn
    // as an outline and not filled.
    EXPECT_EQ(prims[0].brush.style(), Qt::NoBrush);
}

TEST_F(PaintTest, MTextDecodedSizedAndPlaced) {
    // Fit a frame so that zoom = 1, units factor 20: height 1 gives
    // round(20 * 96 / 72) = 27.
    PixelView(m_cad, 400, 400);
    CadView v;
    m_cad.GetView(&v);
    // The scales fall by the factor by which the units factor rises, so 20 x 1/20 leaves positions
    // at one pixel per unit and (100, 100) still lands at (100, 300). The text size follows the
    // units factor alone.
    v.unitsFactor = 20;
    v.xScale = v.yScale = 1.0 / 20;
    m_cad.SetView(&v);
    // x2 and y2 are the text's direction: (1, 0) runs to the right and (0, 1) runs upwards. The
    // font prefix and the braces must vanish from the shown text, and %%c becomes the character
    // U+00D8.
    struct Case {
        const char* text;
        double x2, y2;
        QString shown;
    } cases[] = {
        {"{\\fArial;AB}", 1, 0, "AB"},
        {"{\\fArial;%%c10}", 0, 1, QString(QChar(0xD8)) + "10"},
    };
    for (const Case& c : cases) {
        CadText t{};
        t.x = 100;
        t.y = 100;
        t.height = 1;
        t.x2 = c.x2;
        t.y2 = c.y2;
        std::snprintf(t.text, sizeof t.text, "%s", c.text);
        Add(kCadMText, &t);
    }
    CadText tiny{};
    // 0.01 x 20 x 96 / 72 is about 0.27 pixels.
    tiny.height = 0.01;  // font size below 2: not painted
    std::snprintf(tiny.text, sizeof tiny.text, "{\\f;tiny}");
    Add(kCadMText, &tiny);
    const auto prims = Paint();
    ASSERT_EQ(CountKind(prims, Primitive::kText), 2);
    EXPECT_EQ(prims[0].text, "AB");
    EXPECT_EQ(prims[1].text, QString(QChar(0xD8)) + "10");
    // Baseline 27 pixels below the insertion point (100, 300); the second is
    // turned by -90 degrees, so its baseline lies 27 pixels to the right.
    EXPECT_NEAR(prims[0].line.p1().x(), 100, 0.01);
    EXPECT_NEAR(prims[0].line.p1().y(), 300 + 27, 0.01);
    EXPECT_NEAR(prims[1].line.p1().x(), 100 + 27, 0.01);
    EXPECT_NEAR(prims[1].line.p1().y(), 300, 0.01);
    // The text asks for Arial, yet the font drawn is Times: the font code is removed from the text
    // and does not choose the family.
    EXPECT_EQ(prims[0].fontFamily, "Times");
}

TEST_F(PaintTest, HatchFilledWithBulgeArcsOnTheRightSide) {
    PixelView(m_cad, 200, 200);
    // A square from (50, 50) to (150, 150) whose top edge, run from right to
    // left, bulges upwards as a half circle (bulge 1, counter-clockwise).
    CadVertex v[4] = {{50, 50, 0, 0}, {150, 50, 0, 0}, {150, 150, 0, 1}, {50, 150, 0, 0}};
    // The bulge sits on the vertex where its edge starts, here (150, 150). A bulge of 1 is the
    // tangent of a quarter of the arc's angle, so the arc spans 180 degrees: radius 50 around
    // (100, 150), reaching up to y = 200.
    CadHatchPath path{};
    path.kind = kCadHatchVertices;
    path.vertices = v;
    path.vertexCount = 4;
    CadHatchPath empty{};
    empty.kind = kCadHatchVertices;
    // The path without vertices comes first on purpose: it must be passed over without ending the
    // hatch or adding a primitive.
    CadHatchPath items[2] = {empty, path};
    CadHatch hatch{2, items};
    Add(kCadHatch, &hatch);
    const CadLine line = Line(0, 0, 10, 10);
    Add(kCadLine, &line);  // painted after the hatch although added later
    const auto prims = Paint();
    ASSERT_EQ(prims.size(), 2u);
    ASSERT_EQ(prims[0].kind, Primitive::kPath);
    EXPECT_EQ(prims[0].brush.color(), QColor(Qt::green));
    const QPainterPath& p = prims[0].path;
    EXPECT_TRUE(p.contains(QPointF(100, 100)));   // inside the square
    // Device y 10 is drawing y 190, which is 40 above the arc's centre and so within its radius of
    // 50. An arc bent the other way would leave this point outside.
    EXPECT_TRUE(p.contains(QPointF(100, 10)));    // inside the upward bulge (device y down)
    EXPECT_FALSE(p.contains(QPointF(100, 195)));  // nothing below the square
    EXPECT_EQ(prims[1].kind, Primitive::kLine);
}

TEST_F(PaintTest, RatioTestRefusesStretchedViews) {
    const CadLine l = Line(0, 0, 10, 10);
    Add(kCadLine, &l);
    // The ratio counts in both directions and without its sign: 25:1, 1:25 and -25:1 are refused,
    // while 20:1 still passes. Two scales of 0 count as equal and pass, but one zero beside a 1 is
    // refused.
    struct Case {
        double xs, ys;
        int result;
    } cases[] = {{25, 1, 0}, {1, 25, 0}, {20, 1, 1}, {0, 0, 1}, {1, 0, 0}, {-25, 1, 0}};
    for (const Case& c : cases) {
        CadView v;
        m_cad.GetView(&v);
        v.unitsFactor = 1;
        v.right = v.bottom = 100;
        v.xScale = c.xs;
        v.yScale = c.ys;
        m_cad.SetView(&v);
        // Neither of Paint's two results, so a value that was not stored would show.
        int result = -1;
        const auto prims = Paint(&result);
        EXPECT_EQ(result, c.result) << c.xs << "," << c.ys;
        EXPECT_EQ(prims.empty(), c.result == 0);
    }
}

TEST_F(PaintTest, InvalidDrawingPaintsNothingButSucceeds) {
    const CadLine l = Line(0, 0, 10, 10);
    Add(kCadLine, &l);
    PixelView(m_cad, 100, 100);
    CadView v;
    m_cad.GetView(&v);
    // A drawing marked invalid is not an error: Paint answers 1 and draws nothing. A wrapper
    // without a drawing and a null handle, checked below, answer 0.
    v.valid = 0;
    m_cad.SetView(&v);
    int result = -1;
    EXPECT_TRUE(Paint(&result).empty());
    EXPECT_EQ(result, 1);
    CCadDrawing none;
    QPicture picture;
    QPainter painter(&picture);
    EXPECT_EQ(none.Paint(&painter), 0);
    EXPECT_EQ(CadPaint(nullptr, &painter), 0);
}

// ---- Drawing wrapper ----

TEST(CadDrawingWrapper, LifeCycle) {
    CCadDrawing cad;
    EXPECT_FALSE(cad.IsValid());
    // Without a drawing the calls report 0, so a caller may use the wrapper before Create as long
    // as it checks the results.
    EXPECT_EQ(cad.AddLine(0, 0, 1, 1), 0);
    EXPECT_EQ(cad.SetViewport(0, 0, 10, 10), 0);
    EXPECT_EQ(cad.GetZoom(), 0);
    ASSERT_EQ(cad.Create(), 1);
    EXPECT_TRUE(cad.IsValid());
    // A second Create is refused while a drawing exists. Destroy has to come first, after which
    // Create works again, as the last step shows.
    EXPECT_EQ(cad.Create(), 0);  // keeps the drawing
    EXPECT_TRUE(cad.IsValid());
    EXPECT_EQ(cad.Destroy(), 1);
    EXPECT_FALSE(cad.IsValid());
    EXPECT_EQ(cad.Destroy(), 0);
    EXPECT_EQ(cad.Create(), 1);
}

TEST(CadDrawingWrapper, EntitiesTakeTheTemplate) {
    CCadDrawing cad;
    ASSERT_EQ(cad.Create(), 1);
    const int id = cad.AddLine(0, 0, 1, 1);
    // Pins the id that the first entity of a new drawing gets.
    EXPECT_EQ(id, 16);
    CadEntityHeader h{};
    CadEntityData data;
    ASSERT_EQ(cad.FindEntity(kCadFindFirst, &h, &data, nullptr), 16);
    EXPECT_EQ(h.kind, kCadLine);
    EXPECT_EQ(h.color, 256);
    EXPECT_EQ(h.lineTypeScale, 1.0);
    EXPECT_EQ(data.line.x2, 1);

    CadLineType lt{};
    std::snprintf(lt.name, sizeof lt.name, "CONT");
    const int ltId = cad.AddLineType(&lt);
    CadLayer layer{};
    std::snprintf(layer.name, sizeof layer.name, "WALLS");
    layer.lineTypeId = ltId;
    const int layerId = cad.AddLayer(&layer);
    ASSERT_GT(layerId, 0);
    // An unknown name is refused and leaves the template as it was, here still on layer 0. The
    // line type call below keeps the same rule.
    EXPECT_EQ(cad.SetLayer("NOPE"), 0);
    EXPECT_EQ(cad.entityTemplate().layerId, 0);
    ASSERT_EQ(cad.SetLineType("CONT"), 1);
    EXPECT_EQ(cad.SetLineType("NOPE"), 0);
    EXPECT_EQ(cad.entityTemplate().lineTypeId, ltId);
    // Set after the line type so that the reset can be seen. The layer itself carries ltId, yet
    // the template's line type goes to 0 and does not take that id.
    ASSERT_EQ(cad.SetLayer("WALLS"), 1);
    EXPECT_EQ(cad.entityTemplate().layerId, layerId);
    EXPECT_EQ(cad.entityTemplate().lineTypeId, 0);  // the layer resets the line type
    cad.SetColor(3);
    cad.SetThickness(2.5);
    // Returns the scale that held before the call, here the default 1, and not the new one.
    EXPECT_EQ(cad.SetLineTypeScale(4), 1.0);
    const int circle = cad.AddCircle(5, 5, 2);
    // kCadFindById takes the id to look for from the header, which the call then overwrites with
    // the entity found.
    h.id = circle;
    ASSERT_EQ(cad.FindEntity(kCadFindById, &h, &data, nullptr), circle);
    EXPECT_EQ(h.layerId, layerId);
    EXPECT_EQ(h.color, 3);
    EXPECT_EQ(h.thickness, 2.5);
    EXPECT_EQ(h.lineTypeScale, 4);
    EXPECT_EQ(data.circle.radius, 2);
}

TEST(CadDrawingWrapper, CurrentBlockAndInserts) {
    CCadDrawing cad;
    ASSERT_EQ(cad.Create(), 1);
    // 0 stands for the model space, which is accepted even though no block was added. An id that
    // belongs to no block is refused.
    EXPECT_EQ(cad.SetCurrentBlock(0), 1);
    EXPECT_EQ(cad.SetCurrentBlock(999), 0);
    CadBlock b{};
    std::snprintf(b.name, sizeof b.name, "PART");
    const int blockId = cad.AddBlock(&b);
    ASSERT_GT(blockId, 0);
    ASSERT_EQ(cad.SetCurrentBlockByName("PART"), 1);
    EXPECT_EQ(cad.GetCurrentBlock(), blockId);
    EXPECT_EQ(cad.SetCurrentBlockByName("NOPE"), 0);
    EXPECT_EQ(cad.GetCurrentBlock(), blockId);
    const int lineId = cad.AddLine(0, 0, 2, 2);
    CadEntityHeader h{};
    // The line went into the current block, so a search in PART finds it while a search with a
    // null block name, the model space, finds nothing.
    EXPECT_EQ(cad.FindEntity(kCadFindFirst, &h, nullptr, "PART"), lineId);
    EXPECT_EQ(cad.FindEntity(kCadFindFirst, &h, nullptr, nullptr), 0);
    // A null name leads back to the model space. Without this step the insert of PART would be
    // added to PART itself.
    ASSERT_EQ(cad.SetCurrentBlockByName(nullptr), 1);
    EXPECT_EQ(cad.AddInsertByName("NOPE", 0, 0, 1, 1, 0), 0);
    const int ins = cad.AddInsertByName("PART", 3, 4, 2, 2, 30);
    ASSERT_GT(ins, 0);
    CadEntityData data;
    h.id = ins;
    ASSERT_EQ(cad.FindEntity(kCadFindById, &h, &data, nullptr), ins);
    EXPECT_EQ(data.insert.blockId, blockId);
    EXPECT_EQ(data.insert.zScale, 1);
    // Erasing marks the entity and does not remove it: the search by id still finds it, with its
    // erased flag set. Code that walks entities has to look at that flag.
    EXPECT_EQ(cad.EraseEntity(nullptr, ins), 1);
    ASSERT_EQ(cad.FindEntity(kCadFindById, &h, &data, nullptr), ins);
    EXPECT_EQ(h.erased, 1);
}

TEST(CadDrawingWrapper, TextsAndDimensions) {
    CCadDrawing cad;
    ASSERT_EQ(cad.Create(), 1);
    CadTextStyle ts{};
    std::snprintf(ts.name, sizeof ts.name, "STD");
    const int tsId = cad.AddTextStyle(&ts);
    CadDimStyle ds{};
    std::snprintf(ds.name, sizeof ds.name, "DIM");
    // The dimension style refers to the text style by id, so the text style has to be added first.
    ds.textStyleId = tsId;
    ds.textHeight = 2;
    ds.textPlacement = 1;
    const int dsId = cad.AddDimStyle(&ds);
    EXPECT_EQ(cad.SetTextStyle("NOPE"), 0);
    ASSERT_EQ(cad.SetTextStyle("STD"), 1);
    // AddDimension below has no style argument. It takes the style chosen here, as the check of
    // dimStyleId shows.
    ASSERT_EQ(cad.SetDimStyle("DIM"), 1);
    const int text = cad.AddSimpleText("hello", 1, 2, 3, 0, 1);
    CadEntityHeader h{};
    CadEntityData data;
    h.id = text;
    ASSERT_EQ(cad.FindEntity(kCadFindById, &h, &data, nullptr), text);
    EXPECT_STREQ(data.text.text, "hello");
    EXPECT_EQ(data.text.styleId, tsId);
    EXPECT_EQ(data.text.x2, 1);
    EXPECT_EQ(data.text.y2, 2);
    EXPECT_EQ(data.text.alignment, 0);
    const int dim = cad.AddDimension(0, 0, 10, 0, 5, 5, 0, "10");
    h.id = dim;
    ASSERT_EQ(cad.FindEntity(kCadFindById, &h, &data, nullptr), dim);
    EXPECT_EQ(data.dimension.dimStyleId, dsId);
    EXPECT_NE(data.dimension.blockId, 0);  // generated "*D" block
}

TEST(CadDrawingWrapper, LoadKeepsFileCopyAndSaves) {
    CCadDrawing cad;
    ASSERT_EQ(cad.Create(), 1);
    EXPECT_EQ(cad.LoadDxf("/nonexistent/figure.dxf"), 0);
    EXPECT_TRUE(cad.fileCopy().empty());
    // The file comes with an installed LibreCAD, so this test fails on a machine without that
    // library.
    const char* path = "/usr/share/librecad/library/kinetics/kin116.dxf";
    ASSERT_EQ(cad.LoadDxf(path), 1);
    // Opened at its end, so the read position is the file's size. The wrapper's copy must be just
    // as long.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(cad.fileCopy().size(), size_t(in.tellg()));
    CadEntityHeader h{};
    EXPECT_GT(cad.FindEntity(kCadFindFirst, &h, nullptr, nullptr), 0);

    const std::string out = (testsupport::ScratchRoot() / "saved.dxf").string();
    ASSERT_EQ(cad.SaveDxf(out.c_str()), 1);
    // A second wrapper reads the saved file back. The check is that it loads and holds at least
    // one entity, not that it equals the original.
    CCadDrawing again;
    ASSERT_EQ(again.Create(), 1);
    EXPECT_EQ(again.LoadDxf(out.c_str()), 1);
    EXPECT_GT(again.FindEntity(kCadFindFirst, &h, nullptr, nullptr), 0);
}
