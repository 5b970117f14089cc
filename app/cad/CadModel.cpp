/*
 * Holds drawings in memory: tables, blocks and entities, which draw their ids from one counter per
 * drawing. Entities are records of a header and its data, packed end to end in byte stores, one
 * for model space and one for each block. The arrays of polylines, splines and hatches are
 * separate allocations owned by the stored record: adding an entity copies them in, replacing
 * exchanges them, and freeing the store releases them. Table entries sit in fixed arrays that are
 * reached through the common Table view.
 */
#include "app/cad/CadModel.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/cad/CadDimension.h"

namespace {

// Store sizes: model space starts with 64 KB, a block with 16 KB, and a store
// grows by 64 KB whenever a record does not fit.
constexpr uint32_t kModelSpaceBytes = 0x10000;
constexpr uint32_t kBlockBytes = 0x4000;
constexpr uint32_t kGrowBytes = 0x10000;
constexpr uint32_t kHeaderBytes = sizeof(CadEntityHeader);

// Table code reads the id at byte 0 and the name at byte 4 without knowing the entry's type;
// moving the name would break nameAt and TableSearch.
static_assert(offsetof(CadLayer, name) == 4 && offsetof(CadLineType, name) == 4 &&
                  offsetof(CadTextStyle, name) == 4 && offsetof(CadDimStyle, name) == 4,
              "table entries begin with id and name");

CadDrawing* Lock(CadHandle h) { return reinterpret_cast<CadDrawing*>(h); }

// ---- Stores ----

bool StoreInit(CadEntityStore* store, uint32_t bytes) {
    *store = CadEntityStore{};
    store->memory = static_cast<uint8_t*>(std::calloc(1, bytes));
    if (!store->memory) return false;
    store->capacity = bytes;
    return true;
}

// Adds one record at the end and writes its two offsets into the caller's header as well. On
// failure usedEnd, lastOffset and count stay as they were.
bool StoreAppend(CadEntityStore* store, CadEntityHeader* header, const void* data, uint32_t n) {
    // Added up in 64 bits, so that a nearly full store cannot wrap around to a small number.
    const uint64_t need = uint64_t(store->usedEnd) + kHeaderBytes + n;
    // A record that would fill the store exactly makes it grow too: with a capacity of 0x10000 and
    // a need of 0x10000 it becomes 0x20000.
    if (need >= store->capacity) {
        const uint64_t grown = uint64_t(store->capacity) + kGrowBytes;
        if (grown > UINT32_MAX) return false;
        // The memory may move, so pointers into a store do not outlive an append. If realloc
        // fails, the old memory is still valid and stays in place.
        auto* memory = static_cast<uint8_t*>(std::realloc(store->memory, size_t(grown)));
        if (!memory) return false;
        std::memset(memory + store->capacity, 0, size_t(grown) - store->capacity);
        store->memory = memory;
        store->capacity = uint32_t(grown);
        // The store grows by one step per call; a record that still does not fit is refused,
        // though the larger memory is kept.
        if (store->capacity <= need) return false;
    }
    // The first and the second record both get 0 here, because lastOffset starts at 0 and the
    // first record lies at that offset.
    header->previousOffset = store->lastOffset;
    header->endOffset = uint32_t(need);
    std::memcpy(store->memory + store->usedEnd, header, kHeaderBytes);
    std::memcpy(store->memory + store->usedEnd + kHeaderBytes, data, n);
    // usedEnd is still the start of the new record here, so this has to come before the next
    // assignment.
    store->lastOffset = store->usedEnd;
    store->usedEnd = uint32_t(need);
    ++store->count;
    return true;
}

// Offset of the record with that id, or -1.
int64_t StoreFindId(const CadEntityStore& store, int32_t id) {
    uint32_t offset = 0;
    CadEntityHeader h;
    while (offset < store.usedEnd) {
        std::memcpy(&h, store.memory + offset, kHeaderBytes);
        // Erased records match as well.
        if (h.id == id) return offset;
        // An end that does not lie beyond the start would keep this loop going forever.
        if (h.endOffset <= offset) break;
        offset = h.endOffset;
    }
    return -1;
}

// ---- Owned arrays ----

template <typename T>
bool CopyArray(const T* source, uint64_t count, T** copy) {
    *copy = nullptr;
    // A count of 0 succeeds with a null copy, whatever the source pointer is.
    if (count == 0) return true;
    if (!source) return false;
    *copy = static_cast<T*>(std::malloc(size_t(count) * sizeof(T)));
    if (!*copy) return false;
    std::memcpy(*copy, source, size_t(count) * sizeof(T));
    return true;
}

// free accepts null, so a second call for the same path does nothing.
void FreePath(CadHatchPath* path) {
    std::free(path->vertices);
    std::free(path->controlPoints);
    path->vertices = nullptr;
    path->controlPoints = nullptr;
}

void FreeHatch(CadHatch* hatch) {
    for (uint32_t i = 0; hatch->paths && i < hatch->pathCount; ++i) FreePath(&hatch->paths[i]);
    std::free(hatch->paths);
    hatch->paths = nullptr;
}

// Frees the arrays and nulls the pointers only in the struct passed in. When that struct is a copy
// of a stored record, the bytes in the store still hold the old pointers.
void FreeOwned(uint16_t kind, CadEntityData* data) {
    switch (kind) {
    case kCadPolyline:
        std::free(data->polyline.vertices);
        data->polyline.vertices = nullptr;
        break;
    case kCadSpline:
        std::free(data->spline.knots);
        std::free(data->spline.controlPoints);
        std::free(data->spline.fitPoints);
        data->spline.knots = nullptr;
        data->spline.controlPoints = nullptr;
        data->spline.fitPoints = nullptr;
        break;
    case kCadHatch:
        FreeHatch(&data->hatch);
        break;
    default:
        break;
    }
}

// Only the arrays that belong to the path's kind are copied; the others are
// left null.
bool CopyPath(const CadHatchPath& source, CadHatchPath* copy) {
    *copy = source;
    copy->vertices = nullptr;
    copy->controlPoints = nullptr;
    if (source.kind == kCadHatchVertices)
        return CopyArray(source.vertices, source.vertexCount, &copy->vertices);
    // The count goes to zero together with the pointer nulled above, so that nobody walks an array
    // that was not copied.
    copy->vertexCount = 0;
    if (source.kind == kCadHatchSpline)
        return CopyArray(source.controlPoints, source.controlCount, &copy->controlPoints);
    copy->controlCount = 0;
    return true;
}

bool CopyHatchPaths(const CadHatch& source, CadHatch* copy) {
    copy->paths = nullptr;
    copy->pathCount = source.pathCount;
    if (source.pathCount == 0) return true;
    if (!source.paths) return false;
    // calloc gives the paths not yet copied null arrays, which lets FreeHatch go over all of them
    // when a copy fails halfway.
    copy->paths = static_cast<CadHatchPath*>(std::calloc(source.pathCount, sizeof(CadHatchPath)));
    if (!copy->paths) return false;
    for (uint32_t i = 0; i < source.pathCount; ++i) {
        if (!CopyPath(source.paths[i], &copy->paths[i])) {
            FreeHatch(copy);
            return false;
        }
    }
    return true;
}

// Gives *data its own copies of the owned arrays it points to.
bool CopyOwned(uint16_t kind, CadEntityData* data) {
    switch (kind) {
    case kCadPolyline: {
        CadPolyline& p = data->polyline;
        // Source and target may be the same field, because CopyArray receives the old pointer by
        // value before it clears the target.
        return CopyArray(p.vertices, p.vertexCount, &p.vertices);
    }
    case kCadSpline: {
        CadSpline& s = data->spline;
        const double* knots = s.knots;
        const CadPoint* control = s.controlPoints;
        const CadPoint* fit = s.fitPoints;
        // Cleared before the first copy, so that FreeOwned below releases only the arrays made
        // here and not those of the caller.
        s.controlPoints = s.fitPoints = nullptr;
        if (!CopyArray(knots, s.knotCount, &s.knots)) return false;
        if (!CopyArray(control, s.controlCount, &s.controlPoints) ||
            !CopyArray(fit, s.fitCount, &s.fitPoints)) {
            FreeOwned(kind, data);
            return false;
        }
        return true;
    }
    case kCadHatch: {
        // Keeps the caller's paths pointer, which CopyHatchPaths clears in its target before it
        // reads the source.
        const CadHatch source = data->hatch;
        return CopyHatchPaths(source, &data->hatch);
    }
    default:
        return true;
    }
}

// A text that fills its whole field loses its last character to the terminator.
void Terminate(char* field, size_t size) { field[size - 1] = 0; }

// Keeps the texts of a data record inside their fields.
void TerminateTexts(uint16_t kind, CadEntityData* data) {
    if (kind == kCadText || kind == kCadMText) Terminate(data->text.text, sizeof data->text.text);
    if (kind == kCadDimension) Terminate(data->dimension.text, sizeof data->dimension.text);
}

// The arrays must go before the memory, since the pointers to them are in the records. Erased
// entities still have their records and arrays, so they are released here too.
void FreeStore(CadEntityStore* store) {
    uint32_t offset = 0;
    CadEntityHeader h;
    CadEntityData data;
    while (CadReadStoreRecord(*store, offset, &h, &data)) {
        FreeOwned(h.kind, &data);
        offset = h.endOffset;
    }
    std::free(store->memory);
    *store = CadEntityStore{};
}

// A kept array may be given a smaller count, never a larger one.
uint32_t KeptCount(uint32_t wanted, uint32_t stored) { return wanted < stored ? wanted : stored; }

// ---- Tables ----

struct Table {
    // A view without the entry's type: count and cursor point into the drawing, so changes made
    // through them take effect there. A null base stands for an unknown table kind.
    uint8_t* base = nullptr;
    size_t stride = 0;
    uint32_t* count = nullptr;
    uint32_t* cursor = nullptr;
    uint32_t max = 0;

