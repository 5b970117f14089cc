// The drawing model: ids, table and block limits, entity stores and owned
// arrays, dimension blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/cad/CadModel.h"
#include "tests/cad/CadTestUtil.h"

namespace {

TEST(CadModel, NewDrawingIsEmptyAndHandsOutIdsFrom16) {
    Drawing d;
    ASSERT_TRUE(d.get());
    CadTableEntry e{};
    for (int kind : {kCadTableLayer, kCadTableLineType, kCadTableTextStyle, kCadTableDimStyle})
        EXPECT_EQ(CadFindTableEntry(d, kind, kCadFindFirst, &e), 0) << kind;
    EXPECT_EQ(CadGetBlockCount(d), 0);
    CadEntityHeader h{};
    CadEntityData data;
    EXPECT_EQ(CadFindEntity(d, nullptr, &h, &data, kCadFindFirst), 0);
    // 0x10000 is 65536 bytes, the starting size that the growth test below has to exceed.
    EXPECT_EQ(d.record().modelSpace.capacity, 0x10000u);

    // One counter for table entries, blocks and entities.
    CadLineType lt = MakeLineType("CONTINUOUS");
    EXPECT_EQ(CadAddTableEntry(d, kCadTableLineType, &lt), 16);
    CadBlock b = MakeBlock("B");
    EXPECT_EQ(CadAddBlock(d, &b), 17);
    EXPECT_EQ(AddLine(d, 0, 0, 1, 1), 18);
    // The line goes into block 17 and still takes the next number, so ids do not start again in
    // each store.
    EXPECT_EQ(AddLine(d, 0, 0, 1, 1, 17), 19);
}

TEST(CadModel, NullHandleFails) {
    CadLine line{};
    CadEntityHeader h = MakeHeader(kCadLine);
    CadBlock b = MakeBlock("B");
    EXPECT_EQ(CadDestroyDrawing(nullptr), 0);
    EXPECT_EQ(CadAddEntity(nullptr, 0, &h, &line), 0);
    EXPECT_EQ(CadAddBlock(nullptr, &b), 0);
    // An empty drawing has 0 blocks, so failure needs a different value, -1.
    EXPECT_EQ(CadGetBlockCount(nullptr), -1);
}

// The tables are filled in order of dependence: a layer needs the id of an existing line type and
// a dimension style that of a text style. Each table is filled to its limit and then offered one
// entry more.
TEST(CadModel, TablesRefuseOverflowDuplicatesAndMissingReferences) {
    Drawing d;
    char name[32];
    for (int i = 0; i < kCadMaxLineTypes; ++i) {
        std::snprintf(name, sizeof name, "LT%d", i);
        // An ASSERT, so that the refusal checked after the loop can only come from the full table
        // and not from an earlier failure.
        CadLineType lt = MakeLineType(name);
        ASSERT_GT(CadAddTableEntry(d, kCadTableLineType, &lt), 0) << i;
    }
    // The name is new, which rules out the duplicate check as the reason for the refusal.
    CadLineType extra = MakeLineType("LT-extra");
    EXPECT_EQ(CadAddTableEntry(d, kCadTableLineType, &extra), 0);
    const int32_t lineTypeId = d.record().lineTypes[0].id;

    for (int i = 0; i < kCadMaxLayers; ++i) {
        std::snprintf(name, sizeof name, "L%d", i);
        CadLayer l = MakeLayer(name, lineTypeId);
        ASSERT_GT(CadAddTableEntry(d, kCadTableLayer, &l), 0) << i;
    }
    CadLayer layer = MakeLayer("L-extra", lineTypeId);
    EXPECT_EQ(CadAddTableEntry(d, kCadTableLayer, &layer), 0);

    for (int i = 0; i < kCadMaxTextStyles; ++i) {
        std::snprintf(name, sizeof name, "S%d", i);
        CadTextStyle s = MakeTextStyle(name);
        ASSERT_GT(CadAddTableEntry(d, kCadTableTextStyle, &s), 0) << i;
    }
    CadTextStyle style = MakeTextStyle("S-extra");
    EXPECT_EQ(CadAddTableEntry(d, kCadTableTextStyle, &style), 0);
    const int32_t textStyleId = d.record().textStyles[0].id;

    for (int i = 0; i < kCadMaxDimStyles; ++i) {
        CadDimStyle s{};
        std::snprintf(s.name, sizeof s.name, "D%d", i);
        s.textStyleId = textStyleId;
        ASSERT_GT(CadAddTableEntry(d, kCadTableDimStyle, &s), 0) << i;
    }
    CadDimStyle dimStyle{};
    std::strcpy(dimStyle.name, "D-extra");
    dimStyle.textStyleId = textStyleId;
    EXPECT_EQ(CadAddTableEntry(d, kCadTableDimStyle, &dimStyle), 0);

    for (int i = 0; i < kCadMaxBlocks; ++i) {
        std::snprintf(name, sizeof name, "B%d", i);
        CadBlock b = MakeBlock(name);
        ASSERT_GT(CadAddBlock(d, &b), 0) << i;
    }
    CadBlock block = MakeBlock("B-extra");
    EXPECT_EQ(CadAddBlock(d, &block), 0);
    EXPECT_EQ(CadGetBlockCount(d), kCadMaxBlocks);

    // The tables of d are full and would refuse anything, so duplicates and bad references are
    // tried on a drawing that still has room.
    Drawing fresh;
    CadLineType lt = MakeLineType("A");
    const int ltId = CadAddTableEntry(fresh, kCadTableLineType, &lt);
    EXPECT_EQ(CadAddTableEntry(fresh, kCadTableLineType, &lt), 0) << "duplicate name";
    CadBlock b = MakeBlock("B");
    EXPECT_GT(CadAddBlock(fresh, &b), 0);
    EXPECT_EQ(CadAddBlock(fresh, &b), 0) << "duplicate block";
    // Only a few ids have been handed out in this drawing, so one 1000 higher belongs to nothing.
    CadLayer orphan = MakeLayer("0", ltId + 1000);
    EXPECT_EQ(CadAddTableEntry(fresh, kCadTableLayer, &orphan), 0) << "unknown line type";
    CadDimStyle noText{};
    std::strcpy(noText.name, "Standard");
    // No text style was added to this drawing, so no id could be valid here.
    noText.textStyleId = 12345;
    EXPECT_EQ(CadAddTableEntry(fresh, kCadTableDimStyle, &noText), 0) << "unknown text style";
}

TEST(CadModel, FindTableEntryModes) {
    Drawing d;
    const char* names[] = {"A", "B", "C"};
    int ids[3];
    for (int i = 0; i < 3; ++i) {
        CadLineType lt = MakeLineType(names[i]);
        ids[i] = CadAddTableEntry(d, kCadTableLineType, &lt);
    }
    CadLineType e{};
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindFirst, &e), ids[0]);
    // A failed step leaves the cursor where it was: Previous from A gives 0, and the following
    // Next still gives B.
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindPrevious, &e), 0);
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindNext, &e), ids[1]);
    EXPECT_STREQ(e.name, "B");
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindNext, &e), ids[2]);
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindNext, &e), 0);
    // Last works even after Next has run off the end, and puts the cursor on C, so that Previous
    // gives B.
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindLast, &e), ids[2]);
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindPrevious, &e), ids[1]);

    // Searches do not move the cursor.
    std::strcpy(e.name, "A");
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindByName, &e), ids[0]);
    // The cursor was left on B, so Previous gives A. Had the search for A moved it there, Previous
    // would give 0.
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindPrevious, &e), ids[0]);
    e.id = ids[2];
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindById, &e), ids[2]);
    std::strcpy(e.name, "B");
    e.id = ids[2];
    // With both flags the name and the id must belong to the same entry. "B" and the id of "C"
    // each exist, but not together.
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindByName | kCadFindById, &e), 0);

    // Any table: dimension styles, layers, line types, text styles in turn.
    CadLayer layer = MakeLayer("B", ids[0]);
    // Layer "B" now shares its name with a line type. The search over all tables returns the
    // layer, because layers come before line types.
    const int layerId = CadAddTableEntry(d, kCadTableLayer, &layer);
    CadTableEntry any{};
    std::strcpy(any.layer.name, "B");
    EXPECT_EQ(CadFindTableEntry(d, kCadTableAny, kCadFindByName, &any), layerId);
    // "C" exists only as a line type, and is found although the name was set through the layer
    // member.
    std::strcpy(any.layer.name, "C");
    EXPECT_EQ(CadFindTableEntry(d, kCadTableAny, kCadFindByName, &any), ids[2]);
    // First is refused here: the search over all tables works by name, but it cannot be walked
    // from the start.
    EXPECT_EQ(CadFindTableEntry(d, kCadTableAny, kCadFindFirst, &any), 0);
}

