// Our reader against ezdxf on the DXF files of Debian's librecad-data, and
// our writer's files read back by ezdxf and by libdxflib.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include "app/cad/CadDimension.h"
#include "app/cad/CadDxfReader.h"
#include "app/cad/CadDxfWriter.h"
#include "app/cad/CadModel.h"
#include "tests/cad/CadTestUtil.h"

namespace {

using KindMap = std::map<std::string, int>;

// One file's entry in the counting script's JSON. The counts are compared only when ok is true,
// and error is printed when one of our own files cannot be read. entities is keyed by DXF type
// name, blocks by block name and then type name.
struct FileCounts {
    bool ok = false;
    bool recovered = false;
    std::string error;
    KindMap entities;
    std::map<std::string, KindMap> blocks;
};

const char kLibrecadDir[] = "/usr/share/librecad";

// DXF types the model holds, by their DXF names.
const std::vector<std::string> kModelTypes{"LINE",  "POINT",  "CIRCLE", "ELLIPSE", "TEXT",
                                           "ARC",   "SOLID",  "INSERT", "LWPOLYLINE",
                                           "DIMENSION", "HATCH", "SPLINE", "MTEXT"};
// DXF types our writer writes.
const std::vector<std::string> kWrittenTypes{"LINE", "POINT", "CIRCLE", "ARC",
                                             "TEXT", "SOLID", "INSERT", "POLYLINE"};

// Folds case first, so "*Model_Space" and "*MODEL_SPACE" both match. The whole name must match:
// "*Paper_Space0" is not a layout block here and is compared like an ordinary one.
bool IsLayoutBlock(const std::string& name) {
    const QString n = QString::fromStdString(name).toLower();
    return n == "*model_space" || n == "*paper_space" || n == "$model_space" ||
           n == "$paper_space";
}

// Adds instead of assigning, so kinds that share a DXF name end up in one total.
KindMap KindNames(const CadEntityStore& store) {
    KindMap out;
    for (const auto& [kind, n] : KindCounts(store)) out[DxfKindName(kind)] += n;
    return out;
}

// A type that is absent counts as 0, so a type missing on both sides compares equal and a type
// missing on one side shows up as a difference.
int Get(const KindMap& m, const std::string& k) {
    const auto it = m.find(k);
    return it == m.end() ? 0 : it->second;
}

// A value that is not a number becomes 0, because that is the default of toInt().
KindMap FromJson(const QJsonObject& o) {
    KindMap out;
    for (auto it = o.begin(); it != o.end(); ++it) out[it.key().toStdString()] = it.value().toInt();
    return out;
}

// Runs the ezdxf counting script over the files.
std::map<std::string, FileCounts> EzdxfCounts(const QStringList& files, const QString& tag) {
    // The tag keeps the list and result files of the two runs, "librecad" and "written", apart in
    // the same directory.
    const QString list = TestDir() + "/" + tag + "-files.txt";
    const QString out = TestDir() + "/" + tag + "-counts.json";
    QFile listFile(list);
    EXPECT_TRUE(listFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The paths go through a file, one per line, because there are over a thousand of them, too
    // many to pass comfortably as arguments.
    listFile.write(files.join('\n').toUtf8());
    listFile.close();
    // LUMORA_SOURCE_DIR must be set in the environment. When it is unset the path starts at
    // "/tests" and python exits with an error, which the exit code check reports.
    const QString script = qEnvironmentVariable("LUMORA_SOURCE_DIR") + "/tests/cad/ezdxf_counts.py";
    QProcess python;
    // Sends the script's error output straight to the test's own, so a Python traceback is visible
    // in the log.
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start("/usr/bin/python3", {script, list, out});
    // One run handles the whole list, hence the limit of 300000 ms, five minutes. The checks in
    // this function are EXPECTs because ASSERT needs a function that returns void.
    EXPECT_TRUE(python.waitForFinished(300000));
    EXPECT_EQ(python.exitCode(), 0);

    QFile json(out);
    EXPECT_TRUE(json.open(QIODevice::ReadOnly));
    // Unparsable output gives an empty object and so an empty result; the caller then fails on its
    // size check or on at().
    const QJsonObject all = QJsonDocument::fromJson(json.readAll()).object();
    std::map<std::string, FileCounts> result;
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        FileCounts c;
        c.ok = o["ok"].toBool();
        c.recovered = o["recovered"].toBool();
        c.error = o["error"].toString().toStdString();
        c.entities = FromJson(o["entities"].toObject());
        const QJsonObject blocks = o["blocks"].toObject();
        for (auto b = blocks.begin(); b != blocks.end(); ++b)
            c.blocks[b.key().toStdString()] = FromJson(b.value().toObject());
        // The key is the path exactly as it was written to the list, which is what the callers
        // look up.
        result[it.key().toStdString()] = c;
    }
    return result;
}

QStringList LibrecadFiles() {
    QStringList files;
    QDirIterator it(kLibrecadDir, {"*.dxf", "*.DXF"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    // Directory order is not defined. Sorting makes the index i, and with it the name of each
    // written file, the same from run to run.
    files.sort();
    return files;
}

// What our writer writes for a store: one entity per written record, the
// parts of each DIMENSION, POLYLINE for the model's polylines.
KindMap WrittenKinds(const CadDrawing& d, const CadEntityStore& store) {
    KindMap out;
    CadEntityHeader h;
    CadEntityData data;
    // Records differ in length, so the walk goes by offset: each header gives the end of its
    // record, which is the start of the next. The continue below still runs this step.
    for (uint32_t offset = 0; CadReadStoreRecord(store, offset, &h, &data); offset = h.endOffset) {
        if (h.erased) continue;
        switch (h.kind) {
        case kCadPolyline: ++out["POLYLINE"]; break;
        case kCadInsert:
            // An insert whose block id is not in the drawing is expected to leave nothing in the
            // file.
            if (CadBlockById(d, data.insert.blockId)) ++out["INSERT"];
            break;
        case kCadDimension: {
            // The style is looked up by id, then the first style of the drawing stands in, and
            // without any style the dimension adds nothing.
            const CadDimStyle* style = CadDimStyleById(d, data.dimension.dimStyleId);
            if (!style && d.dimStyleCount) style = &d.dimStyles[0];
            if (!style) break;
            for (const CadDimPart& p :
                 CadBuildDimensionParts(data.dimension, CadDimGeometryFromStyle(*style), h.color))
                ++out[DxfKindName(p.kind)];
            break;
        }
        // These kinds add nothing to the expected counts, and kWrittenTypes does not list them
        // either.
        case kCadEllipse:
        case kCadHatch:
        case kCadSpline:
        case kCadMText:
            break;
        default: ++out[DxfKindName(h.kind)]; break;
        }
    }
    return out;
}

// The expected counts of one written file. They are kept because the Drawing lives for one loop
// turn only, while the files are read back together afterwards.
struct Written {
    std::string path;
    KindMap entities;
    std::map<std::string, KindMap> blocks;
};

// libdxflib's view of a file: entities outside and inside each block.
class DxflibCounter : public DL_CreationAdapter {
public:
    KindMap entities;
    std::map<std::string, KindMap> blocks;

    // Only the name is noted here. The entry in blocks appears with the first counted entity, so
    // an empty block has none.
    void addBlock(const DL_BlockData& data) override { m_block = data.name; m_inBlock = true; }
    void endBlock() override { m_inBlock = false; }
    void addLine(const DL_LineData&) override { count("LINE"); }
    void addPoint(const DL_PointData&) override { count("POINT"); }
    void addCircle(const DL_CircleData&) override { count("CIRCLE"); }
    void addArc(const DL_ArcData&) override { count("ARC"); }
    void addText(const DL_TextData&) override { count("TEXT"); }
    void addSolid(const DL_SolidData&) override { count("SOLID"); }
    void addInsert(const DL_InsertData&) override { count("INSERT"); }
    // Called once per polyline. Its vertices arrive through a separate callback that the adapter
    // leaves empty, so they are not counted.
    void addPolyline(const DL_PolylineData&) override { count("POLYLINE"); }

private:
    void count(const char* kind) {
        if (m_inBlock) ++blocks[m_block][kind];
        else ++entities[kind];
    }
    std::string m_block;
    bool m_inBlock = false;
};

// Works in two passes. The first loads each installed file, compares its counts with ezdxf's and
// saves it again with the counts expected of our writer; the second has ezdxf and libdxflib read
// the saved files and compares both with those counts. ezdxf runs once per pass over the whole
// list.
TEST(CadInterop, LibrecadFilesMatchEzdxfAndOurFilesReadBack) {
    const QStringList files = LibrecadFiles();
    ASSERT_GT(files.size(), 1000) << "librecad-data is not installed";
    const auto ez = EzdxfCounts(files, "librecad");
    // Catches files the script left out before the at() lookups below would throw.
    ASSERT_EQ(ez.size(), size_t(files.size()));

    const QString outDir = TestDir() + "/written";
    // Clears the files of an earlier run, so that nothing stale can be read back.
    QDir(outDir).removeRecursively();
    QDir().mkpath(outDir);

    int compared = 0, matched = 0, recovered = 0, unreadableByEzdxf = 0;
    std::vector<Written> written;
    for (int i = 0; i < files.size(); ++i) {
        const std::string path = files[i].toStdString();
        SCOPED_TRACE(path);
        Drawing d;
        ASSERT_EQ(CadLoadDxf(d, 0, path.c_str(), 0), 1);
        const CadDrawing& r = d.record();

        const FileCounts& e = ez.at(path);
        if (e.ok) {
            ++compared;
            recovered += e.recovered;
            // The EXPECTs report each difference, while same gathers them into one verdict per
            // file for the printed summary.
            bool same = true;
            const KindMap ours = KindNames(r.modelSpace);
            for (const std::string& type : kModelTypes) {
                EXPECT_EQ(Get(ours, type), Get(e.entities, type)) << type;
                same = same && Get(ours, type) == Get(e.entities, type);
            }
            std::map<std::string, KindMap> ourBlocks;
            for (uint32_t b = 0; b < r.blockCount; ++b)
                if (!IsLayoutBlock(r.blocks[b].name))
                    ourBlocks[r.blocks[b].name] = KindNames(r.blocks[b].entities);
            // The loop below walks ezdxf's blocks only; comparing the sizes is what reveals a
            // block that only our reader has.
            EXPECT_EQ(ourBlocks.size(), e.blocks.size());
            same = same && ourBlocks.size() == e.blocks.size();
            for (const auto& [name, kinds] : e.blocks) {
                const auto it = ourBlocks.find(name);
                ASSERT_NE(it, ourBlocks.end()) << "block " << name;
                for (const std::string& type : kModelTypes) {
                    EXPECT_EQ(Get(it->second, type), Get(kinds, type)) << name << " " << type;
                    same = same && Get(it->second, type) == Get(kinds, type);
                }
            }
            matched += same;
        } else {
            ++unreadableByEzdxf;
        }

        Written w;
        // Named by index because files in different directories can share a base name.
        w.path = (outDir + QString("/%1.dxf").arg(i)).toStdString();
        ASSERT_EQ(CadSaveDxf(d, w.path.c_str(), 0), 1);
        w.entities = WrittenKinds(r, r.modelSpace);
        // Layout blocks are recorded too; the ezdxf comparison skips them, the libdxflib one does
        // not.
        for (uint32_t b = 0; b < r.blockCount; ++b)
            w.blocks[r.blocks[b].name] = WrittenKinds(r, r.blocks[b].entities);
        written.push_back(std::move(w));
    }
    std::printf("[librecad] %d files loaded, %d compared with ezdxf (%d of them read by its "
                "recover mode), %d matched, %d not readable by ezdxf\n",
                int(files.size()), compared, recovered, matched, unreadableByEzdxf);
    EXPECT_EQ(matched, compared);
    EXPECT_EQ(unreadableByEzdxf, 0);

    // Our files as ezdxf and libdxflib read them.
    QStringList writtenFiles;
    for (const Written& w : written) writtenFiles << QString::fromStdString(w.path);
    const auto back = EzdxfCounts(writtenFiles, "written");
    int ezMatched = 0, dxflibMatched = 0;
    for (const Written& w : written) {
        SCOPED_TRACE(w.path);
        const FileCounts& e = back.at(w.path);
        ASSERT_TRUE(e.ok) << e.error;
        // Files from others may need ezdxf's recover mode, but ours must load without it.
        EXPECT_FALSE(e.recovered);
        bool same = true;
        for (const std::string& type : kWrittenTypes) {
            EXPECT_EQ(Get(e.entities, type), Get(w.entities, type)) << type;
            same = same && Get(e.entities, type) == Get(w.entities, type);
        }
        for (const auto& [name, kinds] : w.blocks) {
            if (IsLayoutBlock(name)) continue;
            const auto it = e.blocks.find(name);
            ASSERT_NE(it, e.blocks.end()) << "block " << name;
            for (const std::string& type : kWrittenTypes) {
                EXPECT_EQ(Get(it->second, type), Get(kinds, type)) << name << " " << type;
                same = same && Get(it->second, type) == Get(kinds, type);
            }
        }
        ezMatched += same;

        DxflibCounter counter;
        DL_Dxf dxf;
        ASSERT_TRUE(dxf.in(w.path, &counter));
        bool dxflibSame = true;
        for (const std::string& type : kWrittenTypes) {
            EXPECT_EQ(Get(counter.entities, type), Get(w.entities, type)) << "dxflib " << type;
            dxflibSame = dxflibSame && Get(counter.entities, type) == Get(w.entities, type);
            for (const auto& [name, kinds] : w.blocks) {
                const auto it = counter.blocks.find(name);
                // The counter has no entry for a block in which it counted nothing, so a missing
                // block means zero and not a failure.
                const int theirs = it == counter.blocks.end() ? 0 : Get(it->second, type);
                EXPECT_EQ(theirs, Get(kinds, type)) << "dxflib " << name << " " << type;
                dxflibSame = dxflibSame && theirs == Get(kinds, type);
            }
        }
        dxflibMatched += dxflibSame;
    }
    std::printf("[written] %d files, %d matched by ezdxf, %d matched by libdxflib\n",
                int(written.size()), ezMatched, dxflibMatched);
}

}  // namespace