    bool valid() const { return base != nullptr; }
    uint8_t* at(uint32_t i) const { return base + stride * i; }
    int32_t idAt(uint32_t i) const {
        int32_t id;
        std::memcpy(&id, at(i), sizeof id);
        return id;
    }
    const char* nameAt(uint32_t i) const { return reinterpret_cast<const char*>(at(i) + 4); }
};

template <typename T>
Table MakeTable(T* entries, uint32_t* count, uint32_t* cursor, uint32_t max) {
    Table t;
    t.base = reinterpret_cast<uint8_t*>(entries);
    t.stride = sizeof(T);
    t.count = count;
    t.cursor = cursor;
    t.max = max;
    return t;
}

Table TableOf(CadDrawing* d, int kind) {
    switch (kind) {
    case kCadTableDimStyle:
        return MakeTable(d->dimStyles, &d->dimStyleCount, &d->dimStyleCursor, kCadMaxDimStyles);
    case kCadTableLayer:
        return MakeTable(d->layers, &d->layerCount, &d->layerCursor, kCadMaxLayers);
    case kCadTableLineType:
        return MakeTable(d->lineTypes, &d->lineTypeCount, &d->lineTypeCursor, kCadMaxLineTypes);
    case kCadTableTextStyle:
        return MakeTable(d->textStyles, &d->textStyleCount, &d->textStyleCursor,
                         kCadMaxTextStyles);
    default:
        return Table{};
    }
}

// Reads at most kCadNameSize bytes, so a key that fills its field without a terminator is not read
// past the end. Upper and lower case differ.
bool NameEquals(const char* a, const char* b) { return std::strncmp(a, b, kCadNameSize) == 0; }

int64_t TableFindName(const Table& t, const char* name) {
    for (uint32_t i = 0; i < *t.count; ++i)
        if (NameEquals(t.nameAt(i), name)) return i;
    return -1;
}

int64_t TableFindId(const Table& t, int32_t id) {
    for (uint32_t i = 0; i < *t.count; ++i)
        if (t.idAt(i) == id) return i;
    return -1;
}

// Search by name and/or id over the whole table; the last match wins.
int64_t TableSearch(const Table& t, int mode, const void* key) {
    // The key is laid out like an entry, with the id in the first four bytes and the name after
    // it. With both mode bits set, both must match.
    int32_t id;
    std::memcpy(&id, key, sizeof id);
    const char* name = static_cast<const char*>(key) + 4;
    int64_t found = -1;
    for (uint32_t i = 0; i < *t.count; ++i) {
        if ((mode & kCadFindByName) && !NameEquals(t.nameAt(i), name)) continue;
        if ((mode & kCadFindById) && t.idAt(i) != id) continue;
        found = i;
    }
    return found;
}

// Moves a cursor by a positional mode; the index reached, or -1.
int64_t MoveCursor(uint32_t count, uint32_t* cursor, int mode) {
    // A move that fails leaves the cursor where it was, so after kCadFindNext has run off the end,
    // kCadFindPrevious steps back from the last entry.
    switch (mode) {
    case kCadFindFirst:
        if (count == 0) return -1;
        *cursor = 0;
        return 0;
    case kCadFindLast:
        if (count == 0) return -1;
        *cursor = count - 1;
        return *cursor;
    case kCadFindNext:
        // With 3 entries and the cursor at 2, 2 + 1 >= 3 ends the walk.
        if (uint64_t(*cursor) + 1 >= count) return -1;
        return ++*cursor;
    case kCadFindPrevious:
        // The second test catches a cursor left too far out by removals: at 5 with 3 entries, 4 >=
        // 3 fails. At 3 it steps back to 2, the last entry.
        if (*cursor == 0 || *cursor - 1 >= count) return -1;
        return --*cursor;
    default:
        return -1;
    }
}

// The counter only goes up, so the id of a removed entry is not given out again. At INT32_MAX it
// fails, since one more step would overflow.
bool NextId(CadDrawing* d, int32_t* id) {
    if (d->idCounter == INT32_MAX) return false;
    *id = ++d->idCounter;
    return true;
}

// ---- Blocks ----

int64_t BlockIndexById(const CadDrawing& d, int32_t id) {
    for (uint32_t i = 0; i < d.blockCount; ++i)
        if (d.blocks[i].id == id) return i;
    return -1;
}

int64_t BlockIndexByName(const CadDrawing& d, const char* name) {
    for (uint32_t i = 0; i < d.blockCount; ++i)
        if (NameEquals(d.blocks[i].name, name)) return i;
    return -1;
}

// A null name stands for model space, as block id 0 does in StoreById; null as a result means
// there is no such block.
CadEntityStore* StoreByName(CadDrawing* d, const char* blockName) {
    if (!blockName) return &d->modelSpace;
    const int64_t i = BlockIndexByName(*d, blockName);
    return i < 0 ? nullptr : &d->blocks[i].entities;
}

CadEntityStore* StoreById(CadDrawing* d, int32_t blockId) {
    if (blockId == 0) return &d->modelSpace;
    const int64_t i = BlockIndexById(*d, blockId);
    return i < 0 ? nullptr : &d->blocks[i].entities;
}

// Builds the "*D<n>" block of a dimension that has none and fills it with the
// generated parts. Gives the block id, or 0 when the dimension stays without.
int32_t AddDimensionBlock(CadHandle h, CadDrawing* d, const CadEntityHeader& header,
                          const CadDimension& dim) {
    const CadDimStyle* style = CadDimStyleById(*d, dim.dimStyleId);
    if (!style || d->highestDimBlock == INT32_MAX) return 0;
    const CadDimGeometryStyle geometry = CadDimGeometryFromStyle(*style);
    // Raised before the block is added, so a name that turns out to be taken is not tried again
    // for the next dimension. From 4 the new name is "*D5".
    ++d->highestDimBlock;
    CadBlock block{};
    std::snprintf(block.name, sizeof block.name, "*D%d", d->highestDimBlock);
    block.flags = 1;
    block.layerId = header.layerId;
    const int32_t blockId = CadAddBlock(h, &block);
    if (!blockId) return 0;
    for (const CadDimPart& part : CadBuildDimensionParts(dim, geometry, header.color)) {
        CadEntityHeader partHeader = header;
        partHeader.kind = part.kind;
        partHeader.color = int16_t(part.color);
        // The first part that cannot be added ends the filling, but the block stays with the parts
        // it has and its id is still returned.
        if (!CadAddEntity(h, blockId, &partHeader, &part.data)) break;
    }
    return blockId;
}

}  // namespace