TEST(CadModel, RemoveTableEntryAndBlock) {
    Drawing d;
    CadLineType lt = MakeLineType("ONLY");
    const int id = CadAddTableEntry(d, kCadTableLineType, &lt);
    // Checks the count as well as the result, since an unknown id must not remove the one entry
    // there is.
    EXPECT_EQ(CadRemoveTableEntry(d, kCadTableLineType, id + 99), 0);
    EXPECT_EQ(d.record().lineTypeCount, 1u);
    EXPECT_EQ(CadRemoveTableEntry(d, kCadTableLineType, id), 1);
    CadLineType e{};
    EXPECT_EQ(CadFindTableEntry(d, kCadTableLineType, kCadFindFirst, &e), 0);

    CadBlock a = MakeBlock("A"), b = MakeBlock("B"), c = MakeBlock("C");
    const int ida = CadAddBlock(d, &a), idb = CadAddBlock(d, &b), idc = CadAddBlock(d, &c);
    // Gives the middle block an entity, so the removal has to deal with a store that is not empty.
    AddLine(d, 0, 0, 1, 1, idb);
    EXPECT_EQ(CadRemoveBlock(d, 12345), 0);
    EXPECT_EQ(CadRemoveBlock(d, idb), 1);
    CadBlock found{};
    EXPECT_EQ(CadFindBlock(d, kCadFindFirst, &found), ida);
    // With B gone the walk goes from A straight to C and then ends, so no gap is left between
    // them.
    EXPECT_EQ(CadFindBlock(d, kCadFindNext, &found), idc);
    EXPECT_EQ(CadFindBlock(d, kCadFindNext, &found), 0);
    std::strcpy(found.name, "A");
    EXPECT_EQ(CadFindBlock(d, kCadFindByName, &found), ida);
    // Unlike the table search, finding a block by name sets the cursor. It stood on C, where Next
    // had just given 0; after finding A, Next gives C again.
    EXPECT_EQ(CadFindBlock(d, kCadFindNext, &found), idc) << "by name moves the cursor";
}

