/*
 * Turns a drawing held in memory into DXF pairs of a group code and a value. CadSaveDxf drives the
 * run: header, tables, blocks, then model space, and both entity passes go through WriteStore,
 * WriteEntity and WriteEntityBody. CadDxfWriterContext owns the file and tracks the open section,
 * table and block, so Begin and End calls have to nest as the format nests them. Its current
 * settings carry layer, line type and colour from an entity's header to the pairs written. The
 * tables must come before the entities, because dimensions look up the styles registered there.
 */
#include "app/cad/CadDxfWriter.h"

#include <charconv>
#include <cstring>

#include "app/cad/CadDimension.h"
#include "app/cad/CadDxfWriterContext.h"
#include "app/cad/CadModel.h"
#include "app/cad/CadProgress.h"

namespace {

// The code page of the texts, for other readers: GBK.
constexpr char kCadCodePage[] = "ANSI_936";

// Null marks a value that is not a section; BeginSection relies on it to refuse such a value
// before it changes any state.
const char* SectionName(int section) {
    switch (section) {
    case CadDxfWriterContext::kHeader: return "HEADER";
    case CadDxfWriterContext::kTables: return "TABLES";
    case CadDxfWriterContext::kBlocks: return "BLOCKS";
    case CadDxfWriterContext::kEntities: return "ENTITIES";
    default: return nullptr;
    }
}

const char* TableName(int table) {
    switch (table) {
    case CadDxfWriterContext::kTableLineType: return "LTYPE";
    case CadDxfWriterContext::kTableLayer: return "LAYER";
    case CadDxfWriterContext::kTableStyle: return "STYLE";
    case CadDxfWriterContext::kTableDimStyle: return "DIMSTYLE";
    default: return nullptr;
    }
}

}  // namespace

// ---- Context ----

CadDxfWriterContext::CadDxfWriterContext(const char* path) {
    // Text mode; the CR LF line ends are written explicitly.
    m_file = std::fopen(path, "w");
}

// Closes the file when Close did not get that far, for example because a section was still open;
// no EOF pair is written then. Close sets m_file to null, so the file is not closed twice.
CadDxfWriterContext::~CadDxfWriterContext() {
    if (m_file) std::fclose(m_file);
}

bool CadDxfWriterContext::Close() {
    if (!m_file || m_openSection != kSectionNone) return false;
    const bool ok = WriteText(0, "EOF");
    // fclose flushes what is still buffered, so a full disk may show up only here; that is why its
    // result counts too. The file is closed even when the EOF pair failed.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return ok && closed;
}

bool CadDxfWriterContext::WriteText(int code, const char* value) {
    // fprintf gives a negative number on failure. A null m_file, after a failed open or after
    // Close, gives false without a write, so callers need no check of their own.
    return m_file && std::fprintf(m_file, "%d\r\n%s\r\n", code, value) >= 0;
}

bool CadDxfWriterContext::WriteInt(int code, int value) {
    return m_file && std::fprintf(m_file, "%d\r\n%d\r\n", code, value) >= 0;
}

// Fixed point with six decimals and a decimal point, in any locale.
bool CadDxfWriterContext::WriteReal(int code, double value) {
    // The largest double has 309 digits before the point; with a sign, the point and six decimals
    // that makes 317 characters, so 400 hold every finite value.
    char text[400];
    // to_chars writes no terminator, so one byte is held back for it. 2.5 comes out as 2.500000.
    const auto result = std::to_chars(text, text + sizeof text - 1, value,
                                      std::chars_format::fixed, 6);
    if (result.ec != std::errc()) return false;
    *result.ptr = 0;
    return WriteText(code, text);
}

