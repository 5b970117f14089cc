#pragma once

// Device contexts over QPainter, shaped after the GDI calls the CAD painters
// make. A context draws in logical coordinates; a point reaches the painter's
// device through the world transform (only in the advanced graphics mode) and
// then the window-to-viewport mapping:
//   device = viewport origin + (world(p) - window origin) * viewport extent / window extent.
// The painter's own transform is not used: drawing happens with an identity
// painter transform, in device pixels.
//
// Pens of width 0 draw one device pixel wide whatever the mapping. Between
// BeginPath and EndPath drawing calls add to the context's path instead of
// painting; FillPath fills that path with the selected brush and discards it.
//
// Objects are plain heap objects behind handles. An object selected into a
// context cannot be deleted (DeleteObject fails) until it is selected out;
// stock objects are never deleted. One thread uses a context at a time.

#include <cstdint>
#include <vector>

#include <QPainterPath>

class QPainter;
class QColor;

namespace dc {

// 0x00BBGGRR.
using ColorRef = uint32_t;

constexpr ColorRef Rgb(int r, int g, int b) {
    return ColorRef(uint8_t(r)) | (ColorRef(uint8_t(g)) << 8) | (ColorRef(uint8_t(b)) << 16);
}
constexpr int RedOf(ColorRef c) { return int(c & 0xFF); }
constexpr int GreenOf(ColorRef c) { return int((c >> 8) & 0xFF); }
constexpr int BlueOf(ColorRef c) { return int((c >> 16) & 0xFF); }
QColor ToQColor(ColorRef c);

// Six single-precision values in the order of the system's transform record:
// (x, y) maps to (eM11*x + eM21*y + eDx, eM12*x + eM22*y + eDy).
struct Xform {
    float eM11, eM12, eM21, eM22, eDx, eDy;
};

struct Point {
    int x = 0, y = 0;
};

struct Size {
    int cx = 0, cy = 0;
};

// Pen styles and flags.
constexpr uint32_t PS_SOLID = 0;
constexpr uint32_t PS_DASH = 1;
constexpr uint32_t PS_DOT = 2;
constexpr uint32_t PS_NULL = 5;
constexpr uint32_t PS_USERSTYLE = 7;
constexpr uint32_t PS_STYLE_MASK = 0xF;
constexpr uint32_t PS_ENDCAP_SQUARE = 0x100;
constexpr uint32_t PS_JOIN_MITER = 0x2000;
constexpr uint32_t PS_GEOMETRIC = 0x10000;

constexpr uint32_t BS_SOLID = 0;
constexpr uint32_t BS_NULL = 1;

struct LogBrush {
    uint32_t style = BS_SOLID;
    ColorRef color = 0;
};

constexpr int AD_COUNTERCLOCKWISE = 1;
constexpr int AD_CLOCKWISE = 2;
constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;

class DeviceContext;

class GdiObject {
public:
    enum Kind { kPen, kBrush };
    virtual ~GdiObject() = default;
    Kind kind() const { return m_kind; }

protected:
    explicit GdiObject(Kind kind) : m_kind(kind) {}

private:
    friend class DeviceContext;
    friend bool DeleteObject(GdiObject* object);
    friend GdiObject* GetStockObject(int which);
    friend GdiObject* SelectObject(DeviceContext* dc, GdiObject* object);
    Kind m_kind;
    int m_selections = 0;
    bool m_stock = false;
};

class Pen : public GdiObject {
public:
    Pen(uint32_t style, int width, ColorRef color, std::vector<uint32_t> userStyle)
        : GdiObject(kPen), style(style), width(width), color(color),
          userStyle(std::move(userStyle)) {}
    const uint32_t style;  // style with end cap, join and type flags
    const int width;
    const ColorRef color;
    const std::vector<uint32_t> userStyle;  // on, off, ... for PS_USERSTYLE
};

class Brush : public GdiObject {
public:
    Brush(uint32_t style, ColorRef color) : GdiObject(kBrush), style(style), color(color) {}
    const uint32_t style;
    const ColorRef color;
};

using HGDIOBJ = GdiObject*;
using HPEN = Pen*;
using HBRUSH = Brush*;

class DeviceContext {
public:
    // Draws onto an active painter, which must outlive the context. Starts
    // with the black pen and the white brush selected, the position at (0, 0),
    // counter-clockwise arcs, the compatible graphics mode, an identity world
    // transform and the identity mapping (origins 0, extents 1).
    explicit DeviceContext(QPainter* painter);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    QPainter* painter() const { return m_painter; }
    // The path as it stands (device coordinates); for inspection.
    const QPainterPath& path() const { return m_path; }
    bool pathOpen() const { return m_pathOpen; }

private:
    friend GdiObject* SelectObject(DeviceContext*, GdiObject*);
    friend bool MoveToEx(DeviceContext*, int, int, Point*);
    friend bool LineTo(DeviceContext*, int, int);
    friend bool Arc(DeviceContext*, int, int, int, int, int, int, int, int);
    friend bool ArcTo(DeviceContext*, int, int, int, int, int, int, int, int);
    friend int SetArcDirection(DeviceContext*, int);
    friend int GetArcDirection(DeviceContext*);
    friend int SetGraphicsMode(DeviceContext*, int);
    friend int GetGraphicsMode(DeviceContext*);
    friend bool SetWorldTransform(DeviceContext*, const Xform*);
    friend bool GetWorldTransform(DeviceContext*, Xform*);
    friend bool SetWindowOrgEx(DeviceContext*, int, int, Point*);
    friend bool SetWindowExtEx(DeviceContext*, int, int, Size*);
    friend bool SetViewportOrgEx(DeviceContext*, int, int, Point*);
    friend bool SetViewportExtEx(DeviceContext*, int, int, Size*);
    friend bool GetWindowOrgEx(DeviceContext*, Point*);
    friend bool GetWindowExtEx(DeviceContext*, Size*);
    friend bool GetViewportOrgEx(DeviceContext*, Point*);
    friend bool GetViewportExtEx(DeviceContext*, Size*);
    friend bool BeginPath(DeviceContext*);
    friend bool EndPath(DeviceContext*);
    friend bool FillPath(DeviceContext*);

