// The 178 figures the build generates: each DXF file in "SEG" beside the
// program is read by the CAD engine and by ezdxf with the same entities,
// holds its colour-1 frame, and reads back unchanged after a save; each
// preview is a drawn 24 x 24 picture at its resource path.

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "app/cad/CadDxfReader.h"
#include "app/cad/CadDxfWriter.h"
#include "app/cad/CadView.h"
#include "app/whiteboard/SegCatalogue.h"
#include "app/whiteboard/WhiteboardResources.h"
#include "tests/cad/CadTestUtil.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace wbtest;

namespace {

// One catalogue entry with its paths worked out: the DXF file on disk and the preview in the
// resources.
struct Figure {
    int id;
    QString dxf;
    QString image;
};

// Lists the figures of every group in catalogue order. Numbers within a group start at 1, so the
// id is firstId + n - 1 and figure 1 gets firstId itself.
std::vector<Figure> Figures() {
    std::vector<Figure> all;
    const QString seg = QCoreApplication::applicationDirPath() + QStringLiteral("/SEG/");
    for (int g = 0; g < SegGroupCount(); ++g) {
        const SegGroup& group = SegGroups()[g];
        for (int n = 1; n <= group.count; ++n)
            all.push_back({group.firstId + n - 1, seg + SegDxfRelativePath(group, n), SegImageResourcePath(group, n)});
    }
    return all;
}

// The CAD functions take narrow C strings, so the path is converted to the encoding Qt uses for
// file names.
std::string Path(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Kinds by the names ezdxf gives them; our polylines are written as POLYLINE.
std::map<std::string, int> DxfKinds(const CadEntityStore& store) {
    std::map<std::string, int> out;
    // Counts are added, not assigned, so two kinds that share a name would be summed instead of
    // one hiding the other.
    for (const auto& [kind, n] : KindCounts(store))
        out[kind == kCadPolyline ? "POLYLINE" : DxfKindName(kind)] += n;
    return out;
}

// Turns an entity into text, so that two drawings can be compared and a mismatch can be read in
// the test output. Numbers carry 9 significant digits; smaller differences do not show.
std::string Describe(const CadDrawing& d, const CadEntityHeader& h, const CadEntityData& e) {
    std::ostringstream out;
    out.precision(9);
    // The layer goes in by name, so the comparison does not depend on the ids two loads hand out.
    // A dash marks an id with no layer.
    const CadLayer* layer = CadLayerById(d, h.layerId);
    out << h.kind << " colour " << h.color << " layer " << (layer ? layer->name : "-") << " type '"
        << h.lineTypeName << "':";
    switch (h.kind) {
    case kCadLine: out << e.line.x1 << ',' << e.line.y1 << ' ' << e.line.x2 << ',' << e.line.y2; break;
    case kCadCircle: out << e.circle.cx << ',' << e.circle.cy << ' ' << e.circle.radius; break;
    case kCadArc:
        out << e.arc.cx << ',' << e.arc.cy << ' ' << e.arc.radius << ' ' << e.arc.startAngle << ' ' << e.arc.endAngle;
        break;
    case kCadPolyline:
        out << " flags " << e.polyline.flags;
        for (uint32_t i = 0; i < e.polyline.vertexCount; ++i)
            out << ' ' << e.polyline.vertices[i].x << ',' << e.polyline.vertices[i].y << '/'
                << e.polyline.vertices[i].bulge;
        break;
    // An unexpected kind still gives a line of text, but without its coordinates, so a change in
    // those would go unnoticed.
    default: out << " (kind not expected in a figure)"; break;
    }
    return out.str();
}

std::vector<std::string> DescribeAll(const CadDrawing& d) {
    std::vector<std::string> all;
    CadEntityHeader h;
    CadEntityData e;
    // Each header tells where its record ends, which is where the next one starts; the walk stops
    // when no record can be read. An entity is described before the next read fills the same
    // variables again.
    for (uint32_t offset = 0; CadReadStoreRecord(d.modelSpace, offset, &h, &e); offset = h.endOffset)
        all.push_back(Describe(d, h, e));
    return all;
}

class FigureFilesTest : public WhiteboardTest {};

TEST_F(FigureFilesTest, EveryFigureIsReadAlikeByTheEngineAndByEzdxfInsideItsFrame) {
    const std::vector<Figure> figures = Figures();
    ASSERT_EQ(figures.size(), size_t(kSegFigureCount));
    QStringList paths;
    // Keyed by the same path text that is written to the list file, because the script's results
    // are looked up by that key.
    std::map<std::string, std::map<std::string, int>> ours;
    for (const Figure& f : figures) {
        SCOPED_TRACE(f.dxf.toStdString());
        Drawing d;
        ASSERT_EQ(CadLoadDxf(d, 0, Path(f.dxf).c_str(), 0), 1);
        int frameLines = 0, visible = 0;
        CadEntityHeader h;
        CadEntityData e;
        for (uint32_t offset = 0; CadReadStoreRecord(d.record().modelSpace, offset, &h, &e); offset = h.endOffset) {
            // A colour-1 entity that is not a line falls through to the second test and is counted
            // in neither number, and colour 2 does not count as visible either. A figure made only
            // of those two colours therefore fails.
            if (h.kind == kCadLine && h.color == 1) ++frameLines;
            else if (h.color != 1 && h.color != 2) ++visible;
        }
        EXPECT_EQ(frameLines, 4);
        EXPECT_GT(visible, 0);
        CadExtents extents{};
        CadGetExtents(d, &extents);
        // The extents must be exactly 0 to 100 both ways, so nothing in a figure may reach outside
        // that square.
        EXPECT_EQ(extents.left, 0);
        EXPECT_EQ(extents.bottom, 0);
        EXPECT_EQ(extents.right, 100);
        EXPECT_EQ(extents.top, 100);
        paths << f.dxf;
        ours[f.dxf.toStdString()] = DxfKinds(d.record().modelSpace);
    }

    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("files.txt"));
    const QString out = dir.filePath(QStringLiteral("counts.json"));
    QFile listFile(list);
    ASSERT_TRUE(listFile.open(QIODevice::WriteOnly));
    listFile.write(paths.join(QLatin1Char('\n')).toUtf8());
    // Closing writes out the buffered text before the other process opens the file.
    listFile.close();
    QProcess python;
    // The script's error output goes straight to the test's own, so a failure in Python can be
    // read there.
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {qEnvironmentVariable("LUMORA_SOURCE_DIR") + QStringLiteral("/tests/cad/ezdxf_counts.py"), list, out});
    // All figures are read in a single run, so the limit is four minutes instead of Qt's default
    // of 30 seconds.
    ASSERT_TRUE(python.waitForFinished(240000));
    ASSERT_EQ(python.exitCode(), 0);
    QFile json(out);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject all = QJsonDocument::fromJson(json.readAll()).object();
    // Checked before the loop, because a result with too few figures would otherwise pass with
    // fewer comparisons.
    ASSERT_EQ(all.size(), kSegFigureCount);
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(o[QStringLiteral("ok")].toBool()) << o[QStringLiteral("error")].toString().toStdString();
        // A file that ezdxf could read only after repairing it counts as a failure, even if its
        // entities match.
        EXPECT_FALSE(o[QStringLiteral("recovered")].toBool());
        std::map<std::string, int> theirs;
        const QJsonObject entities = o[QStringLiteral("entities")].toObject();
        for (auto e = entities.begin(); e != entities.end(); ++e) theirs[e.key().toStdString()] = e.value().toInt();
        // A path that is not in the map gives an empty set of counts, so a mismatch in the keys
        // shows up as a failed comparison.
        EXPECT_EQ(theirs, ours[it.key().toStdString()]);
    }
}