// Section values are single bits, so m_sectionsWritten can record which ones were begun. After
// HEADER and TABLES it holds 1 | 4 = 5, and a second request for TABLES is refused because 5 & 4
// is not zero.
bool CadDxfWriterContext::BeginSection(int section) {
    const char* name = SectionName(section);
    if (!name || m_openSection != kSectionNone || (m_sectionsWritten & unsigned(section)))
        return false;
    // The state changes before the writes, so the section counts as open even if a write fails,
    // and the matching EndSection is still accepted.
    m_openSection = section;
    m_sectionsWritten |= unsigned(section);
    const bool a = WriteText(0, "SECTION");
    const bool b = WriteText(2, name);
    return a && b;
}

// A block or table that is still open has to be ended first. The section counts as closed even if
// writing ENDSEC then fails.
bool CadDxfWriterContext::EndSection() {
    // The in-block value (BLOCKS plus 0x10) is not a section of its own.
    if (m_openSection == kSectionNone || m_openSection == (kBlocks | kInBlock) ||
        m_openTable != kTableNone)
        return false;
    m_openSection = kSectionNone;
    return WriteText(0, "ENDSEC");
}

// Works only inside TABLES with no other table open, and accepts each table once per file,
// recorded by its bit as for the sections.
bool CadDxfWriterContext::BeginTable(int table) {
    const char* name = TableName(table);
    if (!name || m_openSection != kTables || m_openTable != kTableNone ||
        (m_tablesWritten & unsigned(table)))
        return false;
    m_openTable = table;
    m_tablesWritten |= unsigned(table);
    const bool a = WriteText(0, "TABLE");
    const bool b = WriteText(2, name);
    return a && b;
}

bool CadDxfWriterContext::EndTable() {
    if (m_openTable == kTableNone) return false;
    m_openTable = kTableNone;
    return WriteText(0, "ENDTAB");
}

// Blocks do not nest: opening one turns m_openSection from 8 into 8 | 16 = 24, so a second call
// before EndBlock fails the test. entityAllowed accepts 24 but not 8, which lets entities into a
// block but not between blocks.
bool CadDxfWriterContext::BeginBlock(const char* layer, const char* name, int flags,
                                     double baseX, double baseY) {
    if (m_openSection != kBlocks) return false;
    m_openSection |= kInBlock;
    bool ok = WriteText(0, "BLOCK");
    // The write stands left of && so that it runs even when an earlier one failed; the other order
    // would skip it.
    ok = WriteText(8, layer) && ok;
    ok = WriteText(2, name) && ok;
    ok = WriteInt(70, flags) && ok;
    ok = WriteReal(10, baseX) && ok;
    ok = WriteReal(20, baseY) && ok;
    ok = WriteText(3, name) && ok;
    return ok;
}

bool CadDxfWriterContext::EndBlock() {
    if (m_openSection != (kBlocks | kInBlock)) return false;
    m_openSection = kBlocks;
    return WriteText(0, "ENDBLK");
}

bool CadDxfWriterContext::entityAllowed() const {
    return m_openSection == kEntities || m_openSection == (kBlocks | kInBlock);
}

// The pointer leads into m_dimStyles, so registering another style may invalidate it. WriteTables
// registers them all before the first entity is written.
const CadDxfWriterContext::DimStyleRecord* CadDxfWriterContext::FindDimStyle(
    const char* name) const {
    for (const DimStyleRecord& record : m_dimStyles)
        if (record.name == name) return &record;
    return nullptr;
}

// ---- Entities ----