TEST(CadModel, StoreGrowsAndKeepsRecordsInOrder) {
    Drawing d;
    // TEXT records are over 2 KB: 100 of them need several growth steps.
    std::vector<int> ids;
    // Texts and lines alternate, so ids holds 200 entries with texts at even and lines at odd
    // positions. Both kinds carry i as their x, which lets the walk below check the contents as
    // well as the order.
    for (int i = 0; i < 100; ++i) {
        CadEntityHeader h = MakeHeader(kCadText);
        CadText t{};
        t.x = i;
        std::snprintf(t.text, sizeof t.text, "text %d", i);
        ids.push_back(CadAddEntity(d, 0, &h, &t));
        ASSERT_GT(ids.back(), 0);
        // The line directly follows its text, so its id must be the next number even when adding
        // the text made the store grow.
        ASSERT_EQ(AddLine(d, i, 0, i, 1), ids.back() + 1);
        ids.push_back(ids.back() + 1);
    }
    EXPECT_GT(d.record().modelSpace.capacity, 0x10000u);
    // ids[3] is the line added for i = 1. Erasing it marks the record and does not take it out.
    ASSERT_EQ(CadEraseEntity(d, nullptr, ids[3]), 1);

    CadEntityHeader h{};
    CadEntityData data;
    std::vector<int> seen;
    for (int id = CadFindEntity(d, nullptr, &h, &data, kCadFindFirst); id;
         id = CadFindEntity(d, nullptr, &h, &data, kCadFindNext)) {
        seen.push_back(id);
        // Two records were added per round, so i / 2 gives back the round: position 7 is the line
        // of round 3, with x1 equal to 3.
        const size_t i = seen.size() - 1;
        if (h.kind == kCadText) {
            EXPECT_EQ(data.text.x, double(i / 2));
            EXPECT_EQ(std::string(data.text.text), "text " + std::to_string(i / 2));
        } else {
            EXPECT_EQ(data.line.x1, double(i / 2));
        }
        // Erased records are still returned by the walk, flagged in the header. Code that walks a
        // store has to test the flag itself.
        EXPECT_EQ(h.erased != 0, id == ids[3]) << id;
    }
    // Comparing the whole vectors shows that no record was lost, repeated or moved while the store
    // grew.
    EXPECT_EQ(seen, ids);

    EXPECT_EQ(CadFindEntity(d, nullptr, &h, &data, kCadFindLast), ids.back());
    // The id to look for is passed in through the header, which the call then fills in.
    h.id = ids[10];
    EXPECT_EQ(CadFindEntity(d, nullptr, &h, &data, kCadFindById), ids[10]);
    // For entities, a search by id does move the cursor, so Next continues with ids[11].
    EXPECT_EQ(CadFindEntity(d, nullptr, &h, &data, kCadFindNext), ids[11]);
    // Entities can be walked forwards only: Previous gives 0 although records precede this one.
    EXPECT_EQ(CadFindEntity(d, nullptr, &h, &data, kCadFindPrevious), 0);
    // A null block name means model space, while a name that matches no block gives 0 and does not
    // fall back to it.
    EXPECT_EQ(CadFindEntity(d, "no such block", &h, &data, kCadFindFirst), 0);
}