// ---- Engine-internal helpers ----

CadDrawing* CadLockDrawing(CadHandle drawing) { return Lock(drawing); }

// Empty because CadLockDrawing only converts the handle and takes nothing that would have to be
// given back.
void CadUnlockDrawing(CadHandle) {}

// Sets how many bytes of a caller's data are read and stored for a kind, so callers must supply at
// least that much. 0 means the kind is unknown.
size_t CadEntityDataSize(uint16_t kind) {
    switch (kind) {
    case kCadLine: return sizeof(CadLine);
    case kCadPoint: return sizeof(CadPoint);
    case kCadCircle: return sizeof(CadCircle);
    case kCadEllipse: return sizeof(CadEllipse);
    case kCadText: return sizeof(CadText);
    case kCadArc: return sizeof(CadArc);
    case kCadSolid: return sizeof(CadSolid);
    case kCadInsert: return sizeof(CadInsert);
    case kCadPolyline: return sizeof(CadPolyline);
    case kCadDimension: return sizeof(CadDimension);
    case kCadHatch: return sizeof(CadHatch);
    case kCadSpline: return sizeof(CadSpline);
    case kCadMText: return sizeof(CadText);
    default: return 0;
    }
}

// The common step of the walks over a store: at offset usedEnd there is no room for another
// header, so it gives false and the loop ends.
bool CadReadStoreRecord(const CadEntityStore& store, uint32_t offset, CadEntityHeader* header,
                        CadEntityData* data) {
    if (!store.memory || uint64_t(offset) + kHeaderBytes > store.usedEnd) return false;
    std::memcpy(header, store.memory + offset, kHeaderBytes);
    // The record must end inside the used bytes and at least one header further on, so a walk that
    // steps to endOffset always moves forward.
    if (header->endOffset > store.usedEnd || header->endOffset < offset + kHeaderBytes)
        return false;
    const uint32_t n = header->endOffset - offset - kHeaderBytes;
    if (n > sizeof(CadEntityData)) return false;
    // Only the bytes of this record are written, and the copy is shallow: array pointers in data
    // still belong to the store.
    if (data) std::memcpy(data, store.memory + offset + kHeaderBytes, n);
    return true;
}

