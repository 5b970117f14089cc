#pragma once

// Records of the 2-D drawing model: table entries, blocks, entity headers and
// the data record of each entity kind. All records are plain data; they are
// copied in and out of a drawing whole (memcpy), so they hold no C++ objects.
// Texts are byte strings as they stand in the DXF file, zero-terminated inside
// their fixed fields.

#include <cstdint>

#include "platform/msgwin/MsgWindow.h"

// Opaque handle of one drawing; null means none.
typedef struct CadDrawingHandleTag* CadHandle;

// Window that receives load and save progress: message kCadProgressMessage,
// wParam = percentage 0-100, lParam = 0, sent synchronously. 0 means none.
using CadProgressWindow = plat::WindowHandle;
constexpr uint32_t kCadProgressMessage = plat::WM_USER + 1;

constexpr int kCadNameSize = 512;         // names: at most 511 bytes
constexpr int kCadDescriptionSize = 513;  // line type description: at most 512
constexpr int kCadArrowNameSize = 16;     // arrow names: at most 15
constexpr int kCadTextSize = 2048;        // TEXT and MTEXT: at most 2047
constexpr int kCadDimTextSize = 1024;     // DIMENSION text: at most 1023
constexpr int kCadMaxDashes = 30;

constexpr int kCadMaxLayers = 128;
constexpr int kCadMaxLineTypes = 128;
constexpr int kCadMaxTextStyles = 128;
constexpr int kCadMaxDimStyles = 64;
constexpr int kCadMaxBlocks = 256;

constexpr int kCadDefaultColor = 256;  // by layer; 0 is by block

enum CadTableKind {
    kCadTableAny = 0,  // only for searches by name or id
    kCadTableDimStyle = 4,
    kCadTableLayer = 8,
    kCadTableLineType = 16,
    kCadTableTextStyle = 32,
};

// Modes of the find operations.
enum CadFindMode {
    kCadFindFirst = 1,
    kCadFindLast = 2,
    kCadFindNext = 4,
    kCadFindPrevious = 8,
    kCadFindByName = 0x200,
    kCadFindById = 0x400,
};

enum CadEntityKind : uint16_t {
    kCadLine = 1,
    kCadPoint = 2,
    kCadCircle = 3,
    kCadEllipse = 5,
    kCadText = 7,
    kCadArc = 8,
    kCadSolid = 11,
    kCadInsert = 14,
    kCadPolyline = 19,
    kCadDimension = 23,
    kCadHatch = 103,
    kCadSpline = 104,
    kCadMText = 105,
};

struct CadLayer {
    int32_t id;
    char name[kCadNameSize];
    uint8_t flags;
    int16_t color;  // negative: layer is off
    int32_t lineTypeId;
};

struct CadLineType {
    int32_t id;
    char name[kCadNameSize];
    uint8_t flags;
    char description[kCadDescriptionSize];
    int16_t elementCount;
    double dashLengths[kCadMaxDashes];  // > 0 dash, < 0 gap, 0 dot
    double patternLength;
};

struct CadTextStyle {
    int32_t id;
    char name[kCadNameSize];
    uint8_t flags;
    uint8_t generationFlags;
    char fontFile[kCadNameSize];
    double obliqueAngle;
    double height;
    double widthFactor;
    double lastHeight;
};

struct CadDimStyle {
    int32_t id;
    char name[kCadNameSize];
    uint8_t flags;
    double arrowSize;
    char arrow1[kCadArrowNameSize];
    char arrow2[kCadArrowNameSize];
    int16_t dimLineColor;
    int16_t extLineColor;
    int16_t textColor;
    double dimLineExtension;
    double extLineExtension;
    double extLineOffset;
    double textGap;
    double textHeight;
    uint8_t textPlacement;  // 0 centred in a gap of the line, 1 above the line
    int32_t textStyleId;
};

// Any table entry; every entry begins with its id and name.
union CadTableEntry {
    CadLayer layer;
    CadLineType lineType;
    CadTextStyle textStyle;
    CadDimStyle dimStyle;
};

// Entity records of model space or of one block, back to back in one buffer.
struct CadEntityStore {
    uint8_t* memory;
    uint32_t capacity;    // bytes
    uint32_t usedEnd;     // just past the last record
    uint32_t lastOffset;  // offset of the last record
    uint32_t cursor;      // record that the next "next" step reads
    uint32_t count;
};

struct CadBlock {
    int32_t id;
    char name[kCadNameSize];
    uint8_t flags;  // 1 for blocks generated for dimensions
    double baseX, baseY, baseZ;
    int32_t layerId;  // 0 when the layer was not found
    CadEntityStore entities;
};