TEST(CadModel, EntityDefaultsAndUnknownKinds) {
    Drawing d;
    CadEntityHeader h = MakeHeader(kCadLine);
    CadLine line{0, 0, 0, 1, 1, 0};
    // Both fields are set by the caller on purpose: the entity must still get its own id and start
    // as not erased.
    h.id = 999;
    h.erased = 1;
    const int id = CadAddEntity(d, 0, &h, &line);
    CadEntityHeader out{};
    out.id = id;
    // The data pointer may be null when only the header is wanted.
    ASSERT_EQ(CadFindEntity(d, nullptr, &out, nullptr, kCadFindById), id);
    EXPECT_EQ(out.erased, 0);
    EXPECT_EQ(out.color, kCadDefaultColor);

    h.kind = 4;  // no such kind
    // The data is still a valid line, so only the kind can be the reason for the refusal.
    EXPECT_EQ(CadAddEntity(d, 0, &h, &line), 0);
    h.kind = kCadLine;
    EXPECT_EQ(CadAddEntity(d, 4242, &h, &line), 0) << "unknown block";
}

TEST(CadModel, OwnedArraysAreCopiesOfTheCallers) {
    Drawing d;
    std::vector<CadVertex> vertices{{0, 0, 0, 0.5}, {1, 0, 0, 0}, {1, 1, 0, 0}};
    CadEntityHeader h = MakeHeader(kCadPolyline);
    CadPolyline p{vertices.data(), uint32_t(vertices.size()), 1};
    const int id = CadAddEntity(d, 0, &h, &p);
    ASSERT_GT(id, 0);
    // Changes the caller's array after the add. If the drawing had kept the pointer, the stored
    // vertex would now read 99.
    vertices[0].x = 99;

    CadEntityHeader out{};
    CadEntityData data;
    out.id = id;
    ASSERT_EQ(CadFindEntity(d, nullptr, &out, &data, kCadFindById), id);
    ASSERT_EQ(data.polyline.vertexCount, 3u);
    EXPECT_NE(data.polyline.vertices, vertices.data());
    EXPECT_EQ(data.polyline.vertices[0].x, 0);
    EXPECT_EQ(data.polyline.vertices[0].bulge, 0.5);

    // Replacing with the stored array keeps it; with a new one copies it.
    data.polyline.flags = 0;
    // data still points at the array the drawing owns. Releasing the old array before taking over
    // the new data would leave the entity with a dangling pointer.
    EXPECT_EQ(CadReplaceEntity(d, nullptr, &out, &data), 1);
    std::vector<CadVertex> other{{5, 6, 0, 0}};
    CadEntityData replaced = data;
    replaced.polyline.vertices = other.data();
    replaced.polyline.vertexCount = 1;
    EXPECT_EQ(CadReplaceEntity(d, nullptr, &out, &replaced), 1);
    other[0].x = -1;
    // The entity has to be looked up again, because the pointer in data belongs to the array that
    // was just replaced.
    ASSERT_EQ(CadFindEntity(d, nullptr, &out, &data, kCadFindById), id);
    // The 0 comes from the first replace and reached the second through the copy of data.
    EXPECT_EQ(data.polyline.flags, 0);
    ASSERT_EQ(data.polyline.vertexCount, 1u);
    EXPECT_EQ(data.polyline.vertices[0].x, 5);

    // A replace that changes the kind is refused.
    out.kind = kCadLine;
    EXPECT_EQ(CadReplaceEntity(d, nullptr, &out, &data), 0);

    // Hatch paths and spline arrays are copied deeply.
    std::vector<CadVertex> loop{{0, 0, 0, 0}, {2, 0, 0, 0}, {2, 2, 0, 0}};
    std::vector<CadPoint> control{{0, 0, 0}, {1, 2, 0}, {3, 3, 0}, {4, 0, 0}};
    // The vector zeroes its elements, so the arrays a path does not use have null pointers and
    // counts of 0.
    std::vector<CadHatchPath> paths(2);
    paths[0].kind = kCadHatchVertices;
    paths[0].vertices = loop.data();
    paths[0].vertexCount = 3;
    paths[1].kind = kCadHatchSpline;
    paths[1].controlPoints = control.data();
    paths[1].controlCount = 4;
    CadEntityHeader hh = MakeHeader(kCadHatch);
    // Two levels need copying: the array of paths, and the vertices or control points each path
    // refers to.
    CadHatch hatch{2, paths.data()};
    const int hatchId = CadAddEntity(d, 0, &hh, &hatch);
    std::vector<double> knots{0, 0, 0, 0, 1, 1, 1, 1};
    CadEntityHeader sh = MakeHeader(kCadSpline);
    // Four control points of degree 3 need 4 + 3 + 1 = 8 knots. There are no fit points, so their
    // count is 0 and their pointer null, and it must stay null in the copy.
    CadSpline spline{8, 3, 8, 4, 0, knots.data(), control.data(), nullptr};
    const int splineId = CadAddEntity(d, 0, &sh, &spline);
    // Overwrites the arrays in place, since the sizes stay the same. A shallow copy would read 7,
    // 8 and 9 below instead of the original values.
    loop.assign(3, CadVertex{7, 7, 7, 7});
    control.assign(4, CadPoint{8, 8, 8});
    knots.assign(8, 9);

    out.id = hatchId;
    ASSERT_EQ(CadFindEntity(d, nullptr, &out, &data, kCadFindById), hatchId);
    ASSERT_EQ(data.hatch.pathCount, 2u);
    EXPECT_EQ(data.hatch.paths[0].vertices[2].x, 2);
    EXPECT_EQ(data.hatch.paths[1].controlPoints[1].y, 2);
    out.id = splineId;
    ASSERT_EQ(CadFindEntity(d, nullptr, &out, &data, kCadFindById), splineId);
    EXPECT_EQ(data.spline.knots[7], 1);
    EXPECT_EQ(data.spline.controlPoints[3].x, 4);
    EXPECT_EQ(data.spline.fitPoints, nullptr);
}

