#pragma once

// Single-precision 2-D affine transforms in the layout of the device
// context's world transform, so one is handed to SetWorldTransform as it
// stands: (x, y) maps to (eM11*x + eM21*y + eDx, eM12*x + eM22*y + eDy). The
// product of T with S applies T first and S second. A transform is singular
// when eM11*eM22 == eM12*eM21 (in single precision).
//
// Refusals give 0 and leave the transform as it was (a composite operation
// refused half-way keeps the steps already applied); successes give 1.

#include "platform/dc/DeviceContext.h"

using CadXform = dc::Xform;

struct CadTriangle {
    float x0, y0, x1, y1, x2, y2;
};

bool CadXformSingular(const CadXform& t);
int CadXformIdentity(CadXform* t);
int CadXformCopy(CadXform* t, const CadXform& source);
int CadXformMultiply(CadXform* t, const CadXform& s);
int CadXformTranslate(CadXform* t, float dx, float dy);
// Scales the mapped points: x outputs by sx, y outputs by sy.
int CadXformScale(CadXform* t, float sx, float sy);
int CadXformScaleAt(CadXform* t, float sx, float sy, float px, float py);
// Rotation (cos r, sin r, -sin r, cos r) about (px, py).
int CadXformRotateAt(CadXform* t, float r, float px, float py);
// Translation by (-px, -py), then the rotation, without translating back.
int CadXformMoveRotate(CadXform* t, float r, float px, float py);
int CadXformInvert(CadXform* t);
// Maps (0, 0), (1, 0), (0, 1) onto the three points; 0 when they are in line
// (the transform is set all the same).
int CadXformFromTriangle(CadXform* t, float x0, float y0, float x1, float y1, float x2, float y2);
// Carries the points of the first triangle onto those of the second; 0 when
// either is degenerate.
int CadXformMapTriangle(CadXform* t, const CadTriangle& first, const CadTriangle& second);
// World coordinates to device pixels of the context: its world transform, then
// minus the window origin, times viewport extent over window extent, plus the
// viewport origin. 0 when the world transform cannot be read.
int CadXformFromDc(CadXform* t, dc::HDC dc);
void CadXformApply(const CadXform& t, double x, double y, double* outX, double* outY);