// Load, save and load again, then compare the two loads. This shows that the writer loses nothing
// the reader had understood; the first test covers whether the reader is right.
TEST_F(FigureFilesTest, ASavedFigureReadsBackEntityByEntity) {
    QTemporaryDir dir;
    int polylines = 0;
    for (const Figure& f : Figures()) {
        SCOPED_TRACE(f.dxf.toStdString());
        Drawing first;
        ASSERT_EQ(CadLoadDxf(first, 0, Path(f.dxf).c_str(), 0), 1);
        const std::string copy = Path(dir.filePath(QStringLiteral("%1.dxf").arg(f.id)));
        ASSERT_EQ(CadSaveDxf(first, copy.c_str(), 0), 1);
        Drawing second;
        ASSERT_EQ(CadLoadDxf(second, 0, copy.c_str(), 0), 1);
        const auto before = DescribeAll(first.record());
        // The lists are compared in order, so entities that come back rearranged fail as well.
        EXPECT_EQ(DescribeAll(second.record()), before);
        // Describe puts the kind number first, and rfind with position 0 matches only at the
        // start, so a 19 among the coordinates is not counted. The space keeps out longer numbers
        // that begin with 19.
        for (const std::string& e : before) polylines += e.rfind("19 ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(second.record().layerCount, first.record().layerCount);
        EXPECT_EQ(second.record().lineTypeCount, first.record().lineTypeCount);
    }
    EXPECT_GT(polylines, 100) << "the figures are mostly polylines, which must survive";
}

TEST_F(FigureFilesTest, EveryPreviewIsADrawn24By24Picture) {
    // The previews are loaded from resource paths, so the resources are set up before the first
    // image is opened.
    InitWhiteboardResources();
    for (const Figure& f : Figures()) {
        const QImage image(f.image);
        ASSERT_FALSE(image.isNull()) << f.image.toStdString();
        EXPECT_EQ(image.size(), QSize(24, 24)) << f.image.toStdString();
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        // At least 8 pixels that are more than half opaque rule out a blank picture. Fewer than 24
        // * 24 * 3 / 4 = 432 of the 576 rule out a filled square.
        EXPECT_GE(drawn, 8) << f.image.toStdString();
        EXPECT_LT(drawn, 24 * 24 * 3 / 4) << f.image.toStdString();
    }
}

// GBK text in a saved drawing reads back in another reader through the code
// page the header names; polylines keep their bulges.
TEST_F(FigureFilesTest, SavedHeaderNamesTheCodePageAndPolylinesKeepBulges) {
    QTemporaryDir dir;
    Drawing d;
    // The tables are filled in order of use: the layer needs the index of the line type, and both
    // entities need the id of the layer.
    CadLineType continuous = MakeLineType("CONTINUOUS");
    const int lineType = CadAddTableEntry(d, kCadTableLineType, &continuous);
    CadLayer layer = MakeLayer("0", lineType);
    CadAddTableEntry(d, kCadTableLayer, &layer);
    CadEntityHeader th = MakeHeader(kCadText);
    th.layerId = d.record().layers[0].id;
    CadText text{};
    text.height = 2.5;
    // The text is stored as GBK bytes, two for each character, not as UTF-8.
    std::strcpy(text.text, "\xC7\xF2\xCC\xE5");  // 球体
    CadAddEntity(d, 0, &th, &text);
    CadEntityHeader ph = MakeHeader(kCadPolyline);
    ph.layerId = th.layerId;
    // The last number of each vertex is its bulge. The values 0.5, -1 and 0 cover both signs and a
    // straight segment.
    CadVertex v[3] = {{0, 0, 0, 0.5}, {4, 0, 0, -1}, {4, 4, 0, 0}};
    CadPolyline p{v, 3, 1};
    CadAddEntity(d, 0, &ph, &p);
    const std::string path = Path(dir.filePath(QStringLiteral("gbk.dxf")));
    ASSERT_EQ(CadSaveDxf(d, path.c_str(), 0), 1);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are compared from the very start of the file, so the header has to come first and
    // lines must end in CR LF. ANSI_936 is the name for the GBK code page.
    EXPECT_TRUE(file.readAll().startsWith("0\r\nSECTION\r\n2\r\nHEADER\r\n9\r\n$DWGCODEPAGE\r\n3\r\nANSI_936\r\n0\r\nENDSEC\r\n"));

    Drawing back;
    ASSERT_EQ(CadLoadDxf(back, 0, path.c_str(), 0), 1);
    // Only the last entity, the polyline, is compared here; the text is checked through ezdxf
    // below.
    EXPECT_EQ(DescribeAll(back.record()).back(), DescribeAll(d.record()).back());

    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, ezdxf\n"
                                 "doc = ezdxf.readfile(sys.argv[1])\n"
                                 "for e in doc.modelspace():\n"
                                 "    if e.dxftype() == 'TEXT': sys.stdout.buffer.write(e.dxf.text.encode('utf-8') + b'\\n')\n"
                                 "    if e.dxftype() == 'POLYLINE': print(' '.join('%g' % v.dxf.bulge for v in e.vertices))\n"),
                  QString::fromStdString(path)});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0);
    // The text was added first, so it is printed first. It matches only if ezdxf decoded the bytes
    // by the code page in the header, and %g prints the bulges as 0.5 -1 0.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()), QString::fromUtf8("球体\n0.5 -1 0\n"));
}

}  // namespace