    QPointF ToDevice(double x, double y) const;
    // Adds the arc of a GDI rectangle and radials to a path in device
    // coordinates; gives the logical end point of the arc.
    QPointF AddArc(QPainterPath* path, int left, int top, int right, int bottom, int xs, int ys,
                   int xe, int ye, bool connect) const;
    void Stroke(const QPainterPath& devicePath);

    QPainter* m_painter;
    HPEN m_pen;
    HBRUSH m_brush;
    QPointF m_position;  // logical
    int m_arcDirection = AD_COUNTERCLOCKWISE;
    int m_graphicsMode = GM_COMPATIBLE;
    Xform m_world{1, 0, 0, 1, 0, 0};
    Point m_windowOrg, m_viewportOrg;
    Size m_windowExt{1, 1}, m_viewportExt{1, 1};
    bool m_pathOpen = false;   // between BeginPath and EndPath
    bool m_pathReady = false;  // EndPath closed a path that FillPath may use
    QPainterPath m_path;
};

using HDC = DeviceContext*;

HPEN CreatePen(uint32_t style, int width, ColorRef color);
// PS_USERSTYLE takes styleCount entries (1 to 16) from styles; other styles
// need styleCount 0. Null for a bad style array or a brush other than solid.
HPEN ExtCreatePen(uint32_t style, int width, const LogBrush* brush, uint32_t styleCount,
                  const uint32_t* styles);
HBRUSH CreateSolidBrush(ColorRef color);
HGDIOBJ GetStockObject(int which);
// Selects a pen or a brush and gives the one it replaces; null for null
// arguments.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// False while the object is selected into a context, and for null.
bool DeleteObject(HGDIOBJ object);

bool MoveToEx(HDC dc, int x, int y, Point* previous);
bool LineTo(HDC dc, int x, int y);
// Elliptic arc in the rectangle from the point where the start radial meets
// the ellipse to where the end radial meets it, in the arc direction; equal
// radials give the whole ellipse. Arc leaves the position alone; ArcTo draws
// a line from the position to the arc's start and ends at the arc's end.
bool Arc(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
bool ArcTo(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
// Both give the previous value, 0 for an invalid one.
int SetArcDirection(HDC dc, int direction);
int GetArcDirection(HDC dc);
int SetGraphicsMode(HDC dc, int mode);
int GetGraphicsMode(HDC dc);
// Fails outside the advanced graphics mode.
bool SetWorldTransform(HDC dc, const Xform* xform);
bool GetWorldTransform(HDC dc, Xform* xform);
// Extents of 0 are refused.
bool SetWindowOrgEx(HDC dc, int x, int y, Point* previous);
bool SetWindowExtEx(HDC dc, int cx, int cy, Size* previous);
bool SetViewportOrgEx(HDC dc, int x, int y, Point* previous);
bool SetViewportExtEx(HDC dc, int cx, int cy, Size* previous);
bool GetWindowOrgEx(HDC dc, Point* origin);
bool GetWindowExtEx(HDC dc, Size* extent);
bool GetViewportOrgEx(HDC dc, Point* origin);
bool GetViewportExtEx(HDC dc, Size* extent);
// BeginPath discards any earlier path. EndPath fails without an open path;
// FillPath fails without a closed one.
bool BeginPath(HDC dc);
bool EndPath(HDC dc);
bool FillPath(HDC dc);

}  // namespace dc