// This and the following lookups give pointers into the drawing's own arrays. Removing an entry
// moves the later ones down, so such a pointer must not be kept across a removal.
const CadLayer* CadLayerById(const CadDrawing& d, int32_t id) {
    for (uint32_t i = 0; i < d.layerCount; ++i)
        if (d.layers[i].id == id) return &d.layers[i];
    return nullptr;
}

const CadLineType* CadLineTypeById(const CadDrawing& d, int32_t id) {
    for (uint32_t i = 0; i < d.lineTypeCount; ++i)
        if (d.lineTypes[i].id == id) return &d.lineTypes[i];
    return nullptr;
}

const CadTextStyle* CadTextStyleById(const CadDrawing& d, int32_t id) {
    for (uint32_t i = 0; i < d.textStyleCount; ++i)
        if (d.textStyles[i].id == id) return &d.textStyles[i];
    return nullptr;
}

const CadDimStyle* CadDimStyleById(const CadDrawing& d, int32_t id) {
    for (uint32_t i = 0; i < d.dimStyleCount; ++i)
        if (d.dimStyles[i].id == id) return &d.dimStyles[i];
    return nullptr;
}

const CadBlock* CadBlockById(const CadDrawing& d, int32_t id) {
    const int64_t i = BlockIndexById(d, id);
    return i < 0 ? nullptr : &d.blocks[i];
}