// The order matters: the text style comes first because the dimension style refers to it, and the
// dimension style must exist when the dimension is added, since that is when the block is
// generated.
TEST(CadModel, DimensionGetsGeneratedBlocksWhenItsStyleExists) {
    Drawing d;
    CadTextStyle ts = MakeTextStyle("Standard");
    const int textStyleId = CadAddTableEntry(d, kCadTableTextStyle, &ts);
    CadDimStyle style{};
    std::strcpy(style.name, "Standard");
    std::strcpy(style.arrow1, "ClosedFilled");
    std::strcpy(style.arrow2, "ClosedFilled");
    style.arrowSize = 1;
    style.textHeight = 2;
    style.textGap = 0.5;
    style.textPlacement = 1;
    style.dimLineColor = 3;
    style.extLineColor = 4;
    style.textColor = 5;
    style.textStyleId = textStyleId;
    const int styleId = CadAddTableEntry(d, kCadTableDimStyle, &style);

    CadEntityHeader h = MakeHeader(kCadDimension, 6);
    CadDimension dim{};
    // Measures from (0, 0) to (10, 0); fields not set here stay zero.
    dim.x2 = 10;
    dim.xd = 5;
    dim.yd = 5;
    dim.dimStyleId = styleId;
    std::strcpy(dim.text, "10");
    const int first = CadAddEntity(d, 0, &h, &dim);
    // The same data is added twice and must give a second block, "*D2", not share the first.
    const int second = CadAddEntity(d, 0, &h, &dim);
    ASSERT_GT(first, 0);
    // Only the order is checked, because the generated blocks take numbers from the same counter
    // as the dimensions.
    ASSERT_GT(second, first);
    ASSERT_EQ(CadGetBlockCount(d), 2);
    EXPECT_STREQ(d.record().blocks[0].name, "*D1");
    EXPECT_STREQ(d.record().blocks[1].name, "*D2");
    EXPECT_EQ(d.record().blocks[0].flags, 1);

    CadEntityHeader out{};
    CadEntityData data;
    out.id = first;
    ASSERT_EQ(CadFindEntity(d, nullptr, &out, &data, kCadFindById), first);
    // The caller left blockId at 0; the stored copy carries the id of the generated block.
    EXPECT_EQ(data.dimension.blockId, d.record().blocks[0].id);

    // POINT, POINT, LINE, TEXT, SOLID, SOLID, LINE, LINE in the block, each
    // with the dimension's header and the part's colour.
    std::vector<std::pair<int, int>> parts;
    for (int id = CadFindEntity(d, "*D1", &out, &data, kCadFindFirst); id;
         id = CadFindEntity(d, "*D1", &out, &data, kCadFindNext))
        parts.emplace_back(out.kind, out.color);
    // The order is part of the check. The points keep the header's colour 6, the dimension line
    // and both arrow solids take dimLineColor 3, the text takes textColor 5 and the two extension
    // lines take extLineColor 4.
    const std::vector<std::pair<int, int>> expected{
        {kCadPoint, 6}, {kCadPoint, 6}, {kCadLine, 3}, {kCadText, 5},
        {kCadSolid, 3}, {kCadSolid, 3}, {kCadLine, 4}, {kCadLine, 4}};
    EXPECT_EQ(parts, expected);

    // Without a style the dimension is stored without a block.
    dim.dimStyleId = 0;
    const int plain = CadAddEntity(d, 0, &h, &dim);
    out.id = plain;
    ASSERT_EQ(CadFindEntity(d, nullptr, &out, &data, kCadFindById), plain);
    EXPECT_EQ(data.dimension.blockId, 0);
    // The count is still 2, so no empty block was left behind either.
    EXPECT_EQ(CadGetBlockCount(d), 2);
}

TEST(CadModel, FixedFieldsStayTerminated) {
    Drawing d;
    CadLineType lt{};
    // Fills the whole field, so the terminator must be put in by the model. The last character
    // gives way to it, which leaves a length of one less than the field size.
    std::memset(lt.name, 'x', sizeof lt.name);  // no terminating zero
    ASSERT_GT(CadAddTableEntry(d, kCadTableLineType, &lt), 0);
    EXPECT_EQ(std::strlen(d.record().lineTypes[0].name), size_t(kCadNameSize - 1));

    CadEntityHeader h = MakeHeader(kCadText);
    CadText t{};
    // The same rule for entity data, which takes a different path into the drawing than table
    // entries do.
    std::memset(t.text, 'y', sizeof t.text);
    const int id = CadAddEntity(d, 0, &h, &t);
    CadEntityHeader out{};
    CadEntityData data;
    out.id = id;
    ASSERT_EQ(CadFindEntity(d, nullptr, &out, &data, kCadFindById), id);
    EXPECT_EQ(std::strlen(data.text.text), size_t(kCadTextSize - 1));
}

}  // namespace
