// DXF reader and writer: the structure they read and write, progress,
// broken input, and round trips through our own files.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "app/cad/CadDxfReader.h"
#include "app/cad/CadDxfWriter.h"
#include "app/cad/CadModel.h"
#include "platform/msgwin/MsgWindow.h"
#include "tests/cad/CadTestUtil.h"

namespace {

// Collects the progress messages sent to a message window of this thread.
class ProgressWindow {
public:
    // The window hands this to Proc with each message, so the object must stay at its address
    // while the window exists. The tests keep it as a local next to the drawing and read values
    // right after the load or save returns, without running a message loop.
    ProgressWindow() { m_window = plat::CreateMsgWindow("CadTestProgress", "", &Proc, this); }
    ~ProgressWindow() { plat::DestroyMsgWindow(m_window); }
    CadProgressWindow handle() const { return m_window; }
    std::vector<int> values;

private:
    // Static because the window takes a plain function; self is the pointer given to
    // CreateMsgWindow. The percentage arrives in wParam, and lParam must be 0. The EXPECTs count
    // as failures of whichever test is running.
    static plat::LResult Proc(plat::WindowHandle, uint32_t message, plat::WParam wParam,
                              plat::LParam lParam, void* self) {
        EXPECT_EQ(message, kCadProgressMessage);
        EXPECT_EQ(lParam, 0);
        static_cast<ProgressWindow*>(self)->values.push_back(int(wParam));
        return 0;
    }
    plat::WindowHandle m_window = 0;
};

// A small drawing with every part the reader handles.
const QStringList kSample{
    "999", "made for the tests",
    "0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1009", "0", "ENDSEC",
    "0", "SECTION", "2", "TABLES",
    "0", "TABLE", "2", "VPORT", "70", "1", "0", "VPORT", "2", "*ACTIVE", "0", "ENDTAB",
    "0", "TABLE", "2", "LTYPE", "70", "2",
    "0", "LTYPE", "2", "Continuous", "70", "0", "3", "Solid line", "72", "65", "73", "0",
    "40", "0.0",
    "0", "LTYPE", "2", "DASHED", "70", "0", "3", "__ __", "72", "65", "73", "2", "40", "0.75",
    "49", "0.5", "49", "-0.25",
    "0", "ENDTAB",
    "0", "TABLE", "2", "LAYER", "70", "2",
    "0", "LAYER", "2", "0", "70", "0", "62", "7", "6", "CONTINUOUS",
    "0", "LAYER", "2", "Walls", "70", "64", "62", "-3", "6", "DASHED",
    "0", "ENDTAB",
    "0", "TABLE", "2", "STYLE", "70", "1",
    "0", "STYLE", "5", "11", "2", "Standard", "70", "0", "40", "0.0", "41", "1.0", "50", "0.0",
    "71", "0", "42", "2.5", "3", "txt",
    "0", "ENDTAB",
    "0", "TABLE", "2", "DIMSTYLE", "70", "1",
    "0", "DIMSTYLE", "2", "Standard", "70", "0", "41", "2.5", "42", "0.625", "44", "1.25",
    "140", "2.5", "147", "0.625", "77", "1", "176", "1", "177", "2", "178", "3", "340", "11",
    "0", "ENDTAB",
    "0", "ENDSEC",
    "0", "SECTION", "2", "BLOCKS",
    "0", "BLOCK", "8", "Walls", "2", "DOOR", "70", "0", "10", "12.5", "20", "3.25", "30", "0.0",
    "3", "DOOR",
    "0", "LINE", "8", "0", "10", "0.0", "20", "0.0", "11", "1.0", "21", "2.0",
    "0", "ARC", "5", "2A", "8", "0", "10", "0.0", "20", "0.0", "40", "1.0", "50", "0.0",
    "51", "90.0",
    "0", "ENDBLK", "8", "Walls",
    "0", "BLOCK", "8", "0", "2", "EMPTY", "70", "0", "10", "0.0", "20", "0.0", "3", "EMPTY",
    "0", "ENDBLK", "8", "0",
    "0", "ENDSEC",
    "0", "SECTION", "2", "ENTITIES",
    "0", "LINE", "8", "Walls", "6", "DASHED", "62", "3", "39", "0.5", "48", "2.0", "370", "25",
    "10", "1.5", "20", "2.5", "30", "0.0", "11", "3.5", "21", "4.5", "31", "0.0",
    "0", "POLYLINE", "8", "0", "66", "1", "70", "1", "10", "0.0", "20", "0.0",
    "0", "VERTEX", "8", "0", "10", "1.0", "20", "1.0", "42", "0.25",
    "0", "VERTEX", "8", "0", "10", "2.0", "20", "1.0", "70", "16",
    "0", "VERTEX", "8", "0", "10", "3.0", "20", "2.0",
    "0", "SEQEND", "8", "0",
    "0", "POLYLINE", "8", "0", "66", "1", "70", "64",
    "0", "VERTEX", "8", "0", "10", "1.0", "20", "1.0", "70", "192",
    "0", "VERTEX", "8", "0", "10", "0.0", "20", "0.0", "70", "128", "71", "1",
    "0", "SEQEND", "8", "0",
    "0", "CIRCLE", "8", "0", "10", "5.0", "20", "6.0", "40", "7.0",
    "0", "INSERT", "8", "0", "2", "DOOR", "10", "1.0", "20", "2.0", "41", "2.0", "50", "30.0",
    "0", "INSERT", "8", "0", "2", "NOSUCHBLOCK", "10", "1.0", "20", "2.0",
    "0", "TEXT", "8", "0", "7", "Standard", "10", "1.0", "20", "2.0", "40", "2.5", "50", "15.0",
    "72", "4", "73", "1", "11", "3.0", "21", "4.0", "1", "Hello",
    "0", "LWPOLYLINE", "8", "0", "90", "3", "70", "1",
    "10", "0.0", "20", "0.0", "30", "5.0", "42", "0.5",
    "10", "1.0", "20", "0.0", "30", "6.0", "42", "-1.0",
    "10", "1.0", "20", "1.0",
    "0", "ELLIPSE", "8", "0", "10", "0.0", "20", "0.0", "11", "0.0", "21", "5.0", "40", "0.5",
    "41", "0.0", "42", "6.283185307179586",
    "0", "SPLINE", "8", "0", "70", "8", "71", "3", "72", "8", "73", "4", "74", "0",
    "40", "0", "40", "0", "40", "0", "40", "0", "40", "1", "40", "1", "40", "1", "40", "1",
    "10", "0", "20", "0", "30", "0", "10", "1", "20", "1", "30", "0",
    "10", "2", "20", "-1", "30", "0", "10", "3", "20", "0", "30", "0",
    "0", "HATCH", "8", "0", "10", "0", "20", "0", "30", "0", "2", "SOLID", "70", "1", "91", "1",
    "92", "1", "93", "2",
    "72", "1", "10", "0", "20", "0", "11", "4", "21", "0",
    "72", "2", "10", "2", "20", "2", "40", "2", "50", "0", "51", "180", "73", "1",
    "97", "0", "75", "0", "98", "1", "10", "9", "20", "9",
    "0", "DIMENSION", "8", "0", "2", "*D7", "3", "Standard", "10", "5", "20", "5", "13", "0",
    "23", "0", "14", "10", "24", "0", "53", "0", "1", "10",
    "0", "MTEXT", "8", "0", "10", "1", "20", "1", "40", "2.5", "71", "5", "1", "{\\fArial;AB}",
    "0", "SOLID", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0", "12", "0", "22", "1",
    "13", "1", "23", "1",
    "0", "POINT", "8", "0", "10", "7", "20", "8", "39", "1.5",
    "0", "ENDSEC",
    "0", "EOF"};

// Entity -> its header and data, in model space store order.
struct Entity {
    CadEntityHeader header;
    CadEntityData data;
};

// Walks one entity list with find-first and find-next until the id is 0. A null block means model
// space. Each hit is copied into out before the next call overwrites e, and the order is kept,
// which is why the tests may pick entities by index.
std::vector<Entity> Entities(CadHandle d, const char* block = nullptr) {
    std::vector<Entity> out;
    Entity e{};
    for (int id = CadFindEntity(d, block, &e.header, &e.data, kCadFindFirst); id;
         id = CadFindEntity(d, block, &e.header, &e.data, kCadFindNext))
        out.push_back(e);
    return out;
}

// The pointer leads into v, so v must outlive it and must not grow. It is null when the kind does
// not occur. With two entities of one kind only the earlier is found, which is why the LWPOLYLINE
// is picked by index instead.
const Entity* FirstOf(const std::vector<Entity>& v, int kind) {
    for (const Entity& e : v)
        if (e.header.kind == kind) return &e;
    return nullptr;
}

// Block id 0 sends the entities to model space. The path string is a temporary that lives until
// the whole call has returned, so its c_str() stays valid during the load.
int LoadBytes(CadHandle d, const QString& name, const QByteArray& bytes,
              CadProgressWindow window = 0) {
    return CadLoadDxf(d, 0, WriteTestFile(name, bytes).c_str(), window);
}

// ---- Reader ----

TEST(CadDxfReader, ReadsTheSampleDrawing) {
    Drawing d;
    ProgressWindow progress;
    ASSERT_EQ(LoadBytes(d, "sample.dxf", DxfText(kSample), progress.handle()), 1);
    ASSERT_GE(progress.values.size(), 2u);
    EXPECT_EQ(progress.values.front(), 0);
    EXPECT_EQ(progress.values.back(), 100);
    // Percentages must rise strictly, but the last pair is left out: the closing 100 may follow a
    // 100 that the reading itself reached.
    for (size_t i = 1; i + 1 < progress.values.size(); ++i)
        EXPECT_GT(progress.values[i], progress.values[i - 1]);

    const CadDrawing& r = d.record();
    ASSERT_EQ(r.lineTypeCount, 2u);
    EXPECT_STREQ(r.lineTypes[1].name, "DASHED");
    EXPECT_EQ(r.lineTypes[1].elementCount, 2);
    EXPECT_EQ(r.lineTypes[1].patternLength, 0.75);
    // In DXF a negative length is a gap: 0.5 drawn and 0.25 open add up to the pattern length
    // 0.75.
    EXPECT_EQ(r.lineTypes[1].dashLengths[1], -0.25);
    ASSERT_EQ(r.layerCount, 2u);
    // "CONTINUOUS" names the line type "Continuous".
    EXPECT_EQ(r.layers[0].lineTypeId, r.lineTypes[0].id);
    // In DXF a negative layer colour marks a layer that is switched off; the reader keeps the
    // sign, so -3 is colour 3 switched off.
    EXPECT_EQ(r.layers[1].color, -3);
    EXPECT_EQ(r.layers[1].flags, 64);
    EXPECT_EQ(r.layers[1].lineTypeId, r.lineTypes[1].id);
    ASSERT_EQ(r.textStyleCount, 1u);
    EXPECT_EQ(r.textStyles[0].lastHeight, 2.5);
    EXPECT_STREQ(r.textStyles[0].fontFile, "txt");
    ASSERT_EQ(r.dimStyleCount, 1u);
    EXPECT_EQ(r.dimStyles[0].textStyleId, r.textStyles[0].id) << "through handle 11";
    EXPECT_EQ(r.dimStyles[0].textPlacement, 1);
    EXPECT_EQ(r.dimStyles[0].textColor, 3);
    EXPECT_EQ(r.dimStyles[0].textGap, 0.625);

    ASSERT_EQ(r.blockCount, 3u);  // DOOR, EMPTY and the dimension's
    const CadBlock& door = r.blocks[0];
    EXPECT_STREQ(door.name, "DOOR");
    EXPECT_EQ(door.baseX, 12.5);
    EXPECT_EQ(door.baseY, 3.25);
    EXPECT_EQ(door.layerId, r.layers[1].id);
    const auto doorEntities = Entities(d, "DOOR");
    ASSERT_EQ(doorEntities.size(), 2u);
    EXPECT_EQ(doorEntities[1].header.kind, kCadArc);
    // Group 5 is read as a decimal number that stops at the first letter, so 2A gives 2 and not
    // the 42 it means in hexadecimal.
    EXPECT_EQ(doorEntities[1].header.handle, 2u) << "integer conversion of \"2A\"";
    EXPECT_EQ(r.blocks[1].entities.count, 0u);

    const auto all = Entities(d);
    // Comparing only the kinds, in order, checks at once what was kept, what was dropped and that
    // the file order survives. The later checks rely on these positions: 1 is the old-style
    // polyline and 5 the LWPOLYLINE, which shares its kind.
    std::vector<int> kinds;
    for (const Entity& e : all) kinds.push_back(e.header.kind);
    // The polyface mesh and the INSERT of an unknown block are dropped.
    const std::vector<int> expected{kCadLine,    kCadPolyline, kCadCircle, kCadInsert,    kCadText,
                                    kCadPolyline, kCadEllipse, kCadSpline,  kCadHatch,
                                    kCadDimension, kCadMText, kCadSolid,    kCadPoint};
    EXPECT_EQ(kinds, expected);

    const Entity& line = all[0];
    // Names in the file become ids here: group 8 gives Walls and group 6 DASHED, both defined in
    // the tables read before the entities.
    EXPECT_EQ(line.header.layerId, r.layers[1].id);
    EXPECT_EQ(line.header.lineTypeId, r.lineTypes[1].id);
    EXPECT_STREQ(line.header.lineTypeName, "DASHED");
    EXPECT_EQ(line.header.color, 3);
    EXPECT_EQ(line.header.thickness, 0.5);
    EXPECT_EQ(line.header.lineTypeScale, 2.0);
    EXPECT_EQ(line.header.lineweight, 25);
    EXPECT_EQ(line.data.line.x1, 1.5);
    EXPECT_EQ(line.data.line.y2, 4.5);
    // The POLYLINE has neither group 62 nor group 48, so these are the defaults.
    EXPECT_EQ(all[1].header.color, kCadDefaultColor);
    EXPECT_EQ(all[1].header.lineTypeScale, 1.0);

    const CadInsert& insert = FirstOf(all, kCadInsert)->data.insert;
    EXPECT_EQ(insert.blockId, door.id);
    EXPECT_EQ(insert.xScale, 2.0);
    EXPECT_EQ(insert.yScale, 1.0);
    EXPECT_EQ(insert.rotation, 30.0);

    const CadText& text = FirstOf(all, kCadText)->data.text;
    EXPECT_STREQ(text.text, "Hello");
    // Group 72 goes into the low byte and group 73 into the high byte: 4 + 1 * 256 = 0x0104.
    EXPECT_EQ(text.alignment, 0x0104);
    EXPECT_EQ(text.styleId, r.textStyles[0].id);
    EXPECT_EQ(text.x2, 3.0);

    // The old-style polyline: its own point is no vertex, the spline frame
    // point (flag 16) is left out.
    const CadPolyline& old = all[1].data.polyline;
    ASSERT_EQ(old.vertexCount, 2u);
    EXPECT_EQ(old.flags, 1);
    EXPECT_EQ(old.vertices[0].x, 1.0);
    EXPECT_EQ(old.vertices[0].bulge, 0.25);
    EXPECT_EQ(old.vertices[1].x, 3.0);
    EXPECT_EQ(old.vertices[1].y, 2.0);

    const CadPolyline& lw = all[5].data.polyline;
    // Each group 10 starts a new vertex, and the groups up to the next 10 fill it. The third
    // vertex has no group 42 and keeps bulge 0.
    ASSERT_EQ(lw.vertexCount, 3u);
    EXPECT_EQ(lw.flags, 1);
    EXPECT_EQ(lw.vertices[0].z, 5.0);
    EXPECT_EQ(lw.vertices[0].bulge, 0.5) << "group 30 sets only z";
    EXPECT_EQ(lw.vertices[1].bulge, -1.0);
    EXPECT_EQ(lw.vertices[2].bulge, 0.0);

    const CadEllipse& ellipse = FirstOf(all, kCadEllipse)->data.ellipse;
    EXPECT_EQ(ellipse.majorY, 5.0);
    EXPECT_EQ(ellipse.ratio, 0.5);
    EXPECT_EQ(ellipse.extrusionZ, 1.0);

    const CadSpline& spline = FirstOf(all, kCadSpline)->data.spline;
    EXPECT_EQ(spline.degree, 3);
    EXPECT_EQ(spline.knotCount, 8u);
    ASSERT_EQ(spline.controlCount, 4u);
    EXPECT_EQ(spline.controlPoints[2].y, -1.0);
    EXPECT_EQ(FirstOf(all, kCadSpline)->header.layerId, 0) << "SPLINE takes no layer";

    // One line edge and one arc edge; group 97 ends the boundary, so the
    // seed point is not read.
    const CadHatch& hatch = FirstOf(all, kCadHatch)->data.hatch;
    // A line edge becomes a vertex path and an arc edge a path of its own, so two edges give two
    // paths. The line from (0, 0) to (4, 0) leaves one vertex.
    ASSERT_EQ(hatch.pathCount, 2u);
    EXPECT_EQ(hatch.paths[0].kind, kCadHatchVertices);
    ASSERT_EQ(hatch.paths[0].vertexCount, 1u);
    EXPECT_EQ(hatch.paths[1].kind, kCadHatchArc);
    EXPECT_EQ(hatch.paths[1].radius, 2.0);
    EXPECT_EQ(hatch.paths[1].end, 180.0);

    const Entity* dim = FirstOf(all, kCadDimension);
    EXPECT_EQ(dim->data.dimension.dimStyleId, r.dimStyles[0].id);
    EXPECT_STREQ(dim->data.dimension.text, "10");
    // "*D7" is not defined: the dimension gets a generated block, numbered
    // after the highest one named so far.
    EXPECT_EQ(r.highestDimBlock, 8);
    EXPECT_EQ(dim->data.dimension.blockId, r.blocks[2].id);
    EXPECT_STREQ(r.blocks[2].name, "*D8");

    const CadText& mtext = FirstOf(all, kCadMText)->data.text;
    EXPECT_EQ(mtext.attachment, 5);
    EXPECT_STREQ(mtext.text, "{\\fArial;AB}");
    EXPECT_EQ(FirstOf(all, kCadSolid)->data.solid.corners[3].y, 1.0);
    EXPECT_EQ(FirstOf(all, kCadPoint)->header.thickness, 1.5);
}

// Compares CR LF with CR alone and with LF alone. Both files hold the same pairs, so the drawings
// must agree in entity kinds, table counts and sample values.
TEST(CadDxfReader, LineEndsReadAlike) {
    for (const char* end : {"\r", "\n"}) {
        Drawing crlf, other;
        ASSERT_EQ(LoadBytes(crlf, "crlf.dxf", DxfText(kSample, "\r\n")), 1);
        ASSERT_EQ(LoadBytes(other, "other.dxf", DxfText(kSample, end)), 1);
        EXPECT_EQ(KindCounts(crlf.record().modelSpace), KindCounts(other.record().modelSpace));
        EXPECT_EQ(crlf.record().blockCount, other.record().blockCount);
        EXPECT_EQ(crlf.record().layerCount, other.record().layerCount);
        const auto a = Entities(crlf), b = Entities(other);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_STREQ(a[3].data.text.text, b[3].data.text.text);
        EXPECT_EQ(a[0].data.line.y2, b[0].data.line.y2);
    }
}

// The three bytes stand before the first group code. Left in place they would make that line no
// number, which the reader refuses (see CodeNotANumber).
TEST(CadDxfReader, SkipsAByteOrderMark) {
    Drawing plain, marked;
    ASSERT_EQ(LoadBytes(plain, "plain.dxf", DxfText(kSample)), 1);
    ASSERT_EQ(LoadBytes(marked, "bom.dxf", "\xEF\xBB\xBF" + DxfText(kSample)), 1);
    EXPECT_EQ(KindCounts(plain.record().modelSpace), KindCounts(marked.record().modelSpace));
}

// Having no sections is not an error: the load returns 1 and reports just 0 and 100. A file of
// zero bytes is accepted the same way.
TEST(CadDxfReader, FileWithoutSectionsLoadsNothing) {
    Drawing d;
    ProgressWindow progress;
    EXPECT_EQ(LoadBytes(d, "nosection.dxf", DxfText({"999", "nothing here"}), progress.handle()),
              1);
    EXPECT_EQ(progress.values, (std::vector<int>{0, 100}));
    EXPECT_EQ(d.record().modelSpace.count, 0u);
    EXPECT_EQ(LoadBytes(d, "empty.dxf", QByteArray()), 1);
}

TEST(CadDxfReader, MissingFileOrArgumentsFail) {
    Drawing d;
    EXPECT_EQ(CadLoadDxf(d, 0, (TestDir() + "/no-such.dxf").toUtf8().constData(), 0), 0);
    EXPECT_EQ(CadLoadDxf(d, 0, nullptr, 0), 0);
    EXPECT_EQ(CadLoadDxf(nullptr, 0, "x.dxf", 0), 0);
}

// A layer whose line type is not in the table stops the load at that record. The layer before it
// stays in the drawing, while Later and the ENTITIES section are never reached, so a caller that
// gets 0 may hold a half filled drawing.
TEST(CadDxfReader, LayerWithUnknownLineTypeEndsTheLoad) {
    QStringList lines{"0", "SECTION", "2", "TABLES",
                      "0", "TABLE", "2", "LTYPE", "0", "LTYPE", "2", "Continuous", "0", "ENDTAB",
                      "0", "TABLE", "2", "LAYER",
                      "0", "LAYER", "2", "0", "62", "7", "6", "Continuous",
                      "0", "LAYER", "2", "Bad", "62", "7", "6", "NOSUCH",
                      "0", "LAYER", "2", "Later", "62", "7", "6", "Continuous",
                      "0", "ENDTAB", "0", "ENDSEC",
                      "0", "SECTION", "2", "ENTITIES",
                      "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "1",
                      "0", "ENDSEC", "0", "EOF"};
    Drawing d;
    ProgressWindow progress;
    EXPECT_EQ(LoadBytes(d, "badlayer.dxf", DxfText(lines), progress.handle()), 0);
    EXPECT_EQ(progress.values, std::vector<int>{0}) << "no 100 after a failed load";
    EXPECT_EQ(d.record().lineTypeCount, 1u);
    EXPECT_EQ(d.record().layerCount, 1u) << "what was read stays";
    EXPECT_EQ(d.record().modelSpace.count, 0u);
}

TEST(CadDxfReader, KeepsTheFirst30DashesAndBlocksBeyond256GoToModelSpace) {
    QStringList lines{"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LTYPE",
                      "0", "LTYPE", "2", "MANY", "73", "40", "40", "40.0"};
    for (int i = 0; i < 40; ++i) lines << "49" << QString::number(i + 1);
    lines << "0" << "ENDTAB" << "0" << "ENDSEC" << "0" << "SECTION" << "2" << "BLOCKS";
    // Two blocks more than the 256 that fit. Each holds one POINT, so the number of points in
    // model space tells how many blocks were refused: 258 - 256 = 2.
    for (int i = 0; i < 258; ++i)
        lines << "0" << "BLOCK" << "2" << QString("B%1").arg(i) << "0" << "POINT" << "10" << "1"
              << "20" << "2" << "0" << "ENDBLK";
    lines << "0" << "ENDSEC" << "0" << "EOF";
    Drawing d;
    ASSERT_EQ(LoadBytes(d, "dashes.dxf", DxfText(lines)), 1);
    const CadLineType& lt = d.record().lineTypes[0];
    // elementCount keeps the declared 40 although only the first 30 lengths are kept, so it is no
    // bound for a loop over dashLengths.
    EXPECT_EQ(lt.elementCount, 40);
    EXPECT_EQ(lt.dashLengths[0], 1.0);
    EXPECT_EQ(lt.dashLengths[29], 30.0);
    EXPECT_EQ(d.record().blockCount, 256u);
    EXPECT_EQ(d.record().modelSpace.count, 2u) << "entities of refused blocks";
}

// Every prefix of a valid file is a truncated file: none may crash, and all
// but the complete one are refused.
TEST(CadDxfReader, RefusesEveryTruncationOfAFile) {
    const QByteArray full = DxfText(kSample);
    // Only the final CR LF is missing at this length; the reader takes EOF without a line end as
    // complete, so lengths from here on must load.
    const int complete = full.size() - 2;  // "EOF" without its line end
    for (int n = 1; n < full.size(); ++n) {
        Drawing d;
        // fmemopen reads straight from this buffer, so each stream gets a copy of its own, which
        // must live until fclose.
        QByteArray bytes = full.left(n);
        FILE* stream = fmemopen(bytes.data(), size_t(n), "rb");
        ASSERT_NE(stream, nullptr);
        // The stream stays with the caller: the loader leaves it open and the test closes it.
        const int result = CadLoadDxfStream(d, 0, stream, 0);
        std::fclose(stream);
        // A prefix that ends before the first SECTION has no sections at all.
        const bool noSection = !full.left(n).contains("SECTION\r\n2\r\n");
        // Prefixes without a section may give either result; for them the test only shows that
        // nothing crashes.
        if (n >= complete) {
            EXPECT_EQ(result, 1) << n;
        } else if (!noSection) {
            ASSERT_EQ(result, 0) << "prefix of " << n << " bytes";
        }
    }
}

// entity holds complete code and value pairs, so its length must be even; an odd one would shift
// the closing lines and cause a refusal for another reason.
struct BrokenCase {
    const char* name;
    QStringList entity;  // pairs inside ENTITIES
};

class CadDxfReaderBroken : public ::testing::TestWithParam<BrokenCase> {};

// The frame around the pairs is valid, so a result of 0 comes from the one bad value or code.
TEST_P(CadDxfReaderBroken, IsRefused) {
    QStringList lines{"0", "SECTION", "2", "ENTITIES"};
    lines << GetParam().entity << "0" << "ENDSEC" << "0" << "EOF";
    Drawing d;
    EXPECT_EQ(LoadBytes(d, "broken.dxf", DxfText(lines)), 0);
}

// Colour and lineweight take signed 16 bit values, so 40000 and -70000 do not fit. Flags of 65536
// need a seventeenth bit, and an alignment part must fit one byte, so 256 is refused. 1e999
// exceeds a double, and nan and inf are refused although the usual C conversions accept them. A
// group code must be a whole number within range with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    Values, CadDxfReaderBroken,
    ::testing::Values(
        BrokenCase{"ColourOutOfRange", {"0", "LINE", "62", "40000"}},
        BrokenCase{"LineweightOutOfRange", {"0", "CIRCLE", "370", "-70000"}},
        BrokenCase{"FlagsOutOfRange", {"0", "LWPOLYLINE", "70", "65536"}},
        BrokenCase{"AlignmentOutOfRange", {"0", "TEXT", "72", "256"}},
        BrokenCase{"HugeInteger", {"0", "LINE", "62", "99999999999999999999999"}},
        BrokenCase{"RealOverflow", {"0", "LINE", "10", "1e999"}},
        BrokenCase{"RealNaN", {"0", "CIRCLE", "40", "nan"}},
        BrokenCase{"RealInfinity", {"0", "POINT", "20", "-inf"}},
        BrokenCase{"CodeNotANumber", {"0", "LINE", "ten", "1.0"}},
        BrokenCase{"CodeWithTrailingText", {"0", "LINE", "10x", "1.0"}},
        BrokenCase{"CodeOutOfRange", {"0", "LINE", "5000", "1.0"}},
        BrokenCase{"BlankCodeInside", {"0", "LINE", "", "1.0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CadDxfReader, AcceptsBoundaryValuesAndLongLines) {
    // Longer than the text field: the load must cut it to kCadTextSize - 1 characters, leaving
    // room for the terminating zero, instead of failing.
    const QString longText(5000, QChar('x'));
    // Colour and lineweight sit on the edges of the signed 16 bit range and group 72 on the edge
    // of a byte, the counterparts of the refused values above. The real has leading blanks and a
    // plus sign. What follows EOF, a blank line and a Ctrl-Z, does no harm, while a blank code
    // before EOF is refused.
    QStringList lines{"0", "SECTION", "2", "ENTITIES",
                      "0", "LINE", "62", "-32768", "370", "32767", "10", "  +1.5e2",
                      "0", "TEXT", "1", longText, "72", "255",
                      "0", "ENDSEC", "0", "EOF", "", "\x1a"};
    Drawing d;
    ASSERT_EQ(LoadBytes(d, "bounds.dxf", DxfText(lines)), 1);
    const auto all = Entities(d);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].header.color, -32768);
    EXPECT_EQ(all[0].data.line.x1, 150.0);
    EXPECT_EQ(std::strlen(all[1].data.text.text), size_t(kCadTextSize - 1));
    EXPECT_EQ(all[1].data.text.alignment, 255);
}

TEST(CadDxfReader, EntitiesGoIntoTheGivenBlock) {
    Drawing d;
    CadBlock b = MakeBlock("TARGET");
    // The block must be in the drawing before the load, since its id is the target. A nonzero id
    // redirects the ENTITIES section away from model space.
    const int blockId = CadAddBlock(d, &b);
    QStringList lines{"0", "SECTION", "2", "ENTITIES",
                      "0", "CIRCLE", "10", "1", "20", "1", "40", "1", "0", "ENDSEC", "0", "EOF"};
    ASSERT_EQ(CadLoadDxf(d, blockId, WriteTestFile("block.dxf", DxfText(lines)).c_str(), 0), 1);
    EXPECT_EQ(d.record().modelSpace.count, 0u);
    EXPECT_EQ(d.record().blocks[0].entities.count, 1u);
}

// ---- Writer ----

std::string SaveText(CadHandle d, const QString& name, CadProgressWindow window = 0) {
    const std::string path = (TestDir() + "/" + name).toStdString();
    // CadSaveDxf returns 1 even when it cannot create the file (see PathThatCannotBeCreated), so
    // an old file is removed first; otherwise its text could be taken for the new one.
    std::remove(path.c_str());
    EXPECT_EQ(CadSaveDxf(d, path.c_str(), window), 1);
    return ReadFileBytes(path).toStdString();
}

// Splits DXF text into (code, value) pairs.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) pairs.emplace_back(lines[i], lines[i + 1]);
    return pairs;
}