const CadBlock* CadBlockByName(const CadDrawing& d, const char* name) {
    const int64_t i = BlockIndexByName(d, name);
    return i < 0 ? nullptr : &d.blocks[i];
}

// Cuts the text to fit: "ABCDEF" in a field of 4 becomes "ABC" and the terminator. Bytes after the
// terminator are not touched.
void CadCopyText(char* field, size_t fieldSize, const char* text) {
    if (fieldSize == 0) return;
    const size_t n = strnlen(text, fieldSize - 1);
    std::memcpy(field, text, n);
    field[n] = 0;
}

// ---- Drawings ----

CadHandle CadCreateDrawing() {
    auto* d = static_cast<CadDrawing*>(std::calloc(1, sizeof(CadDrawing)));
    if (!d) return nullptr;
    // The first id given out is 16, so 0 stays free to mean model space or failure.
    d->idCounter = 15;
    d->highestDimBlock = 0;
    if (!StoreInit(&d->modelSpace, kModelSpaceBytes)) {
        std::free(d);
        return nullptr;
    }
    d->valid = 1;
    return reinterpret_cast<CadHandle>(d);
}

// Tables and blocks lie inside the drawing's own allocation, so only the stores need freeing
// before it. The handle must not be used afterwards.
int CadDestroyDrawing(CadHandle drawing) {
    CadDrawing* d = Lock(drawing);
    if (!d) return 0;
    d->valid = 0;
    FreeStore(&d->modelSpace);
    for (uint32_t i = 0; i < d->blockCount; ++i) FreeStore(&d->blocks[i].entities);
    std::free(d);
    return 1;
}

// ---- Table entries ----

int CadAddTableEntry(CadHandle drawing, int tableKind, const void* entry) {
    CadDrawing* d = Lock(drawing);
    if (!d || !entry) return 0;
    const Table t = TableOf(d, tableKind);
    if (!t.valid() || *t.count >= t.max) return 0;

    CadTableEntry copy;
    // Reads just the size of this kind's entry. Working on a copy leaves the caller's entry
    // unchanged when texts are terminated and the id is set.
    std::memcpy(&copy, entry, t.stride);
    Terminate(copy.layer.name, kCadNameSize);
    // Compared after the name was terminated, so two names that differ only in the character cut
    // off count as the same.
    if (TableFindName(t, copy.layer.name) >= 0) return 0;
    switch (tableKind) {
    case kCadTableLayer:
        // The line type must exist before the layer that uses it, as the text style must before
        // its dimension style; this sets the order in which tables can be filled.
        if (!CadLineTypeById(*d, copy.layer.lineTypeId)) return 0;
        break;
    case kCadTableDimStyle:
        if (!CadTextStyleById(*d, copy.dimStyle.textStyleId)) return 0;
        Terminate(copy.dimStyle.arrow1, kCadArrowNameSize);
        Terminate(copy.dimStyle.arrow2, kCadArrowNameSize);
        break;
    case kCadTableLineType:
        Terminate(copy.lineType.description, kCadDescriptionSize);
        break;
    case kCadTableTextStyle:
        Terminate(copy.textStyle.fontFile, kCadNameSize);
        break;
    }
    int32_t id;
    // Taken after all the checks, so a refused entry uses up no id. It replaces whatever id the
    // caller's entry held.
    if (!NextId(d, &id)) return 0;
    std::memcpy(&copy, &id, sizeof id);
    std::memcpy(t.at(*t.count), &copy, t.stride);
    ++*t.count;
    return id;
}

