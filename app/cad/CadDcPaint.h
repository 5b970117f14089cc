#pragma once

// Painting of single entities into a device context (platform/dc), with the
// context's own pens: dashed line types get a user-styled pen or are drawn by
// emulation, ellipses and bulges are device-context arcs under a rotating
// world transform, short splines are 4 samples (3 lines). Points are mapped
// with the drawing's view and an insertion (offset a, b, scales c, d and,
// where given, a rotation phi in degrees). The caller picks the operation for
// each entity; nothing here is locked, and nothing keeps state.
//
// Painters that make a pen select it first, select the previous pen back and
// delete their own at the end, and give the result of that deletion.

#include <cstdint>

#include "app/cad/CadTypes.h"
#include "app/cad/CadView.h"
#include "platform/dc/DeviceContext.h"
#include "platform/dc/GdiplusPen.h"

class QPainterPath;

// The DXF colour index palette, 0x00BBGGRR.
extern const dc::ColorRef (&CadPalette)[256];

// "ACAD_ISO03W100": a geometric black pen with the user style 10 on, 6 off;
// any other line type a red solid hairline pen. The caller selects and
// deletes it.
dc::HPEN CadDcCreateLineTypePen(const CadEntityHeader& header);
// Opaque black, width = the lineweight (5 gives 3.0, 9 gives 5.0); dashed
// 10, 6 for "ACAD_ISO03W100". *pen is null when it cannot be made.
void CadGdiplusCreatePen(dc::gdiplus::Pen** pen, const CadEntityHeader& header);
void CadGdiplusDeletePen(dc::gdiplus::Pen* pen);

// Palette index of an entity by the colour rule (by-block and by-layer take
// the layer's colour; an explicit colour on a layer that is off gives -1).
// -1 also for any result outside 0 ... 255.
int CadDcEntityColor(const CadDrawing& drawing, const CadEntityHeader& header);
// A solid hairline pen of the entity's palette colour, selected and at once
// selected out and deleted; nothing for an entity without a colour.
void CadDcColorPen(const CadDrawing& drawing, dc::HDC context, const CadEntityHeader& header);
// Nothing for an erased or TEXT entity or one without a colour; otherwise a
// black hairline pen is selected, the entity's line type looked up, and the
// pen selected out and deleted. Draws nothing.
void CadDcEntityFrame(const CadDrawing& drawing, dc::HDC context, const CadEntityHeader& header);

// Line between the mapped points (no rotation); gives LineTo's result.
int CadDcPaintLine(const CadDrawing& drawing, dc::HDC context, float x1, float y1, float x2,
                   float y2, double a, double b, double c, double d);
// Move to (x1, y1) and a line to (x2, y2), device pixels.
int CadDcSegment(dc::HDC context, int x1, int y1, int x2, int y2);
// The line in the line type's dash pattern times the pattern scale, starting
// at the phase; each piece scaled by (xScale, yScale) and mapped with the
// insertion point and rotation. Gives the index of the gap it ends in, or the
// result of the last piece. 0, drawing nothing, for a line type without
// elements, a pattern length that is not positive or a line of length 0.
int CadDcPaintDashedLine(const CadDrawing& drawing, dc::HDC context, const CadLineType& lineType,
                         double x1, double y1, double x2, double y2, double patternScale,
                         double phase, double insertX, double insertY, double xScale,
                         double yScale, double rotation);
// Vertex chain with bulge arcs; the first vertex is moved to (flag set) or a
// line drawn to it. No closing segment.
void CadDcPaintVertexChain(const CadDrawing& drawing, dc::HDC context, const CadVertex* vertices,
                           uint32_t count, bool moveFirst, double a, double b, double c,
                           double d, double phi);
void CadDcPaintPolyline(const CadDrawing& drawing, dc::HDC context, const CadVertex* vertices,
                        uint32_t count, double a, double b, double c, double d, double phi);
// Up to 20 control points: 4 samples of the cubic over the points with the
// first and last tripled (3 lines); more: the control polygon. 0, drawing
// nothing, without control points.
int CadDcPaintSpline(const CadDrawing& drawing, dc::HDC context, const CadEntityHeader& header,
                     const CadSpline& spline, double a, double b, double c, double d,
                     double phi);
// One device-context arc under a world transform that rotates about the
// mapped centre.
int CadDcPaintEllipse(const CadDrawing& drawing, dc::HDC context, const CadEntityHeader& header,
                      const CadEllipse& ellipse, double a, double b, double c, double d);
// The same arc with its axes measured in device pixels first.
int CadDcPaintEllipseDevice(const CadDrawing& drawing, dc::HDC context,
                            const CadEntityHeader& header, const CadEllipse& ellipse, double a,
                            double b, double c, double d);
// Adds the axis-parallel elliptic arc (the rotation is not used) to the path.
void CadPathAddEllipticArc(const CadDrawing& drawing, const CadEllipse& ellipse, double a,
                           double b, double c, double d, QPainterPath* path);
// Fills the outline of the model-space entities with the grey stock brush;
// gives 1. The handle list has no effect.
int CadDcFill(const CadDrawing& drawing, dc::HDC context, const uint16_t* handles, int count);

// Start, end and device rotation of an ellipse.
struct CadEllipseFrame {
    double start, end, rotation;
};
CadEllipseFrame CadDcEllipseFrame(const CadEllipse& ellipse);

struct CadVector3f {
    float x, y, z;
};
// Radians: pi/2 when the product of the lengths is below 1e-6.
float CadVectorAngle(const CadVector3f& a, const CadVector3f& b);
// Arc about the centre with half the width and height (truncated), radials
// at the start and end angles (radians).
int CadDcArc(dc::HDC context, int x, int y, int width, int height, float start, float end);
void CadMinMax4(int a, int b, int c, int d, int* minimum, int* maximum);
// Logical to device coordinates of the context, in place, keeping fractions
// (rounded half away from zero in the sense of +/- 0.5). z is unchanged.
void CadDcLogicalToDevice(dc::HDC context, CadPoint* points, int count);
bool CadSegmentVisible(const CadView& view, int x1, int y1, int x2, int y2);
double CadSquaredDistance(double x1, double y1, double x2, double y2);
double CadDistance(double x1, double y1, double x2, double y2);