namespace {

// Collects the results of a run of writes: one failure fails the run.
class Writes {
public:
    explicit Writes(CadDxfWriterContext& w) : m_w(w) {}
    void text(int code, const char* v) { m_ok = m_w.WriteText(code, v) && m_ok; }
    void integer(int code, int v) { m_ok = m_w.WriteInt(code, v) && m_ok; }
    void real(int code, double v) { m_ok = m_w.WriteReal(code, v) && m_ok; }
    bool ok() const { return m_ok; }

private:
    CadDxfWriterContext& m_w;
    bool m_ok = true;
};

// Layer, colour and line type are read from the context, not from the entity's header, so they
// must be set before WriteEntityBody runs: by TakeEntitySettings, and for the colour of a
// dimension's part by WriteDimension.
void WriteCommon(Writes& out, CadDxfWriterContext& w, const char* name) {
    const CadDxfWriterContext::Current& c = w.current();
    out.text(0, name);
    out.text(8, c.layer.c_str());
    // Other colour values are left out; a DXF entity without code 62 takes the colour of its
    // layer.
    if (c.color >= 1 && c.color <= 255) out.integer(62, c.color);
    if (!c.lineType.empty()) out.text(6, c.lineType.c_str());
}

// The entity itself with the context's current layer, line type and colour.
bool WriteEntityBody(CadDxfWriterContext& w, const CadDrawing& d, const CadEntityHeader& h,
                     const CadEntityData& data);

// Breaks the dimension into plain entities and sends each back through WriteEntityBody, under the
// layer and line type of the dimension. Without a registered style it writes nothing and gives
// false.
bool WriteDimension(CadDxfWriterContext& w, const CadDrawing& d, const CadEntityHeader& h,
                    const CadDimension& dim) {
    const CadDimStyle* style = CadDimStyleById(d, dim.dimStyleId);
    // An unknown style id falls back to the first style of the drawing; only a drawing without
    // styles leaves this null.
    if (!style && d.dimStyleCount) style = &d.dimStyles[0];
    const CadDxfWriterContext::DimStyleRecord* record =
        style ? w.FindDimStyle(style->name) : nullptr;
    if (!record) return false;
    w.current().dimStyle = record->name;
    // The TEXT case of WriteEntityBody uses this name when the text's own style id matches no
    // style. WriteEntity puts the old value back afterwards.
    w.current().textStyle = record->textStyleName;

    CadDimGeometryStyle geometry;
    geometry.arrowSize = record->arrowSize;
    geometry.arrow1 = record->arrow1.c_str();
    geometry.arrow2 = record->arrow2.c_str();
    geometry.dimLineColor = record->dimLineColor;
    geometry.extLineColor = record->extLineColor;
    geometry.textColor = record->textColor;
    geometry.extLineExtension = record->extLineExtension;
    geometry.extLineOffset = record->extLineOffset;
    geometry.textGap = record->gap;
    geometry.textHeight = record->textHeight;
    geometry.textPlacement = record->textPlacement;
    geometry.textStyleId = 0;  // the TEXT takes the current text style

    bool ok = true;
    for (const CadDimPart& part : CadBuildDimensionParts(dim, geometry, h.color)) {
        // Each part starts from the dimension's header, so the thickness carries over while kind
        // and colour are the part's own.
        CadEntityHeader partHeader = h;
        partHeader.kind = part.kind;
        partHeader.color = int16_t(part.color);
        // WriteCommon takes the colour from the context, so setting it in partHeader alone would
        // not reach the file.
        w.current().color = part.color;
        ok = WriteEntityBody(w, d, partHeader, part.data) && ok;
    }
    return ok;
}

bool WriteEntityBody(CadDxfWriterContext& w, const CadDrawing& d, const CadEntityHeader& h,
                     const CadEntityData& data) {
    // Tested before the first pair, so an entity in the wrong place leaves no partial record
    // behind.
    if (!w.entityAllowed()) return false;
    Writes out(w);
    switch (h.kind) {
    case kCadLine:
        WriteCommon(out, w, "LINE");
        out.real(10, data.line.x1);
        out.real(20, data.line.y1);
        out.real(11, data.line.x2);
        out.real(21, data.line.y2);
        break;
    case kCadPoint:
        WriteCommon(out, w, "POINT");
        out.real(10, data.point.x);
        out.real(20, data.point.y);
        if (h.thickness != 0) out.real(39, h.thickness);
        break;
    case kCadCircle:
        WriteCommon(out, w, "CIRCLE");
        out.real(10, data.circle.cx);
        out.real(20, data.circle.cy);
        out.real(40, data.circle.radius);
        break;
    case kCadArc:
        WriteCommon(out, w, "ARC");
        if (h.thickness > 0) out.real(39, h.thickness);
        out.real(10, data.arc.cx);
        out.real(20, data.arc.cy);
        out.real(40, data.arc.radius);
        out.real(50, data.arc.startAngle);
        out.real(51, data.arc.endAngle);
        break;
    case kCadText: {
        const CadText& t = data.text;
        WriteCommon(out, w, "TEXT");
        // The text's own style wins; the context's current style only stands in when the id
        // matches none, as for the text of a dimension.
        if (const CadTextStyle* style = CadTextStyleById(d, t.styleId))
            out.text(7, style->name);
        else if (!w.current().textStyle.empty())
            out.text(7, w.current().textStyle.c_str());
        out.real(10, t.x);
        out.real(20, t.y);
        // Alignment 0 is the DXF default, so the codes and the second point are needed only for
        // other values. The low byte goes to code 72 and the rest to code 73: 0x0201 gives 72 = 1
        // and 73 = 2.
        if (t.alignment != 0) {
            out.integer(72, t.alignment & 0xFF);
            out.integer(73, t.alignment >> 8);
            out.real(11, t.x2);
            out.real(21, t.y2);
        }
        out.real(40, t.height);
        // Zero counts as not set: without code 41 a reader uses a width factor of 1.
        if (t.widthFactor != 0) out.real(41, t.widthFactor);
        out.real(50, t.rotation);
        out.text(1, t.text);
        break;
    }
    case kCadSolid:
        WriteCommon(out, w, "SOLID");
        // Each corner has its own set of codes: corner 2 goes to 12, 22 and 32, with z fixed at 0.
        for (int i = 0; i < 4; ++i) {
            out.real(10 + i, data.solid.corners[i].x);
            out.real(20 + i, data.solid.corners[i].y);
            out.integer(30 + i, 0);
        }
        break;
    case kCadInsert: {
        const CadBlock* block = CadBlockById(d, data.insert.blockId);
        // Leaving before WriteCommon keeps an insert of an unknown block out of the file
        // altogether.
        if (!block) return false;
        WriteCommon(out, w, "INSERT");
        out.text(2, block->name);
        out.real(10, data.insert.x);
        out.real(20, data.insert.y);
        out.real(41, data.insert.xScale);
        out.real(42, data.insert.yScale);
        out.real(50, data.insert.rotation);
        break;
    }
    case kCadPolyline: {
        const CadPolyline& p = data.polyline;
        WriteCommon(out, w, "POLYLINE");
        out.integer(70, p.flags);
        // Code 66 announces that VERTEX records follow up to SEQEND. The point after it is only a
        // placeholder; the real coordinates are in the vertices.
        out.text(66, " 1");
        out.text(10, "0.0");
        out.text(20, "0.0");
        for (uint32_t i = 0; p.vertices && i < p.vertexCount; ++i) {
            out.text(0, "VERTEX");
            out.text(8, w.current().layer.c_str());
            out.real(10, p.vertices[i].x);
            out.real(20, p.vertices[i].y);
            // Bulge 0 means a straight segment and is the default for code 42.
            if (p.vertices[i].bulge != 0) out.real(42, p.vertices[i].bulge);
        }
        out.text(0, "SEQEND");
        out.text(8, "0");
        break;
    }
    case kCadDimension:
        // Comes back into this function once per part; nothing has gone through out at this point.
        return WriteDimension(w, d, h, data.dimension);
    default:
        // ELLIPSE, HATCH, SPLINE and MTEXT are not written.
        return false;
    }
    return out.ok();
}

// Before each entity: the current layer and line type become the entity's
// (when its layer exists), the current colour its colour.
void TakeEntitySettings(CadDxfWriterContext& w, const CadDrawing& d, const CadEntityHeader& h) {
    // With an unknown layer id both layer and line type stay as earlier entities left them, or
    // layer "0" with no line type at the start.
    if (const CadLayer* layer = CadLayerById(d, h.layerId)) {
        w.current().layer = layer->name;
        const CadLineType* lineType = CadLineTypeById(d, h.lineTypeId);
        w.current().lineType = lineType ? lineType->name : "";
    }
    w.current().color = h.color;
}

// A plain entity may leave its settings in the context, since the next one sets its own. A
// dimension also changes the text style, the dimension style and the colour of each part, so the
// whole set is copied before and put back after.
bool WriteEntity(CadDxfWriterContext& w, const CadDrawing& d, const CadEntityHeader& h,
                 const CadEntityData& data) {
    if (h.kind != kCadDimension) {
        TakeEntitySettings(w, d, h);
        return WriteEntityBody(w, d, h, data);
    }
    const CadDxfWriterContext::Current saved = w.current();
    TakeEntitySettings(w, d, h);
    const bool ok = WriteEntityBody(w, d, h, data);
    w.current() = saved;
    return ok;
}

class SaveProgress {
public:
    explicit SaveProgress(uint64_t total) : m_total(total) {}
    void handled() {
        ++m_handled;
        // An empty drawing has a total of 0 and must not divide. 250 records handled of 1000 give
        // 25.
        if (m_total) CadProgressUpdate(int(m_handled * 100 / m_total));
    }

private:
    uint64_t m_total;
    uint64_t m_handled = 0;
};

// Each header's endOffset is where the next record starts, so the walk goes from record to record
// until CadReadStoreRecord gives false at the end of the used bytes.
void WriteStore(CadDxfWriterContext& w, const CadDrawing& d, const CadEntityStore& store,
                SaveProgress& progress) {
    CadEntityHeader h;
    CadEntityData data;
    uint32_t offset = 0;
    while (CadReadStoreRecord(store, offset, &h, &data)) {
        // The result is dropped on purpose of the walk: an entity that cannot be written does not
        // keep the following ones out.
        if (!h.erased) WriteEntity(w, d, h, data);
        // Erased records count as well, because the store's count, from which the total is made,
        // still includes them.
        progress.handled();
        offset = h.endOffset;
    }
}

void WriteTables(CadDxfWriterContext& w, const CadDrawing& d) {
    w.BeginSection(CadDxfWriterContext::kTables);

    w.BeginTable(CadDxfWriterContext::kTableLineType);
    for (uint32_t i = 0; i < d.lineTypeCount; ++i) {
        // If BeginTable was refused, no table is open and the records would land outside one.
        if (!w.tableOpen(CadDxfWriterContext::kTableLineType)) break;
        const CadLineType& t = d.lineTypes[i];
        w.WriteText(0, "LTYPE");
        w.WriteText(2, t.name);
        w.WriteInt(70, t.flags);
        w.WriteText(3, t.description);
        w.WriteInt(72, 65);
        w.WriteInt(73, t.elementCount);
        w.WriteReal(40, t.patternLength);
        for (int k = 0; k < t.elementCount && k < kCadMaxDashes; ++k)
            w.WriteReal(49, t.dashLengths[k]);
    }
    w.EndTable();

    w.BeginTable(CadDxfWriterContext::kTableLayer);
    for (uint32_t i = 0; i < d.layerCount; ++i) {
        if (!w.tableOpen(CadDxfWriterContext::kTableLayer)) break;
        const CadLayer& l = d.layers[i];
        // The line type may have been removed since the layer was added, so the lookup can give
        // null; the name then goes out empty.
        const CadLineType* lineType = CadLineTypeById(d, l.lineTypeId);
        w.WriteText(0, "LAYER");
        w.WriteText(2, l.name);
        w.WriteInt(70, 0);
        w.WriteInt(62, l.color);
        w.WriteText(6, lineType ? lineType->name : "");
    }
    w.EndTable();

    w.BeginTable(CadDxfWriterContext::kTableStyle);
    for (uint32_t i = 0; i < d.textStyleCount; ++i) {
        if (!w.tableOpen(CadDxfWriterContext::kTableStyle)) break;
        const CadTextStyle& s = d.textStyles[i];
        w.WriteText(0, "STYLE");
        w.WriteText(2, s.name);
        w.WriteText(3, s.fontFile);
        w.WriteInt(70, s.flags);
        w.WriteInt(71, s.generationFlags);
        w.WriteReal(40, s.height);
        w.WriteReal(41, s.widthFactor);
        w.WriteReal(42, s.lastHeight);
        w.WriteReal(50, s.obliqueAngle);
    }
    w.EndTable();

    // Dimension styles are only registered, for the dimensions' parts.
    w.BeginTable(CadDxfWriterContext::kTableDimStyle);
    // Registering writes nothing to the file, so this loop needs no test for an open table.
    for (uint32_t i = 0; i < d.dimStyleCount; ++i) {
        const CadDimStyle& s = d.dimStyles[i];
        CadDxfWriterContext::DimStyleRecord r;
        r.name = s.name;
        r.flags = s.flags;
        r.dimLineColor = s.dimLineColor;
        r.dimLineExtension = s.dimLineExtension;
        r.extLineColor = s.extLineColor;
        r.extLineExtension = s.extLineExtension;
        r.extLineOffset = s.extLineOffset;
        r.arrow1 = s.arrow1;
        r.arrow2 = s.arrow2;
        r.arrowSize = s.arrowSize;
        // Resolved to a name here because WriteDimension hands the text style on by name.
        const CadTextStyle* textStyle = CadTextStyleById(d, s.textStyleId);
        r.textStyleName = textStyle ? textStyle->name : "";
        r.textColor = s.textColor;
        r.textHeight = s.textHeight;
        r.textPlacement = s.textPlacement;
        r.gap = s.textGap;
        w.RegisterDimStyle(r);
    }
    w.EndTable();

    w.EndSection();
}

}  // namespace

