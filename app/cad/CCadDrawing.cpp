/*
 * Keeps one engine drawing behind a handle, together with the settings that new entities inherit.
 * Create comes first, since it obtains the handle and resets those settings. The name-based
 * setters ask the engine for a table id and store it in m_template, or in a member of their own
 * for text and dimension styles. A shape method fills an engine struct on the stack and hands it
 * to AddToCurrent, which joins it with a copy of the template and adds it to m_currentBlock. Other
 * operations check m_ready and pass straight through to the engine.
 */
#include "app/cad/CCadDrawing.h"

#include <cstdio>
#include <cstring>

#include "app/cad/CadDxfReader.h"
#include "app/cad/CadDxfWriter.h"
#include "app/cad/CadModel.h"
#include "app/cad/CadPaint.h"

namespace {

// The whole file, or nothing when it is empty or cannot be read whole.
std::vector<uint8_t> ReadWholeFile(const char* path) {
    std::vector<uint8_t> bytes;
    // Binary mode keeps the length from ftell equal to the number of bytes fread delivers; text
    // mode may translate line ends.
    FILE* f = std::fopen(path, "rb");
    if (!f) return bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        // ftell gives -1 on failure, so the test for a positive length turns away both that and an
        // empty file.
        const long length = std::ftell(f);
        if (length > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
            bytes.resize(size_t(length));
            if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        }
    }
    std::fclose(f);
    return bytes;
}

}  // namespace

CCadDrawing::CCadDrawing() = default;

CCadDrawing::~CCadDrawing() {
    if (m_drawing) Destroy();
    m_ready = 0;
}

// Settings are reset only after the engine has given a handle, so a refused or failed call leaves
// them as they were. Whatever was set before a successful Create is lost.
int CCadDrawing::Create() {
    if (!m_ready || m_drawing) return 0;
    m_drawing = CadCreateDrawing();
    if (!m_drawing) return 0;
    m_layer = m_lineType = 0;
    // Clears the whole header, thickness included, so the colour and the line type scale must be
    // written after this line. Otherwise the scale would be left at 0 instead of 1.
    m_template = CadEntityHeader{};
    m_color = kCadDefaultColor;
    m_template.color = int16_t(kCadDefaultColor);
    m_thickness = 0;
    m_template.lineTypeScale = 1.0;
    m_dimStyle = m_textStyle = 0;
    m_currentBlock = 0;
    return 1;
}

int CCadDrawing::Destroy() {
    if (!m_ready) return 0;
    const int result = CadDestroyDrawing(m_drawing);
    // The handle is dropped only when the engine reports success. After a failure the object still
    // holds its drawing, so Create keeps refusing and Destroy can be called again.
    if (result) m_drawing = nullptr;
    return result;
}

bool CCadDrawing::IsValid() const { return usable(); }

int CCadDrawing::LoadDxf(const char* path, CadProgressWindow window) {
    if (!m_ready) return 0;
    // Block id 0 stands for model space, the same convention as in SetCurrentBlock.
    const int result = CadLoadDxf(m_drawing, 0, path, window);
    if (!result) return 0;
    // The file is opened a second time just for the copy. Trouble here does not change the result,
    // which speaks for the engine's load alone.
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    if (!bytes.empty()) m_fileCopy.swap(bytes);
    return result;
}

int CCadDrawing::SaveDxf(const char* path, CadProgressWindow window) {
    if (!m_ready) return 0;
    return CadSaveDxf(m_drawing, path, window);
}

int CCadDrawing::SetViewport(int left, int top, int width, int height) {
    // Tests the handle as well as m_ready, while the other forwarding methods test m_ready only
    // and pass m_drawing on as it is.
    if (!usable()) return 0;
    return CadSetViewport(m_drawing, left, top, width, height);
}

int CCadDrawing::Paint(QPainter* painter) {
    if (!m_ready) return 0;
    return CadPaint(m_drawing, painter);
}

int CCadDrawing::ZoomExtents() { return m_ready ? CadZoomExtents(m_drawing) : 0; }

int CCadDrawing::GetExtents(CadExtents* extents) {
    return m_ready ? CadGetExtents(m_drawing, extents) : 0;
}

int CCadDrawing::GetView(CadView* view) { return m_ready ? CadGetView(m_drawing, view) : 0; }

int CCadDrawing::SetView(const CadView* view) { return m_ready ? CadSetView(m_drawing, view) : 0; }

double CCadDrawing::GetZoom() {
    CadView view;
    if (!GetView(&view)) return 0;
    return view.zoom;
}

// Moves the view's minimum corner so that the drawing point in the middle of the output stays
// there. With a width of 800, unitsFactor 1, xMin 0 and a zoom going from 1 to 2, xMin becomes 0 +
// 400 - 200 = 200, and the middle is still 200 + 400 / 2 = 400.
int CCadDrawing::Zoom(double zoom) {
    CadView v;
    if (!GetView(&v)) return 0;
    const double z0 = v.zoom, z1 = zoom, u = v.unitsFactor;
    const double hw = double(v.right - v.left) / 2, hh = double(v.bottom - v.top) / 2;
    v.xMin = v.xMin + hw / (u * z0) - hw / (u * z1);
    v.yMin = v.yMin + hh / (u * z0) - hh / (u * z1);
    v.zoom = z1;
    return SetView(&v);
}

