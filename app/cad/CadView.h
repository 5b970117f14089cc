#pragma once

// The view of a drawing: the output rectangle in device pixels, the window of
// drawing coordinates shown there, and the per-axis scales that painting
// uses. Extents are the box of the model-space LINEs of colour 1, which act
// as the drawing's frame.

#include "app/cad/CadTypes.h"

// Box in drawing coordinates; top >= bottom and right >= left when anything
// was found.
struct CadExtents {
    double top, left, bottom, right;
};

// Output rectangle (left, top, left + width, top + height); zoom 1, units
// factor 20, x min = y min = 0. Gives 1, or 0 for a null handle.
int CadSetViewport(CadHandle drawing, int left, int top, int width, int height);
// The whole view record; its valid field is the drawing's valid flag.
int CadGetView(CadHandle drawing, CadView* view);
// Copies the record in (its valid field becomes the drawing's valid flag) and
// recomputes x max and y max from the rectangle, zoom, units factor and minima.
int CadSetView(CadHandle drawing, const CadView* view);
// A drawing without colour-1 lines gives top = lowest double, left = largest,
// bottom = largest, right = lowest.
int CadGetExtents(CadHandle drawing, CadExtents* extents);
// Maps the extents onto the output rectangle inset by 10 pixels, each axis
// with its own scale. A drawing without colour-1 lines gets both scales 0
// and keeps the rest of its view.
int CadZoomExtents(CadHandle drawing);

// ---- For the engine's painters ----

// Placement of a block's entities: insertion point, scales, rotation in
// degrees. The default is the identity of model space.
struct CadInsertion {
    double x = 0, y = 0;
    double xScale = 1, yScale = 1;
    double rotation = 0;
};

struct CadPixel {
    int x, y;
};

// Conversion to an integer towards zero; NaN gives 0 and values beyond the
// int range are clamped.
int CadTrunc(double v);

// Drawing point -> device pixel through the insertion and the view.
CadPixel CadMapPoint(const CadView& view, const CadInsertion& insertion, double x, double y);

// The extents of a locked drawing.
CadExtents CadDrawingExtents(const CadDrawing& d);
