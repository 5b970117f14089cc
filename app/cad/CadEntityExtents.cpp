#include "app/cad/CadEntityExtents.h"

#include <algorithm>
#include <cstring>
#include <cfloat>
#include <vector>

#include "app/cad/CadModel.h"

namespace {

void Widen(CadExtents* e, double x, double y) {
    e->top = std::max(e->top, y);
    e->left = std::min(e->left, x);
    e->bottom = std::min(e->bottom, y);
    e->right = std::max(e->right, x);
}

CadExtents Empty() { return CadExtents{-DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX}; }

int Extents(CadHandle h, const CadEntityHeader& header, const CadEntityData& data,
            CadExtents* box, std::vector<int32_t>* walking);

int InsertExtents(CadHandle h, const CadInsert& ins, CadExtents* box,
                  std::vector<int32_t>* walking) {
    *box = Empty();
    CadBlock block{};
    block.id = ins.blockId;
    if (!CadFindBlock(h, kCadFindById, &block)) return 1;
    if (std::find(walking->begin(), walking->end(), block.id) != walking->end()) return 1;
    walking->push_back(block.id);
    CadEntityHeader eh{};
    CadEntityData ed;
    for (int mode = kCadFindFirst; CadFindEntity(h, block.name, &eh, &ed, mode);
         mode = kCadFindNext) {
        CadExtents b;
        if (!Extents(h, eh, ed, &b, walking)) continue;
        box->top = std::max(box->top, b.top * ins.yScale + ins.y);
        box->left = std::min(box->left, b.left * ins.xScale + ins.x);
        box->bottom = std::min(box->bottom, b.bottom * ins.yScale + ins.y);
        box->right = std::max(box->right, b.right * ins.xScale + ins.x);
    }
    walking->pop_back();
    return 1;
}

int Extents(CadHandle h, const CadEntityHeader& header, const CadEntityData& data,
            CadExtents* box, std::vector<int32_t>* walking) {
    switch (header.kind) {
    case kCadLine: {
        const CadLine& l = data.line;
        *box = {std::max(l.y1, l.y2), std::min(l.x1, l.x2), std::min(l.y1, l.y2),
                std::max(l.x1, l.x2)};
        return 1;
    }
    case kCadPoint:
        *box = {data.point.y, data.point.x, data.point.y, data.point.x};
        return 1;
    case kCadCircle: {
        const CadCircle& c = data.circle;
        *box = {c.cy + c.radius, c.cx - c.radius, c.cy - c.radius, c.cx + c.radius};
        return 1;
    }
    case kCadSolid: {
        const CadPoint* p = data.solid.corners;
        *box = {p[0].y, p[0].x, p[0].y, p[0].x};
        for (int i = 1; i < 4; ++i) Widen(box, p[i].x, p[i].y);
        return 1;
    }
    case kCadPolyline: {
        const CadPolyline& pl = data.polyline;
        if (!pl.vertices || pl.vertexCount == 0) return 0;
        *box = {pl.vertices[0].y, pl.vertices[0].x, pl.vertices[0].y, pl.vertices[0].x};
        for (uint32_t i = 1; i < pl.vertexCount; ++i) Widen(box, pl.vertices[i].x, pl.vertices[i].y);
        return 1;
    }
    case kCadDimension: {
        const CadDimension& d = data.dimension;
        *box = {d.y1, d.x1, d.y1, d.x1};
        Widen(box, d.x2, d.y2);
        Widen(box, d.xd, d.yd);
        CadDimStyle style{};
        style.id = d.dimStyleId;
        if (CadFindTableEntry(h, kCadTableDimStyle, kCadFindById, &style)) {
            const double grow = style.textHeight + style.textGap;
            box->top += grow;
            box->right += grow;
            box->left -= grow;
            box->bottom -= grow;
        }
        return 1;
    }
    case kCadInsert:
        return InsertExtents(h, data.insert, box, walking);
    default:
        return 0;
    }
}

}  // namespace

int CadGetEntityExtents(CadHandle drawing, const CadEntityHeader* header, const void* data,
                        CadExtents* box) {
    if (!CadLockDrawing(drawing) || !header || !data || !box) return 0;
    const size_t n = CadEntityDataSize(header->kind);
    if (n == 0) return 0;
    CadEntityData copy;
    std::memcpy(&copy, data, n);
    std::vector<int32_t> walking;
    const int result = Extents(drawing, *header, copy, box, &walking);
    CadUnlockDrawing(drawing);
    return result;
}