// The engine searches by the name copied into an otherwise zeroed entry. An unknown name gives 0
// and leaves the current layer and line type alone.
int CCadDrawing::SetLayer(const char* name) {
    if (!m_ready || !name) return 0;
    CadLayer layer{};
    CadCopyText(layer.name, sizeof layer.name, name);
    const int id = CadFindTableEntry(m_drawing, kCadTableLayer, kCadFindByName, &layer);
    if (!id) return 0;
    m_layer = m_template.layerId = id;
    // Choosing a layer also drops the line type, so a caller wanting both must call SetLineType
    // after SetLayer.
    SetLineType(nullptr);
    return 1;
}

int CCadDrawing::SetLineType(const char* name) {
    if (!m_ready) return 0;
    int id = 0;
    if (name) {
        CadLineType lineType{};
        CadCopyText(lineType.name, sizeof lineType.name, name);
        id = CadFindTableEntry(m_drawing, kCadTableLineType, kCadFindByName, &lineType);
        // Returns before the assignment, so an unknown name keeps the previous line type instead
        // of clearing it.
        if (!id) return 0;
    }
    m_lineType = m_template.lineTypeId = id;
    return 1;
}

int CCadDrawing::SetTextStyle(const char* name) {
    if (!m_ready || !name) return 0;
    CadTextStyle style{};
    CadCopyText(style.name, sizeof style.name, name);
    const int id = CadFindTableEntry(m_drawing, kCadTableTextStyle, kCadFindByName, &style);
    if (!id) return 0;
    // Not part of the template: AddText copies this id into each text, so a change reaches only
    // texts added later.
    m_textStyle = id;
    return 1;
}

int CCadDrawing::SetDimStyle(const char* name) {
    if (!m_ready || !name) return 0;
    CadDimStyle style{};
    CadCopyText(style.name, sizeof style.name, name);
    const int id = CadFindTableEntry(m_drawing, kCadTableDimStyle, kCadFindByName, &style);
    if (!id) return 0;
    m_dimStyle = id;
    return 1;
}

// Needs no drawing, but Create overwrites the value. The template holds the colour in 16 bits,
// while m_color keeps the full int.
int CCadDrawing::SetColor(int color) {
    m_color = color;
    m_template.color = int16_t(color);
    return 1;
}

int CCadDrawing::SetThickness(double thickness) {
    m_thickness = m_template.thickness = thickness;
    return 1;
}

double CCadDrawing::SetLineTypeScale(double scale) {
    const double previous = m_template.lineTypeScale;
    m_template.lineTypeScale = scale;
    return previous;
}

int CCadDrawing::AddTableEntry(int tableKind, const void* entry) {
    return m_ready ? CadAddTableEntry(m_drawing, tableKind, entry) : 0;
}

int CCadDrawing::RemoveTableEntry(int tableKind, int id) {
    return m_ready ? CadRemoveTableEntry(m_drawing, tableKind, id) : 0;
}

int CCadDrawing::FindTableEntry(int tableKind, int mode, void* entry) {
    return m_ready ? CadFindTableEntry(m_drawing, tableKind, mode, entry) : 0;
}

int CCadDrawing::AddBlock(const CadBlock* block, const char* path) {
    if (!m_ready) return 0;
    const int id = CadAddBlock(m_drawing, block);
    // The block exists before its file is loaded, and the load's result is not passed on. A
    // non-zero id therefore proves that the block was added, not that the file was read.
    if (id && path) CadLoadDxf(m_drawing, id, path, 0);
    return id;
}

int CCadDrawing::RemoveBlock(int id) { return m_ready ? CadRemoveBlock(m_drawing, id) : 0; }

int CCadDrawing::FindBlock(int mode, CadBlock* block) {
    return m_ready ? CadFindBlock(m_drawing, mode, block) : 0;
}

int CCadDrawing::SetCurrentBlock(int id) {
    if (!m_ready) return 0;
    // Model space is not looked up as a block, so 0 is accepted without asking the engine.
    if (id != 0) {
        CadBlock block{};
        block.id = id;
        if (!CadFindBlock(m_drawing, kCadFindById, &block)) return 0;
    }
    m_currentBlock = id;
    return 1;
}

int CCadDrawing::SetCurrentBlockByName(const char* name) {
    if (!m_ready) return 0;
    if (!name) {
        m_currentBlock = 0;
        return 1;
    }
    CadBlock block{};
    CadCopyText(block.name, sizeof block.name, name);
    const int id = CadFindBlock(m_drawing, kCadFindByName, &block);
    if (!id) return 0;
    m_currentBlock = id;
    return 1;
}

