/*
 * Computes the bounding box of one entity from its data record. CadGetEntityExtents copies the
 * record and passes it to Extents, which answers plain kinds directly and sends inserts to
 * InsertExtents; that uses WalkBlock, which calls Extents again for the entities of the block. One
 * Walk goes through the whole recursion and remembers finished and open blocks, so nested inserts
 * come to an end and a block's result is used again.
 */
#include "app/cad/CadEntityExtents.h"

#include <algorithm>
#include <cstring>
#include <cfloat>
#include <map>
#include <vector>

#include "app/cad/CadModel.h"

namespace {

void Widen(CadExtents* e, double x, double y) {
    e->top = std::max(e->top, y);
    e->left = std::min(e->left, x);
    e->bottom = std::min(e->bottom, y);
    e->right = std::max(e->right, x);
}

// Each side starts at the far wrong end, so the first finite value compared with it under max or
// min takes its place.
CadExtents Empty() { return CadExtents{-DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX}; }

// What the entities of one block give, side by side (top, left, bottom,
// right): the largest and the smallest value over the entities with a box.
// An insert scales a side by its factor, which turns the smallest into the
// largest when the factor is negative; so each block is walked once per
// measurement, however often it is inserted.
struct BlockSides {
    bool any = false;
    double hi[4] = {-DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX};
    double lo[4] = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
};

struct Walk {
    std::vector<int32_t> open;             // blocks being walked: an insert of one adds nothing
    std::map<int32_t, BlockSides> blocks;  // blocks walked in this measurement
};

int Extents(CadHandle h, const CadEntityHeader& header, const CadEntityData& data,
            CadExtents* box, Walk* walk);

const BlockSides* WalkBlock(CadHandle h, const CadBlock& block, Walk* walk) {
    // A block enters this map only after it has left the open list, so a hit here is always a
    // complete result.
    auto known = walk->blocks.find(block.id);
    if (known != walk->blocks.end()) return &known->second;
    if (std::find(walk->open.begin(), walk->open.end(), block.id) != walk->open.end()) return nullptr;
    walk->open.push_back(block.id);
    BlockSides sides;
    CadEntityHeader eh{};
    CadEntityData ed;
    // The position of this loop is the cursor in the block's own store. Nested calls walk other
    // blocks, and the open list keeps this one from being entered again, so the recursion does not
    // disturb it.
    for (int mode = kCadFindFirst; CadFindEntity(h, block.name, &eh, &ed, mode);
         mode = kCadFindNext) {
        CadExtents b;
        if (!Extents(h, eh, ed, &b, walk)) continue;
        const double v[4] = {b.top, b.left, b.bottom, b.right};
        for (int k = 0; k < 4; ++k) {
            sides.hi[k] = std::max(sides.hi[k], v[k]);
            sides.lo[k] = std::min(sides.lo[k], v[k]);
        }
        sides.any = true;
    }
    walk->open.pop_back();
    // Entries of a std::map stay where they are when others are added, so the pointer remains
    // valid for the rest of the measurement.
    return &walk->blocks.emplace(block.id, sides).first->second;
}

int InsertExtents(CadHandle h, const CadInsert& ins, CadExtents* box, Walk* walk) {
    *box = Empty();
    CadBlock block{};
    block.id = ins.blockId;
    // Also fills in the name, which WalkBlock needs to read the block's entities.
    if (!CadFindBlock(h, kCadFindById, &block)) return 1;
    const BlockSides* s = WalkBlock(h, block, walk);
    if (!s || !s->any) return 1;
    // The largest (or smallest) of value × scale + offset over the entities.
    auto most = [](const BlockSides& b, int k, double scale, double offset, bool largest) {
        // A negative scale swaps the roles: values 2 and 5 with scale -1 and offset 10 become 8
        // and 5, so the largest result comes from the smallest value.
        const bool hi = largest == (scale >= 0);
        return (hi ? b.hi[k] : b.lo[k]) * scale + offset;
    };
    box->top = std::max(box->top, most(*s, 0, ins.yScale, ins.y, true));
    box->left = std::min(box->left, most(*s, 1, ins.xScale, ins.x, false));
    box->bottom = std::min(box->bottom, most(*s, 2, ins.yScale, ins.y, false));
    box->right = std::max(box->right, most(*s, 3, ins.xScale, ins.x, true));
    return 1;
}

int Extents(CadHandle h, const CadEntityHeader& header, const CadEntityData& data,
            CadExtents* box, Walk* walk) {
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
            // A text height of 2.5 and a gap of 0.5 move every side out by 3. If the style is not
            // found, the box covers just the three points.
            const double grow = style.textHeight + style.textGap;
            box->top += grow;
            box->right += grow;
            box->left -= grow;
            box->bottom -= grow;
        }
        return 1;
    }
    case kCadInsert:
        return InsertExtents(h, data.insert, box, walk);
    default:
        return 0;
    }
}

}  // namespace

int CadGetEntityExtents(CadHandle drawing, const CadEntityHeader* header, const void* data,
                        CadExtents* box) {
    if (!CadLockDrawing(drawing) || !header || !data || !box) return 0;
    const size_t n = CadEntityDataSize(header->kind);
    // An unknown kind has size 0 and is refused before data is read.
    if (n == 0) return 0;
    CadEntityData copy;
    // The caller's data may be only as long as its kind needs, so exactly n bytes are read.
    std::memcpy(&copy, data, n);
    Walk walk;
    const int result = Extents(drawing, *header, copy, box, &walk);
    CadUnlockDrawing(drawing);
    return result;
}
