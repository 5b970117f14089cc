#pragma once

// Paints the model-space entities of a drawing onto a QPainter through the
// drawing's view. Every entity is drawn with the painter's pen colour and
// width; the entity colour only decides whether it is drawn (colours 1 and 2
// are not), and the line type "ACAD_ISO03W100" makes the pen dashed. Hatches
// are painted first, filled with the painter's brush; then LINE, CIRCLE,
// ELLIPSE, ARC, POLYLINE, SPLINE and MTEXT. Blocks are not entered.
//
// The pen style, the brush (circles set none) and the font stay as the
// painters left them.

#include <cstdint>

#include <QPoint>

#include "app/cad/CadTypes.h"

class QPainter;
class QPainterPath;
struct CadInsertion;

// 0 when the drawing cannot be locked, the painter is null, or the larger of
// |x scale| and |y scale| exceeds 20 times the smaller (both 0 is accepted);
// else paints and gives 1.
int CadPaint(CadHandle drawing, QPainter* painter);

// ---- For the engine's painters ----

// Paints one record: pass 1 paints HATCH only, pass 2 the other kinds.
// Records of colour 1 or 2 are skipped.
void CadPaintRecord(QPainter* painter, const CadView& view, const CadEntityHeader& header,
                    const CadEntityData& data, int pass);

// Centre and radius of the arc of a bulge from (x0, y0) to (x1, y1), computed
// in single precision. False for a chord of length 0.
bool CadBulgeArc(double x0, double y0, double x1, double y1, double bulge, double* cx,
                 double* cy, double* radius);

// The angle (degrees) of a point seen from a centre in device pixels (y
// down), scaled by the axis ratio q of the arc's rectangle.
double CadDeviceAngle(double cx, double cy, double px, double py, double q);

// Adds the lines of a hatch vertex chain, bulges as arcs, to a path.
void CadPathAddVertexChain(QPainterPath* path, const CadView& view, const CadInsertion& insertion,
                           const CadVertex* vertices, uint32_t count);
