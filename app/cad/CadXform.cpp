/*
 * Builds, combines, inverts and applies 2-D affine transforms. The operations edit the transform
 * they are given, so a mapping is made by calling the steps in the order in which points should
 * pass through them. Scaling and rotating about a point, the triangle mapping and the
 * device-context mapping are chains of the basic steps. Coefficients are floats, while points are
 * mapped in double precision.
 */
#include "app/cad/CadXform.h"

#include <cmath>

bool CadXformSingular(const CadXform& t) { return t.eM11 * t.eM22 == t.eM12 * t.eM21; }

int CadXformIdentity(CadXform* t) {
    if (!t) return 0;
    *t = CadXform{1, 0, 0, 1, 0, 0};
    return 1;
}

int CadXformCopy(CadXform* t, const CadXform& source) {
    if (!t || CadXformSingular(source)) return 0;
    *t = source;
    return 1;
}

int CadXformMultiply(CadXform* t, const CadXform& s) {
    if (!t || CadXformSingular(s)) return 0;
    // Every new element needs old ones, so the old values are read from a copy while t is
    // overwritten.
    const CadXform a = *t;
    t->eM11 = a.eM11 * s.eM11 + a.eM12 * s.eM21;
    t->eM12 = a.eM11 * s.eM12 + a.eM12 * s.eM22;
    t->eM21 = a.eM21 * s.eM11 + a.eM22 * s.eM21;
    t->eM22 = a.eM21 * s.eM12 + a.eM22 * s.eM22;
    t->eDx = a.eDx * s.eM11 + a.eDy * s.eM21 + s.eDx;
    t->eDy = a.eDx * s.eM12 + a.eDy * s.eM22 + s.eDy;
    return 1;
}

int CadXformTranslate(CadXform* t, float dx, float dy) {
    if (!t) return 0;
    t->eDx += dx;
    t->eDy += dy;
    return 1;
}

int CadXformScale(CadXform* t, float sx, float sy) {
    if (!t || sx == 0 || sy == 0) return 0;
    // eM11, eM21 and eDx make up the x output and the other three the y output, so this equals
    // multiplying by a diagonal matrix.
    t->eM11 *= sx;
    t->eM21 *= sx;
    t->eDx *= sx;
    t->eM12 *= sy;
    t->eM22 *= sy;
    t->eDy *= sy;
    return 1;
}

int CadXformScaleAt(CadXform* t, float sx, float sy, float px, float py) {
    if (!t || sx == 0 || sy == 0) return 0;
    // Moves the fixed point to the origin, scales, and moves it back: with sx 2 and px 3, x = 5
    // goes to 2, 4 and then 7.
    CadXformTranslate(t, -px, -py);
    if (!CadXformMultiply(t, CadXform{sx, 0, 0, sy, 0, 0})) return 0;
    return CadXformTranslate(t, px, py);
}

int CadXformRotateAt(CadXform* t, float r, float px, float py) {
    if (!CadXformMoveRotate(t, r, px, py)) return 0;
    return CadXformTranslate(t, px, py);
}

int CadXformMoveRotate(CadXform* t, float r, float px, float py) {
    if (!t) return 0;
    CadXformTranslate(t, -px, -py);
    // The angle is in radians; a quarter turn carries (1, 0) to (0, 1).
    const float c = std::cos(r), s = std::sin(r);
    return CadXformMultiply(t, CadXform{c, s, -s, c, 0, 0});
}

int CadXformInvert(CadXform* t) {
    if (!t) return 0;
    const CadXform a = *t;
    const float det = a.eM11 * a.eM22 - a.eM21 * a.eM12;
    if (det == 0) return 0;
    t->eM11 = a.eM22 / det;
    t->eM12 = -a.eM12 / det;
    t->eM21 = -a.eM21 / det;
    t->eM22 = a.eM11 / det;
    // The offsets are chosen so that the inverse sends the old (eDx, eDy) back to the origin.
    t->eDx = (a.eM21 * a.eDy - a.eM22 * a.eDx) / det;
    t->eDy = (a.eM12 * a.eDx - a.eM11 * a.eDy) / det;
    return 1;
}

int CadXformFromTriangle(CadXform* t, float x0, float y0, float x1, float y1, float x2,
                         float y2) {
    if (!t) return 0;
    *t = CadXform{x1 - x0, y1 - y0, x2 - x0, y2 - y0, x0, y0};
    return CadXformSingular(*t) ? 0 : 1;
}

int CadXformMapTriangle(CadXform* t, const CadTriangle& a, const CadTriangle& b) {
    if (!t) return 0;
    CadXform from, to;
    if (!CadXformFromTriangle(&from, a.x0, a.y0, a.x1, a.y1, a.x2, a.y2)) return 0;
    if (!CadXformFromTriangle(&to, b.x0, b.y0, b.x1, b.y1, b.x2, b.y2)) return 0;
    // Goes from the first triangle back to the unit corners and on to the second. The work is done
    // on locals, so a refusal leaves t untouched.
    if (!CadXformInvert(&from) || !CadXformMultiply(&from, to)) return 0;
    *t = from;
    return 1;
}

int CadXformFromDc(CadXform* t, dc::HDC context) {
    if (!t) return 0;
    CadXform world;
    if (!dc::GetWorldTransform(context, &world)) return 0;
    dc::Point windowOrg, viewportOrg;
    dc::Size windowExt, viewportExt;
    dc::GetWindowOrgEx(context, &windowOrg);
    dc::GetWindowExtEx(context, &windowExt);
    dc::GetViewportOrgEx(context, &viewportOrg);
    dc::GetViewportExtEx(context, &viewportExt);
    *t = world;
    // The order matters: with window origin 10, extents 200 over 100 and viewport origin 5, x = 30
    // becomes 20, 40 and then 45. The casts to float keep the extent ratio from being an integer
    // division.
    CadXformTranslate(t, float(-windowOrg.x), float(-windowOrg.y));
    CadXformScale(t, float(viewportExt.cx) / float(windowExt.cx),
                  float(viewportExt.cy) / float(windowExt.cy));
    CadXformTranslate(t, float(viewportOrg.x), float(viewportOrg.y));
    return 1;
}

void CadXformApply(const CadXform& t, double x, double y, double* outX, double* outY) {
    const double mx = double(t.eM11) * x + double(t.eM21) * y + double(t.eDx);
    const double my = double(t.eM12) * x + double(t.eM22) * y + double(t.eDy);
    if (outX) *outX = mx;
    if (outY) *outY = my;
}