int CadRemoveTableEntry(CadHandle drawing, int tableKind, int id) {
    CadDrawing* d = Lock(drawing);
    if (!d) return 0;
    const Table t = TableOf(d, tableKind);
    if (!t.valid()) return 0;
    const int64_t i = TableFindId(t, id);
    if (i < 0) return 0;
    // Removing index 1 of 5 leaves 5 - 1 - 1 = 3 entries to move down. Positions change, ids do
    // not, and the table's cursor is left alone.
    const uint32_t following = *t.count - uint32_t(i) - 1;
    std::memmove(t.at(uint32_t(i)), t.at(uint32_t(i) + 1), following * t.stride);
    --*t.count;
    std::memset(t.at(*t.count), 0, t.stride);
    return 1;
}

int CadFindTableEntry(CadHandle drawing, int tableKind, int mode, void* entry) {
    CadDrawing* d = Lock(drawing);
    if (!d || !entry) return 0;
    const bool search = (mode & (kCadFindByName | kCadFindById)) != 0;
    if (tableKind == kCadTableAny) {
        // Every table has a cursor of its own, so first or next has no meaning across all of them.
        if (!search) return 0;
        for (int kind : {kCadTableDimStyle, kCadTableLayer, kCadTableLineType,
                         kCadTableTextStyle}) {
            const Table t = TableOf(d, kind);
            const int64_t i = TableSearch(t, mode, entry);
            if (i >= 0) {
                // Which kind matches is not known beforehand, so entry needs room for the largest
                // of the four.
                std::memcpy(entry, t.at(uint32_t(i)), t.stride);
                return t.idAt(uint32_t(i));
            }
        }
        return 0;
    }
    const Table t = TableOf(d, tableKind);
    if (!t.valid()) return 0;
    // A search by name or id leaves the table's cursor where it is; only the positional modes move
    // it.
    const int64_t i = search ? TableSearch(t, mode, entry) : MoveCursor(*t.count, t.cursor, mode);
    if (i < 0) return 0;
    std::memcpy(entry, t.at(uint32_t(i)), t.stride);
    return t.idAt(uint32_t(i));
}

// ---- Blocks ----

int CadAddBlock(CadHandle drawing, const CadBlock* block) {
    CadDrawing* d = Lock(drawing);
    if (!d || !block || d->blockCount >= kCadMaxBlocks) return 0;
    CadBlock copy{};
    CadCopyText(copy.name, sizeof copy.name, block->name);
    if (BlockIndexByName(*d, copy.name) >= 0) return 0;
    // The caller's id and entities are not taken over, so a block received from CadFindBlock can
    // be passed in without two blocks sharing one store.
    copy.flags = block->flags;
    copy.baseX = block->baseX;
    copy.baseY = block->baseY;
    copy.baseZ = block->baseZ;
    copy.layerId = block->layerId;
    // The counter is tested before the store is allocated, so NextId below cannot fail and leave
    // that memory without an owner.
    if (d->idCounter == INT32_MAX || !StoreInit(&copy.entities, kBlockBytes)) return 0;
    NextId(d, &copy.id);
    d->blocks[d->blockCount++] = copy;
    return copy.id;
}

int CadRemoveBlock(CadHandle drawing, int blockId) {
    CadDrawing* d = Lock(drawing);
    if (!d) return 0;
    const int64_t i = BlockIndexById(*d, blockId);
    if (i < 0) return 0;
    // Must come before the move, which overwrites this slot and with it the pointer to the store.
    FreeStore(&d->blocks[i].entities);
    std::memmove(&d->blocks[i], &d->blocks[i + 1], (d->blockCount - i - 1) * sizeof(CadBlock));
    --d->blockCount;
    // After the move this slot still holds the store pointer of the block that went down by one;
    // clearing it leaves that store with a single owner.
    d->blocks[d->blockCount] = CadBlock{};
    return 1;
}