struct CadEntityHeader {
    uint16_t kind;  // CadEntityKind
    char lineTypeName[kCadNameSize];
    int32_t id;
    int32_t layerId;
    int32_t lineTypeId;
    int32_t erased;
    int16_t color;  // 0 by block, 1-255 palette, 256 by layer
    double thickness;
    double lineTypeScale;
    double extrusion[3];
    int16_t lineweight;
    uint32_t previousOffset;
    uint32_t endOffset;
    uint32_t handle;  // DXF group 5 of arcs, else 0
};

struct CadPoint {
    double x, y, z;
};

struct CadVertex {
    double x, y, z;
    double bulge;  // tan(included angle / 4) of the arc to the next vertex
};

struct CadLine {
    double x1, y1, z1;
    double x2, y2, z2;
};

struct CadCircle {
    double cx, cy, cz;
    double radius;
};

struct CadEllipse {
    double cx, cy, cz;
    double majorX, majorY, majorZ;  // major-axis end relative to the centre
    double extrusionX, extrusionY, extrusionZ;
    double ratio;
    double startParam, endParam;  // radians
};

struct CadArc {
    double cx, cy, cz;
    double radius;
    double startAngle, endAngle;  // degrees
};

struct CadSolid {
    CadPoint corners[4];
};

struct CadInsert {
    double x, y, z;
    double xScale, yScale, zScale;
    double rotation;  // degrees
    int32_t blockId;
};

struct CadPolyline {
    CadVertex* vertices;  // owned by the stored entity
    uint32_t vertexCount;
    uint16_t flags;  // bit 0: closed
};

// TEXT and MTEXT.
struct CadText {
    double x, y, z;
    double height;
    double rotation;
    double widthFactor;
    uint8_t attachment;  // MTEXT group 71
    uint16_t alignment;  // low byte horizontal (72), high byte vertical (73)
    double x2, y2, z2;   // second alignment point; MTEXT: direction vector
    int32_t styleId;
    char text[kCadTextSize];
};

struct CadDimension {
    double x1, y1, z1;  // first definition point
    double x2, y2, z2;  // second definition point
    double textAngle;   // degrees; also the direction of the dimension line
    double xd, yd, zd;  // dimension line point
    int32_t blockId;    // block holding the generated geometry
    int32_t dimStyleId;
    char text[kCadDimTextSize];
};

enum CadHatchPathKind : uint8_t {
    kCadHatchVertices = 1,
    kCadHatchSpline = 2,
    kCadHatchArc = 3,
    kCadHatchEllipticArc = 4,
};

struct CadHatchPath {
    uint8_t kind;  // CadHatchPathKind
    CadVertex* vertices;  // kind 1, owned
    uint32_t vertexCount;
    uint32_t controlCount;  // kind 2
    CadPoint* controlPoints;  // kind 2, owned
    double cx, cy, cz;  // kinds 3 and 4
    double radius;      // kind 3
    double majorX, majorY, majorZ;  // kind 4
    double ratio;                   // kind 4
    double start, end;  // kind 3: degrees; kind 4: parameters
};

struct CadHatch {
    uint32_t pathCount;
    CadHatchPath* paths;  // owned
};

struct CadSpline {
    uint16_t flags;
    uint16_t degree;
    uint32_t knotCount;
    uint32_t controlCount;
    uint32_t fitCount;
    double* knots;            // owned
    CadPoint* controlPoints;  // owned
    CadPoint* fitPoints;      // owned
};

// Room for the data record of any kind.
union CadEntityData {
    CadLine line;
    CadPoint point;
    CadCircle circle;
    CadEllipse ellipse;
    CadText text;
    CadArc arc;
    CadSolid solid;
    CadInsert insert;
    CadPolyline polyline;
    CadDimension dimension;
    CadHatch hatch;
    CadSpline spline;
};

// Output rectangle and world window of a drawing's view.
struct CadView {
    int32_t valid;
    int32_t left, top, right, bottom;  // device pixels
    double xMin, yMin;
    double xMax, yMax;
    double unitsFactor;  // device units per drawing unit before scaling
    double zoom;
    double xScale, yScale;
};

// The record behind a drawing handle.
struct CadDrawing {
    CadLayer layers[kCadMaxLayers];
    CadLineType lineTypes[kCadMaxLineTypes];
    CadTextStyle textStyles[kCadMaxTextStyles];
    CadDimStyle dimStyles[kCadMaxDimStyles];
    uint32_t layerCount, lineTypeCount, textStyleCount, dimStyleCount;
    uint32_t layerCursor, lineTypeCursor, textStyleCursor, dimStyleCursor;
    CadEntityStore modelSpace;
    CadBlock blocks[kCadMaxBlocks];
    uint32_t blockCount;
    uint32_t blockCursor;
    int32_t idCounter;  // last id handed out
    int32_t highestDimBlock;  // largest n of a block named "*D<n>"
    int32_t valid;
    CadView view;
};