int CadSaveDxf(CadHandle drawing, const char* path, CadProgressWindow window) {
    CadDrawing* d = CadLockDrawing(drawing);
    if (!d || !path) return 0;

    CadProgressStart(window);
    // Covers model space and the store of every block, which are the stores WriteStore walks
    // below.
    uint64_t total = d->modelSpace.count;
    for (uint32_t i = 0; i < d->blockCount; ++i) total += d->blocks[i].entities.count;
    SaveProgress progress(total);
    CadDxfWriterContext w(path);

    w.BeginSection(CadDxfWriterContext::kHeader);
    w.WriteText(9, "$DWGCODEPAGE");
    w.WriteText(3, kCadCodePage);
    w.EndSection();

    WriteTables(w, *d);

    w.BeginSection(CadDxfWriterContext::kBlocks);
    for (uint32_t i = 0; i < d->blockCount; ++i) {
        const CadBlock& block = d->blocks[i];
        const CadLayer* layer = CadLayerById(*d, block.layerId);
        w.BeginBlock(layer ? layer->name : "", block.name, int8_t(block.flags), block.baseX,
                     block.baseY);
        // The cursor is where a caller's kCadFindNext over the blocks goes on, so it is left as it
        // was found.
        const uint32_t cursor = d->blockCursor;
        WriteStore(w, *d, block.entities, progress);
        d->blockCursor = cursor;
        w.EndBlock();
    }
    w.EndSection();

    w.BeginSection(CadDxfWriterContext::kEntities);
    WriteStore(w, *d, d->modelSpace, progress);
    w.EndSection();

    CadProgressFinish();
    // Must follow the last EndSection, since Close refuses while a section is open and the file
    // would then end without its EOF pair.
    w.Close();
    CadUnlockDrawing(drawing);
    return 1;
}