int CadFindBlock(CadHandle drawing, int mode, CadBlock* block) {
    CadDrawing* d = Lock(drawing);
    if (!d || !block) return 0;
    int64_t found = -1;
    if (mode & (kCadFindByName | kCadFindById)) {
        for (uint32_t i = 0; i < d->blockCount; ++i) {
            if ((mode & kCadFindByName) && !NameEquals(d->blocks[i].name, block->name)) continue;
            if ((mode & kCadFindById) && d->blocks[i].id != block->id) continue;
            found = i;
        }
        // Unlike a table search, this moves the cursor, so kCadFindNext goes on from the block
        // found.
        if (found >= 0) d->blockCursor = uint32_t(found);
    } else {
        found = MoveCursor(d->blockCount, &d->blockCursor, mode);
    }
    if (found < 0) return 0;
    *block = d->blocks[found];
    // The struct handed out shares its entity memory with the drawing, which goes on owning it.
    return block->id;
}

// -1 tells a missing drawing from one without blocks.
int CadGetBlockCount(CadHandle drawing) {
    CadDrawing* d = Lock(drawing);
    return d ? int(d->blockCount) : -1;
}

// ---- Entities ----

int CadAddEntity(CadHandle drawing, int blockId, const CadEntityHeader* header, const void* data) {
    CadDrawing* d = Lock(drawing);
    if (!d || !header || !data) return 0;
    const size_t n = CadEntityDataSize(header->kind);
    // Blocks live in a fixed array: adding the dimension's block below moves
    // no store.
    CadEntityStore* store = StoreById(d, blockId);
    if (n == 0 || !store || d->idCounter == INT32_MAX) return 0;

    CadEntityHeader h = *header;
    Terminate(h.lineTypeName, sizeof h.lineTypeName);
    CadEntityData copy;
    std::memcpy(&copy, data, n);
    TerminateTexts(h.kind, &copy);
    // The block is made first so that its id can go into the record. If that fails, the dimension
    // is still added, with blockId 0.
    if (h.kind == kCadDimension && copy.dimension.blockId == 0)
        copy.dimension.blockId = AddDimensionBlock(drawing, d, h, copy.dimension);
    // From here on copy has its own arrays, so the caller keeps and frees those it passed, and
    // each failure below must release the copies.
    if (!CopyOwned(h.kind, &copy)) return 0;

    // Tested a second time because the dimension's block and its parts may have used up the last
    // ids.
    if (d->idCounter == INT32_MAX) {
        FreeOwned(h.kind, &copy);
        return 0;
    }
    // The counter itself goes up only after the append has worked, so a failure uses up no id.
    h.id = d->idCounter + 1;
    h.erased = 0;
    if (!StoreAppend(store, &h, &copy, uint32_t(n))) {
        FreeOwned(h.kind, &copy);
        return 0;
    }
    ++d->idCounter;
    return h.id;
}

// Sets a flag only. The record, its arrays and the store's count remain until the store is freed,
// so the offsets of other records stay valid.
int CadEraseEntity(CadHandle drawing, const char* blockName, int id) {
    CadDrawing* d = Lock(drawing);
    if (!d) return 0;
    CadEntityStore* store = StoreByName(d, blockName);
    if (!store) return 0;
    const int64_t offset = StoreFindId(*store, id);
    if (offset < 0) return 0;
    CadEntityHeader h;
    std::memcpy(&h, store->memory + offset, kHeaderBytes);
    h.erased = 1;
    std::memcpy(store->memory + offset, &h, kHeaderBytes);
    return 1;
}

int CadFindEntity(CadHandle drawing, const char* blockName, CadEntityHeader* header, void* data,
                  int mode) {
    CadDrawing* d = Lock(drawing);
    if (!d || !header) return 0;
    CadEntityStore* store = StoreByName(d, blockName);
    if (!store || store->count == 0) return 0;
    int64_t offset;
    switch (mode) {
    case kCadFindFirst: offset = 0; break;
    case kCadFindLast: offset = store->lastOffset; break;
    // The cursor is the end of the record found last, so the next one starts there. A new store
    // has it at 0, and then this gives the first record.
    case kCadFindNext: offset = store->cursor < store->usedEnd ? store->cursor : -1; break;
    case kCadFindById: offset = StoreFindId(*store, header->id); break;
    default: offset = -1; break;
    }
    if (offset < 0) return 0;
    // Read into local variables first, so the caller's header and data stay untouched when the
    // record cannot be read.
    CadEntityHeader h;
    CadEntityData buffer;
    if (!CadReadStoreRecord(*store, uint32_t(offset), &h, &buffer)) return 0;
    *header = h;
    // data needs room for the entity's kind. Array pointers in it lead to the stored arrays, which
    // the caller may read but must not free.
    if (data) std::memcpy(data, &buffer, h.endOffset - uint32_t(offset) - kHeaderBytes);
    // Each successful find sets this, also one by id, so kCadFindNext goes on behind that entity.
    store->cursor = h.endOffset;
    return h.id;
}

