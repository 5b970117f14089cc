#pragma once

// The object through which the rest of the program uses the drawing engine.
// It owns one drawing, remembers the layer, line type, styles, colour,
// thickness and target block of the entities it adds, and forwards every
// operation to the engine. Every forwarding operation gives 0 on failure (also
// when the object holds no drawing); nothing is logged. GUI thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/cad/CadTypes.h"
#include "app/cad/CadView.h"

class QPainter;

class CCadDrawing {
public:
    CCadDrawing();
    ~CCadDrawing();
    CCadDrawing(const CCadDrawing&) = delete;
    CCadDrawing& operator=(const CCadDrawing&) = delete;

    // 0 when a drawing exists already (it is kept).
    int Create();
    int Destroy();
    bool IsValid() const;

    // ENTITIES go to model space. On success the file's bytes are kept.
    int LoadDxf(const char* path, CadProgressWindow window = 0);
    int SaveDxf(const char* path, CadProgressWindow window = 0);

    int SetViewport(int left, int top, int width, int height);
    int Paint(QPainter* painter);
    int ZoomExtents();
    int GetExtents(CadExtents* extents);
    int GetView(CadView* view);
    int SetView(const CadView* view);
    // The view's zoom, 0 when the view cannot be read.
    double GetZoom();
    // Zoom about the centre of the output rectangle.
    int Zoom(double zoom);

    int SetLayer(const char* name);
    // Null selects no line type.
    int SetLineType(const char* name);
    int SetTextStyle(const char* name);
    int SetDimStyle(const char* name);
    int SetColor(int color);
    int SetThickness(double thickness);
    // Gives the previous scale.
    double SetLineTypeScale(double scale);

    int AddTableEntry(int tableKind, const void* entry);
    int AddLayer(const CadLayer* layer) { return AddTableEntry(kCadTableLayer, layer); }
    int AddLineType(const CadLineType* lineType) {
        return AddTableEntry(kCadTableLineType, lineType);
    }
    int AddTextStyle(const CadTextStyle* style) { return AddTableEntry(kCadTableTextStyle, style); }
    int AddDimStyle(const CadDimStyle* style) { return AddTableEntry(kCadTableDimStyle, style); }
    int RemoveTableEntry(int tableKind, int id);
    int RemoveLayer(int id) { return RemoveTableEntry(kCadTableLayer, id); }
    int RemoveLineType(int id) { return RemoveTableEntry(kCadTableLineType, id); }
    int RemoveTextStyle(int id) { return RemoveTableEntry(kCadTableTextStyle, id); }
    int RemoveDimStyle(int id) { return RemoveTableEntry(kCadTableDimStyle, id); }
    int FindTableEntry(int tableKind, int mode, void* entry);

    // With a path, the block is filled from that file's ENTITIES (its tables
    // and blocks join the drawing). Gives the block id.
    int AddBlock(const CadBlock* block, const char* path = nullptr);
    int RemoveBlock(int id);
    int FindBlock(int mode, CadBlock* block);
    // 0 selects model space; another id must name a block.
    int SetCurrentBlock(int id);
    // Null selects model space; a name must name a block.
    int SetCurrentBlockByName(const char* name);
    int GetCurrentBlock() const { return m_currentBlock; }

    // Entities go to the current block with the template header; each gives
    // the new id or 0.
    int AddLine(double x1, double y1, double x2, double y2);
    int AddCircle(double cx, double cy, double radius);
    int AddArc(double cx, double cy, double radius, double startAngle, double endAngle);
    int AddSolid(const CadPoint& p1, const CadPoint& p2, const CadPoint& p3, const CadPoint& p4);
    int AddPolyline(const CadVertex* vertices, uint32_t count, uint16_t flags);
    int AddInsert(int blockId, double x, double y, double xScale, double yScale, double rotation);
    int AddInsertByName(const char* blockName, double x, double y, double xScale, double yScale,
                        double rotation);
    int AddText(const char* text, double x, double y, double x2, double y2, double height,
                uint16_t alignment, double rotation, double widthFactor);
    int AddSimpleText(const char* text, double x, double y, double height, double rotation,
                      double widthFactor);
    int AddDimension(double x1, double y1, double x2, double y2, double xd, double yd,
                     double angle, const char* text);
    int AddEntity(int blockId, const CadEntityHeader* header, const void* data);

    // A null block name means model space.
    int ReplaceEntity(const CadEntityHeader* header, const void* data, const char* blockName);
    int EraseEntity(const char* blockName, int id);
    int FindEntity(int mode, CadEntityHeader* header, void* data, const char* blockName);

    // The kept bytes of the last loaded file.
    const std::vector<uint8_t>& fileCopy() const { return m_fileCopy; }
    const CadEntityHeader& entityTemplate() const { return m_template; }

private:
    bool usable() const { return m_ready && m_drawing; }
    int AddToCurrent(uint16_t kind, const void* data);

    CadHandle m_drawing = nullptr;
    int m_ready = 1;
    int32_t m_layer = 0;
    int32_t m_lineType = 0;
    int32_t m_dimStyle = 0;
    int32_t m_textStyle = 0;
    int32_t m_color = 0;
    double m_thickness = 0;
    int32_t m_currentBlock = 0;
    CadEntityHeader m_template{};
    std::vector<uint8_t> m_fileCopy;
};