TEST(CadDxfWriter, EmptyDrawingIsTheBareStructure) {
    Drawing d;
    ProgressWindow progress;
    // The whole file is compared byte for byte: the four tables and the BLOCKS and ENTITIES
    // sections are written even when empty, and each line ends in CR LF.
    const std::string expected =
        "0\r\nSECTION\r\n2\r\nHEADER\r\n9\r\n$DWGCODEPAGE\r\n3\r\nANSI_936\r\n0\r\nENDSEC\r\n"
        "0\r\nSECTION\r\n2\r\nTABLES\r\n"
        "0\r\nTABLE\r\n2\r\nLTYPE\r\n0\r\nENDTAB\r\n"
        "0\r\nTABLE\r\n2\r\nLAYER\r\n0\r\nENDTAB\r\n"
        "0\r\nTABLE\r\n2\r\nSTYLE\r\n0\r\nENDTAB\r\n"
        "0\r\nTABLE\r\n2\r\nDIMSTYLE\r\n0\r\nENDTAB\r\n"
        "0\r\nENDSEC\r\n"
        "0\r\nSECTION\r\n2\r\nBLOCKS\r\n0\r\nENDSEC\r\n"
        "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nENDSEC\r\n"
        "0\r\nEOF\r\n";
    EXPECT_EQ(SaveText(d, "empty-out.dxf", progress.handle()), expected);
    EXPECT_EQ(progress.values, (std::vector<int>{0, 100}));
}