int CadReplaceEntity(CadHandle drawing, const char* blockName, const CadEntityHeader* header,
                     const void* data) {
    CadDrawing* d = Lock(drawing);
    if (!d || !header || !data) return 0;
    CadEntityStore* store = StoreByName(d, blockName);
    if (!store) return 0;
    const int64_t offset = StoreFindId(*store, header->id);
    if (offset < 0) return 0;
    CadEntityHeader stored;
    CadEntityData old;
    if (!CadReadStoreRecord(*store, uint32_t(offset), &stored, &old)) return 0;
    const size_t n = CadEntityDataSize(stored.kind);
    // The record is overwritten in place, so kind and size have to match; a different length would
    // shift the records behind it.
    if (header->kind != stored.kind || n != stored.endOffset - uint64_t(offset) - kHeaderBytes)
        return 0;

    CadEntityData next;
    std::memcpy(&next, data, n);
    TerminateTexts(stored.kind, &next);
    // Arrays the entity already holds stay (with at most their stored count);
    // new ones are copied in and the stored ones they replace are freed.
    CadEntityData release{};
    // release gathers the stored arrays that are being replaced. It starts zeroed, so FreeOwned at
    // the end passes over those that stay.
    switch (stored.kind) {
    case kCadPolyline:
        // Equal pointers mean the caller hands back the stored array, as after CadFindEntity. With
        // 4 stored vertices a count of 10 is cut to 4, since the array holds no more.
        if (next.polyline.vertices == old.polyline.vertices) {
            next.polyline.vertexCount =
                KeptCount(next.polyline.vertexCount, old.polyline.vertexCount);
        } else {
            if (!CopyOwned(kCadPolyline, &next)) return 0;
            release.polyline.vertices = old.polyline.vertices;
        }
        break;
    case kCadSpline: {
        CadSpline& s = next.spline;
        const CadSpline& o = old.spline;
        const bool newKnots = s.knots != o.knots;
        const bool newControl = s.controlPoints != o.controlPoints;
        const bool newFit = s.fitPoints != o.fitPoints;
        double* knots = nullptr;
        CadPoint* control = nullptr;
        CadPoint* fit = nullptr;
        // All new arrays are copied before the record changes, so a failure has only these copies
        // to free and leaves the stored spline as it was.
        if ((newKnots && !CopyArray(s.knots, s.knotCount, &knots)) ||
            (newControl && !CopyArray(s.controlPoints, s.controlCount, &control)) ||
            (newFit && !CopyArray(s.fitPoints, s.fitCount, &fit))) {
            std::free(knots);
            std::free(control);
            std::free(fit);
            return 0;
        }
        if (newKnots) {
            s.knots = knots;
            release.spline.knots = o.knots;
        } else {
            s.knotCount = KeptCount(s.knotCount, o.knotCount);
        }
        if (newControl) {
            s.controlPoints = control;
            release.spline.controlPoints = o.controlPoints;
        } else {
            s.controlCount = KeptCount(s.controlCount, o.controlCount);
        }
        if (newFit) {
            s.fitPoints = fit;
            release.spline.fitPoints = o.fitPoints;
        } else {
            s.fitCount = KeptCount(s.fitCount, o.fitCount);
        }
        break;
    }
    case kCadHatch:
        if (next.hatch.paths == old.hatch.paths) {
            // FreeHatch goes by pathCount, so a smaller count would leave the arrays of the later
            // paths unfreed.
            next.hatch.pathCount = old.hatch.pathCount;  // each path owns arrays
        } else {
            if (!CopyOwned(kCadHatch, &next)) return 0;
            release.hatch = old.hatch;
        }
        break;
    default:
        break;
    }
    // Reached only when every copy has succeeded, so no array is given up while the replacement
    // can still fail.
    FreeOwned(stored.kind, &release);

    CadEntityHeader h = *header;
    Terminate(h.lineTypeName, sizeof h.lineTypeName);
    // Both offsets come from the stored header, because the caller's may be out of date and would
    // break the chain of records. The erased flag is the caller's, so a replacement can also bring
    // an erased entity back.
    h.previousOffset = stored.previousOffset;
    h.endOffset = stored.endOffset;
    std::memcpy(store->memory + offset, &h, kHeaderBytes);
    std::memcpy(store->memory + offset + kHeaderBytes, &next, n);
    return 1;
}