int CCadDrawing::AddToCurrent(uint16_t kind, const void* data) {
    if (!m_ready) return 0;
    // The kind is written to a copy, so the template carries only the shared settings from one
    // entity to the next.
    CadEntityHeader h = m_template;
    h.kind = kind;
    return CadAddEntity(m_drawing, m_currentBlock, &h, data);
}

int CCadDrawing::AddLine(double x1, double y1, double x2, double y2) {
    const CadLine line{x1, y1, 0, x2, y2, 0};
    return AddToCurrent(kCadLine, &line);
}

int CCadDrawing::AddCircle(double cx, double cy, double radius) {
    const CadCircle circle{cx, cy, 0, radius};
    return AddToCurrent(kCadCircle, &circle);
}

int CCadDrawing::AddArc(double cx, double cy, double radius, double startAngle, double endAngle) {
    const CadArc arc{cx, cy, 0, radius, startAngle, endAngle};
    return AddToCurrent(kCadArc, &arc);
}

int CCadDrawing::AddSolid(const CadPoint& p1, const CadPoint& p2, const CadPoint& p3,
                          const CadPoint& p4) {
    CadSolid solid{{p1, p2, p3, p4}};
    // The solid holds copies of the points, so flattening them to z 0 leaves the caller's points
    // unchanged.
    for (CadPoint& c : solid.corners) c.z = 0;
    return AddToCurrent(kCadSolid, &solid);
}

int CCadDrawing::AddPolyline(const CadVertex* vertices, uint32_t count, uint16_t flags) {
    CadPolyline polyline{};
    // The struct's pointer is not const, hence the cast; this method itself does not write to the
    // vertices.
    polyline.vertices = const_cast<CadVertex*>(vertices);
    polyline.vertexCount = count;
    polyline.flags = flags;
    return AddToCurrent(kCadPolyline, &polyline);
}

int CCadDrawing::AddInsert(int blockId, double x, double y, double xScale, double yScale,
                           double rotation) {
    CadInsert insert{};
    insert.x = x;
    insert.y = y;
    insert.xScale = xScale;
    insert.yScale = yScale;
    // The z scale is fixed at 1, because a zeroed struct would otherwise give the insert a z scale
    // of 0.
    insert.zScale = 1;
    insert.rotation = rotation;
    insert.blockId = blockId;
    return AddToCurrent(kCadInsert, &insert);
}

int CCadDrawing::AddInsertByName(const char* blockName, double x, double y, double xScale,
                                 double yScale, double rotation) {
    if (!m_ready || !blockName) return 0;
    CadBlock block{};
    CadCopyText(block.name, sizeof block.name, blockName);
    // The name is resolved now and the insert stores the id, so the block must exist before it is
    // inserted by name.
    const int id = CadFindBlock(m_drawing, kCadFindByName, &block);
    if (!id) return 0;
    return AddInsert(id, x, y, xScale, yScale, rotation);
}

int CCadDrawing::AddText(const char* text, double x, double y, double x2, double y2,
                         double height, uint16_t alignment, double rotation, double widthFactor) {
    if (!text) return 0;
    CadText t{};
    t.x = x;
    t.y = y;
    t.x2 = x2;
    t.y2 = y2;
    t.height = height;
    t.alignment = alignment;
    t.rotation = rotation;
    t.widthFactor = widthFactor;
    t.styleId = m_textStyle;
    CadCopyText(t.text, sizeof t.text, text);
    return AddToCurrent(kCadText, &t);
}

int CCadDrawing::AddSimpleText(const char* text, double x, double y, double height,
                               double rotation, double widthFactor) {
    // Both points are the same and the alignment is 0.
    return AddText(text, x, y, x, y, height, 0, rotation, widthFactor);
}

int CCadDrawing::AddDimension(double x1, double y1, double x2, double y2, double xd, double yd,
                              double angle, const char* text) {
    CadDimension dim{};
    dim.x1 = x1;
    dim.y1 = y1;
    dim.x2 = x2;
    dim.y2 = y2;
    dim.xd = xd;
    dim.yd = yd;
    dim.textAngle = angle;
    dim.dimStyleId = m_dimStyle;
    // Without a text the field stays zeroed, that is, an empty string.
    if (text) CadCopyText(dim.text, sizeof dim.text, text);
    return AddToCurrent(kCadDimension, &dim);
}

// Uses the caller's header and block id as given; neither the template nor the current block plays
// a part.
int CCadDrawing::AddEntity(int blockId, const CadEntityHeader* header, const void* data) {
    return m_ready ? CadAddEntity(m_drawing, blockId, header, data) : 0;
}

int CCadDrawing::ReplaceEntity(const CadEntityHeader* header, const void* data,
                               const char* blockName) {
    return m_ready ? CadReplaceEntity(m_drawing, blockName, header, data) : 0;
}

int CCadDrawing::EraseEntity(const char* blockName, int id) {
    return m_ready ? CadEraseEntity(m_drawing, blockName, id) : 0;
}

int CCadDrawing::FindEntity(int mode, CadEntityHeader* header, void* data,
                            const char* blockName) {
    return m_ready ? CadFindEntity(m_drawing, blockName, header, data, mode) : 0;
}