// The ENTITIES section of a saved drawing, as text.
std::string EntitiesText(CadHandle d) {
    const std::string all = SaveText(d, "entities-out.dxf");
    const std::string open = "2\r\nENTITIES\r\n";
    const size_t begin = all.find(open);
    // ENTITIES is the last section, so the last ENDSEC is its end; the first one would belong to
    // HEADER.
    const size_t end = all.rfind("0\r\nENDSEC\r\n");
    if (begin == std::string::npos || end == std::string::npos) return {};
    return all.substr(begin + open.size(), end - begin - open.size());
}

// Each case gets a fresh drawing, adds its entities and names the exact text expected between the
// ENTITIES heading and its ENDSEC, so group order and number format count too.
TEST(CadDxfWriter, WritesEntitiesWithTheirGroups) {
    struct Case {
        const char* name;
        // Adds the entities; the second argument is the id of layer 0, which only the Line case
        // uses.
        std::function<void(CadHandle, int32_t layerId)> add;
        std::string text;
    };
    const std::vector<Case> cases{
        {"Line",
         [](CadHandle d, int32_t layer) {
             CadEntityHeader h = MakeHeader(kCadLine);
             h.layerId = layer;
             CadLine line{1, 2, 0, 3.5, 4, 0};
             CadAddEntity(d, 0, &h, &line);
         },
         "0\r\nLINE\r\n8\r\n0\r\n10\r\n1.000000\r\n20\r\n2.000000\r\n11\r\n3.500000\r\n21\r\n"
         "4.000000\r\n"},
        {"ColourGroupOnlyForPaletteColours",
         [](CadHandle d, int32_t) {
             // 7 is a palette colour and gets group 62. 0 (by block) and 256 (by layer) get none,
             // so the file no longer tells them apart.
             for (int color : {7, 0, 256}) {
                 CadEntityHeader h = MakeHeader(kCadPoint, color);
                 CadPoint p{1, 1, 0};
                 CadAddEntity(d, 0, &h, &p);
             }
         },
         "0\r\nPOINT\r\n8\r\n0\r\n62\r\n7\r\n10\r\n1.000000\r\n20\r\n1.000000\r\n"
         "0\r\nPOINT\r\n8\r\n0\r\n10\r\n1.000000\r\n20\r\n1.000000\r\n"
         "0\r\nPOINT\r\n8\r\n0\r\n10\r\n1.000000\r\n20\r\n1.000000\r\n"},
        {"TextAlignment",
         [](CadHandle d, int32_t) {
             // Alignment 0 leaves out groups 72 and 73 and the second point, although x2 and y2
             // are set. 0x0104 splits into 72 = 4 and 73 = 1, the reverse of what the reader
             // packs.
             for (uint16_t alignment : {uint16_t(0), uint16_t(0x0104)}) {
                 CadEntityHeader h = MakeHeader(kCadText);
                 CadText t{};
                 t.x = 1;
                 t.y = 2;
                 t.x2 = 3;
                 t.y2 = 4;
                 t.height = 2.5;
                 t.alignment = alignment;
                 std::strcpy(t.text, "Hi");
                 CadAddEntity(d, 0, &h, &t);
             }
         },
         "0\r\nTEXT\r\n8\r\n0\r\n10\r\n1.000000\r\n20\r\n2.000000\r\n40\r\n2.500000\r\n"
         "50\r\n0.000000\r\n1\r\nHi\r\n"
         "0\r\nTEXT\r\n8\r\n0\r\n10\r\n1.000000\r\n20\r\n2.000000\r\n72\r\n4\r\n73\r\n1\r\n"
         "11\r\n3.000000\r\n21\r\n4.000000\r\n40\r\n2.500000\r\n50\r\n0.000000\r\n1\r\nHi\r\n"},
        {"Polyline",
         [](CadHandle d, int32_t) {
             // v ends with this lambda, but the drawing is saved later, so the case depends on the
             // drawing holding its own copy of the vertices. Only the first vertex has a bulge,
             // and only it gets a group 42.
             CadVertex v[3] = {{0, 0, 0, 0.5}, {1, 0, 0, 0}, {1, 1, 0, 0}};
             CadEntityHeader h = MakeHeader(kCadPolyline);
             CadPolyline p{v, 3, 1};
             CadAddEntity(d, 0, &h, &p);
         },
         "0\r\nPOLYLINE\r\n8\r\n0\r\n70\r\n1\r\n66\r\n 1\r\n10\r\n0.0\r\n20\r\n0.0\r\n"
         "0\r\nVERTEX\r\n8\r\n0\r\n10\r\n0.000000\r\n20\r\n0.000000\r\n42\r\n0.500000\r\n"
         "0\r\nVERTEX\r\n8\r\n0\r\n10\r\n1.000000\r\n20\r\n0.000000\r\n"
         "0\r\nVERTEX\r\n8\r\n0\r\n10\r\n1.000000\r\n20\r\n1.000000\r\n"
         "0\r\nSEQEND\r\n8\r\n0\r\n"},
        {"ArcAndSolid",
         [](CadHandle d, int32_t) {
             CadEntityHeader h = MakeHeader(kCadArc);
             h.thickness = 2;
             CadArc a{1, 2, 0, 3, 10, 20};
             CadAddEntity(d, 0, &h, &a);
             CadEntityHeader s = MakeHeader(kCadSolid);
             // All corners lie at z = 5, yet groups 30 to 33 are expected as 0: heights are not
             // written.
             CadSolid solid{{{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {1, 1, 5}}};
             CadAddEntity(d, 0, &s, &solid);
         },
         "0\r\nARC\r\n8\r\n0\r\n39\r\n2.000000\r\n10\r\n1.000000\r\n20\r\n2.000000\r\n"
         "40\r\n3.000000\r\n50\r\n10.000000\r\n51\r\n20.000000\r\n"
         "0\r\nSOLID\r\n8\r\n0\r\n10\r\n0.000000\r\n20\r\n0.000000\r\n30\r\n0\r\n"
         "11\r\n1.000000\r\n21\r\n0.000000\r\n31\r\n0\r\n12\r\n0.000000\r\n22\r\n1.000000\r\n"
         "32\r\n0\r\n13\r\n1.000000\r\n23\r\n1.000000\r\n33\r\n0\r\n"},
        {"KindsNotWritten",
         [](CadHandle d, int32_t) {
             // ELLIPSE and MTEXT have no output, and neither has an INSERT whose block cannot be
             // found, as it would have no name to write.
             CadEntityHeader h = MakeHeader(kCadEllipse);
             CadEllipse e{};
             CadAddEntity(d, 0, &h, &e);
             h.kind = kCadMText;
             CadText t{};
             CadAddEntity(d, 0, &h, &t);
             h.kind = kCadInsert;
             CadInsert i{};
             i.blockId = 4242;  // names no block
             CadAddEntity(d, 0, &h, &i);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d;
        // The order matters because each step needs the id from the one before: line type, then
        // layer, then entities.
        CadLineType lt = MakeLineType("Continuous");
        CadLayer layer = MakeLayer("0", CadAddTableEntry(d, kCadTableLineType, &lt));
        const int layerId = CadAddTableEntry(d, kCadTableLayer, &layer);
        c.add(d, layerId);
        EXPECT_EQ(EntitiesText(d), c.text);
    }
}

TEST(CadDxfWriter, ErasedEntitiesAreSkippedButCountForProgress) {
    Drawing d;
    for (int i = 0; i < 4; ++i) AddLine(d, i, 0, i, 1);
    CadEntityHeader h{};
    CadFindEntity(d, nullptr, &h, nullptr, kCadFindFirst);
    CadEraseEntity(d, nullptr, h.id);
    ProgressWindow progress;
    const std::string text = SaveText(d, "erased.dxf", progress.handle());
    size_t lines = 0;
    // The line breaks around the name make it match a whole line, so POLYLINE would not count.
    for (size_t p = text.find("\nLINE\r"); p != std::string::npos; p = text.find("\nLINE\r", p + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    // Four entities in steps of 25, the erased one included, then the closing 100.
    EXPECT_EQ(progress.values, (std::vector<int>{0, 25, 50, 75, 100, 100}));
}

TEST(CadDxfWriter, PathThatCannotBeCreated) {
    Drawing d;
    AddLine(d, 0, 0, 1, 1);
    ProgressWindow progress;
    const std::string path = (TestDir() + "/no-such-dir/out.dxf").toStdString();
    // A file that cannot be created does not change the result: it is 1, and the progress runs
    // through to 100. Null arguments give 0. A caller that must know whether the file exists has
    // to look for it, as the next line does.
    EXPECT_EQ(CadSaveDxf(d, path.c_str(), progress.handle()), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    EXPECT_EQ(progress.values, (std::vector<int>{0, 100, 100}));
    EXPECT_EQ(CadSaveDxf(d, nullptr, 0), 0);
    EXPECT_EQ(CadSaveDxf(nullptr, path.c_str(), 0), 0);
}

TEST(CadDxfWriter, DimensionIsWrittenAsItsParts) {
    Drawing d;
    CadTextStyle ts = MakeTextStyle("Standard");
    const int textStyleId = CadAddTableEntry(d, kCadTableTextStyle, &ts);
    CadEntityHeader h = MakeHeader(kCadDimension, 2);
    CadDimension dim{};
    // Fields not set here are zero: the first point is the origin and the dimension style id is 0.
    dim.x2 = 10;
    dim.xd = 5;
    dim.yd = 5;
    std::strcpy(dim.text, "10");
    CadAddEntity(d, 0, &h, &dim);
    EXPECT_EQ(EntitiesText(d), "") << "no dimension style, nothing written";

    CadDimStyle style{};
    std::strcpy(style.name, "Standard");
    std::strcpy(style.arrow1, "Oblique");
    std::strcpy(style.arrow2, "Oblique");
    style.arrowSize = 1;
    style.textHeight = 2;
    style.textPlacement = 1;
    style.dimLineColor = 3;
    style.extLineColor = 256;
    style.textColor = 5;
    style.textStyleId = textStyleId;
    CadAddTableEntry(d, kCadTableDimStyle, &style);
    // The dimension's style id names none: the first style is taken.
    const std::string text = EntitiesText(d);
    // Group 0 values are the entity names in file order: two points, the dimension line, the text,
    // two oblique ticks and two extension lines, the same order the geometry tests expect.
    std::vector<std::string> names;
    for (const auto& pair : Pairs(text))
        if (pair.first == "0") names.push_back(pair.second);
    EXPECT_EQ(names, (std::vector<std::string>{"POINT", "POINT", "LINE", "TEXT", "LINE", "LINE",
                                               "LINE", "LINE"}));
    EXPECT_NE(text.find("62\r\n2\r\n10\r\n0.000000"), std::string::npos) << "entity colour";
    EXPECT_NE(text.find("0\r\nTEXT\r\n8\r\n0\r\n62\r\n5\r\n7\r\nStandard\r\n"), std::string::npos);
}

// Round trips through our own writer and reader keep the fields that the
// writer writes (z values are not written).
TEST(CadDxfRoundTrip, KeepsTheFieldsOfEveryWrittenKind) {
    // Table entries come first because layers, blocks and entities store their ids. The values
    // have at most six decimals, so writing loses nothing and the checks can use exact equality.
    Drawing d;
    CadLineType cont = MakeLineType("Continuous");
    const int contId = CadAddTableEntry(d, kCadTableLineType, &cont);
    CadLineType dashed = MakeLineType("DASHED");
    std::strcpy(dashed.description, "__ __");
    dashed.elementCount = 2;
    dashed.patternLength = 0.75;
    dashed.dashLengths[0] = 0.5;
    dashed.dashLengths[1] = -0.25;
    dashed.flags = 0;
    const int dashedId = CadAddTableEntry(d, kCadTableLineType, &dashed);
    CadLayer zero = MakeLayer("0", contId, 7);
    const int zeroId = CadAddTableEntry(d, kCadTableLayer, &zero);
    CadLayer walls = MakeLayer("Walls", dashedId, 3);
    const int wallsId = CadAddTableEntry(d, kCadTableLayer, &walls);
    CadTextStyle style = MakeTextStyle("Mono");
    std::strcpy(style.fontFile, "mono.shx");
    style.height = 1.5;
    style.widthFactor = 0.8;
    style.obliqueAngle = 15;
    style.lastHeight = 2.5;
    style.flags = 4;
    style.generationFlags = 2;
    const int styleId = CadAddTableEntry(d, kCadTableTextStyle, &style);
    CadBlock block = MakeBlock("BOLT");
    block.baseX = 12.5;
    block.baseY = 3.25;
    block.layerId = wallsId;
    const int blockId = CadAddBlock(d, &block);
    AddLine(d, -1, -2, 3, 4, blockId, 5);

    // A layer of 0 stands for the layer named 0, whose real id is zeroId. ASSERT_GT leaves only
    // the lambda, not the test; a missing entity then shows in the size check after loading.
    auto add = [&](uint16_t kind, const void* data, int color = 256, int32_t layer = 0,
                   int32_t lineType = 0, double thickness = 0) {
        CadEntityHeader h = MakeHeader(kind, color);
        h.layerId = layer ? layer : zeroId;
        h.lineTypeId = lineType;
        h.thickness = thickness;
        ASSERT_GT(CadAddEntity(d, 0, &h, data), 0);
    };
    CadLine line{1.25, -2.5, 0, 1e6, 0.000001, 0};
    add(kCadLine, &line, 1, wallsId, dashedId);
    CadPoint point{7, 8, 0};
    add(kCadPoint, &point, 255, 0, 0, 1.5);
    CadCircle circle{5, 6, 0, 7.5};
    add(kCadCircle, &circle, 0);
    // The arc passes through angle 0; start and end must come back as they are, neither swapped
    // nor moved to 370.
    CadArc arc{1, 2, 0, 3, 350, 10};
    add(kCadArc, &arc, 2, 0, 0, 4);
    CadText text{};
    text.x = 1;
    text.y = 2;
    text.height = 2.5;
    text.rotation = 15;
    text.widthFactor = 0.75;
    // Both halves are nonzero and differ, 72 = 1 and 73 = 2, so swapped groups would show.
    text.alignment = 0x0201;
    text.x2 = 3;
    text.y2 = 4;
    text.styleId = styleId;
    // The percent signs must pass through untouched; used as a printf format, %%c would shrink to
    // %c.
    std::strcpy(text.text, "Ab %%c 1");
    add(kCadText, &text);
    CadSolid solid{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}};
    add(kCadSolid, &solid, 4);
    CadInsert insert{1, 2, 0, 2, 3, 1, 45, blockId};
    add(kCadInsert, &insert);

    const std::string path = (TestDir() + "/roundtrip.dxf").toStdString();
    ASSERT_EQ(CadSaveDxf(d, path.c_str(), 0), 1);
    Drawing back;
    ASSERT_EQ(CadLoadDxf(back, 0, path.c_str(), 0), 1);

    const CadDrawing& r = back.record();
    ASSERT_EQ(r.lineTypeCount, 2u);
    EXPECT_STREQ(r.lineTypes[1].name, "DASHED");
    EXPECT_STREQ(r.lineTypes[1].description, "__ __");
    EXPECT_EQ(r.lineTypes[1].elementCount, 2);
    EXPECT_EQ(r.lineTypes[1].patternLength, 0.75);
    EXPECT_EQ(r.lineTypes[1].dashLengths[1], -0.25);
    ASSERT_EQ(r.layerCount, 2u);
    EXPECT_STREQ(r.layers[1].name, "Walls");
    EXPECT_EQ(r.layers[1].color, 3);
    // Ids are compared within the loaded drawing, as its ids need not equal those of d.
    EXPECT_EQ(r.layers[1].lineTypeId, r.lineTypes[1].id);
    ASSERT_EQ(r.textStyleCount, 1u);
    const CadTextStyle& s = r.textStyles[0];
    EXPECT_STREQ(s.fontFile, "mono.shx");
    EXPECT_EQ(s.flags, 4);
    EXPECT_EQ(s.generationFlags, 2);
    EXPECT_EQ(s.height, 1.5);
    // 0.8 has no exact binary form, but the text 0.800000 converts to the same nearest double as
    // the literal.
    EXPECT_EQ(s.widthFactor, 0.8);
    EXPECT_EQ(s.obliqueAngle, 15);
    EXPECT_EQ(s.lastHeight, 2.5);
    ASSERT_EQ(r.blockCount, 1u);
    EXPECT_STREQ(r.blocks[0].name, "BOLT");
    EXPECT_EQ(r.blocks[0].baseX, 12.5);
    EXPECT_EQ(r.blocks[0].baseY, 3.25);
    EXPECT_EQ(r.blocks[0].layerId, r.layers[1].id);
    const auto boltLines = Entities(back, "BOLT");
    ASSERT_EQ(boltLines.size(), 1u);
    EXPECT_EQ(boltLines[0].header.color, 5);
    EXPECT_EQ(boltLines[0].data.line.x1, -1);

    const auto all = Entities(back);
    ASSERT_EQ(all.size(), 7u);
    const Entity& l = all[0];
    EXPECT_EQ(l.header.kind, kCadLine);
    EXPECT_EQ(l.header.color, 1);
    EXPECT_EQ(l.header.layerId, r.layers[1].id);
    EXPECT_EQ(l.header.lineTypeId, r.lineTypes[1].id);
    EXPECT_EQ(l.data.line.x1, 1.25);
    EXPECT_EQ(l.data.line.y1, -2.5);
    EXPECT_EQ(l.data.line.x2, 1e6);
    EXPECT_EQ(l.data.line.y2, 0.000001);
    EXPECT_EQ(all[1].header.color, 255);
    EXPECT_EQ(all[1].header.thickness, 1.5);
    EXPECT_EQ(all[1].data.point.x, 7);
    EXPECT_EQ(all[1].data.point.y, 8);
    EXPECT_EQ(all[1].header.layerId, r.layers[0].id);
    EXPECT_EQ(all[1].header.lineTypeId, 0);
    EXPECT_EQ(all[2].header.color, 256) << "by block is written as no colour";
    EXPECT_EQ(all[2].data.circle.cx, 5);
    EXPECT_EQ(all[2].data.circle.radius, 7.5);
    const CadArc& a = all[3].data.arc;
    EXPECT_EQ(all[3].header.thickness, 4);
    EXPECT_EQ(a.cx, 1);
    EXPECT_EQ(a.radius, 3);
    EXPECT_EQ(a.startAngle, 350);
    EXPECT_EQ(a.endAngle, 10);
    const CadText& t = all[4].data.text;
    EXPECT_EQ(t.x, 1);
    EXPECT_EQ(t.y, 2);
    EXPECT_EQ(t.height, 2.5);
    EXPECT_EQ(t.rotation, 15);
    EXPECT_EQ(t.widthFactor, 0.75);
    EXPECT_EQ(t.alignment, 0x0201);
    EXPECT_EQ(t.x2, 3);
    EXPECT_EQ(t.y2, 4);
    EXPECT_EQ(t.styleId, r.textStyles[0].id);
    EXPECT_STREQ(t.text, "Ab %%c 1");
    // Corners are checked by index because the corner order of a SOLID decides its outline.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all[5].data.solid.corners[i].x, solid.corners[i].x);
        EXPECT_EQ(all[5].data.solid.corners[i].y, solid.corners[i].y);
    }
    EXPECT_EQ(all[5].header.color, 4);
    const CadInsert& ins = all[6].data.insert;
    EXPECT_EQ(ins.blockId, r.blocks[0].id);
    EXPECT_EQ(ins.x, 1);
    EXPECT_EQ(ins.y, 2);
    EXPECT_EQ(ins.xScale, 2);
    EXPECT_EQ(ins.yScale, 3);
    EXPECT_EQ(ins.rotation, 45);
}

// Qt programs run with the user's locale; a comma locale must change neither
// the file nor its reading.
TEST(CadDxfRoundTrip, IndependentOfTheNumericLocale) {
    const QString localeDir = TestDir() + "/locale";
    QDir().mkpath(localeDir);
    QProcess localedef;
    // The test compiles its own German locale, so it does not depend on which locales the system
    // has installed.
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", localeDir + "/de_DE.UTF-8"});
    ASSERT_TRUE(localedef.waitForFinished(60000));
    // LOCPATH must be set before setlocale, which looks there for the compiled locale.
    qputenv("LOCPATH", localeDir.toUtf8());
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    // Proves that the comma is in force; without it the rest would pass without testing anything.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");

    Drawing d;
    AddLine(d, 1.5, -2.25, 3, 4);
    // Writing and reading both happen under the German locale. A conversion bound to the locale
    // would write 1,500000 and read 1.5 as 1, stopping at the point.
    const std::string text = EntitiesText(d);
    Drawing back;
    QStringList lines{"0", "SECTION", "2", "ENTITIES", "0", "CIRCLE", "10", "1.5", "20", "2.75",
                      "40", "0.125", "0", "ENDSEC", "0", "EOF"};
    const int loaded = LoadBytes(back, "locale.dxf", DxfText(lines));
    // Reset before the checks, because a failing ASSERT leaves the test at once and later tests
    // would run with the comma locale.
    std::setlocale(LC_ALL, "C");
    qunsetenv("LOCPATH");

    EXPECT_NE(text.find("10\r\n1.500000\r\n20\r\n-2.250000\r\n"), std::string::npos) << text;
    ASSERT_EQ(loaded, 1);
    const auto all = Entities(back);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].data.circle.cx, 1.5);
    EXPECT_EQ(all[0].data.circle.radius, 0.125);
}

}  // namespace
