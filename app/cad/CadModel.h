#pragma once

// The drawing model: a set of plain functions over an opaque drawing handle.
// Each returns 0 on failure and 1 or the id it produced on success, and logs
// nothing. One counter hands out the ids of table entries, blocks and
// entities; the first id is 16 and ids are never reused.
//
// A drawing is used from one thread at a time. The table, block and entity
// cursors belong to the drawing, so two iterations of the same kind must not
// be interleaved.
//
// Owned arrays (polyline vertices, hatch paths and their arrays, spline
// arrays): CadAddEntity copies what the caller passes, and the caller keeps
// its own arrays. CadFindEntity hands out the stored pointers, which stay the
// drawing's: do not free them.

#include <cstddef>
#include <cstdint>

#include "app/cad/CadTypes.h"

// Allocates a zero-filled drawing with an empty 64 KB model space. Null when
// memory runs out.
CadHandle CadCreateDrawing();

// Frees the drawing with every store and owned array. 1 when released.
int CadDestroyDrawing(CadHandle drawing);

// Table entries. entry points to the record of the table kind (CadLayer,
// CadLineType, CadTextStyle, CadDimStyle). The add refuses duplicates by name,
// a full table, a layer whose line type id names no line type and a dimension
// style whose text style id names no text style; it gives the new id.
int CadAddTableEntry(CadHandle drawing, int tableKind, const void* entry);
int CadRemoveTableEntry(CadHandle drawing, int tableKind, int id);
// Modes CadFindMode; kCadFindByName and kCadFindById may be combined (both
// must match) and search the whole table without moving its cursor, the last
// match winning. With kCadTableAny only the name and id searches work, over
// dimension styles, layers, line types and text styles in that order; entry
// must then be a CadTableEntry. Gives the id of the entry copied out.
int CadFindTableEntry(CadHandle drawing, int tableKind, int mode, void* entry);

// Blocks. The add copies name, flags, base point and layer id, and gives the
// block a new 16 KB store.
int CadAddBlock(CadHandle drawing, const CadBlock* block);
int CadRemoveBlock(CadHandle drawing, int blockId);
// Modes 1, 2, 4, 8, 0x200, 0x400; every mode moves the block cursor to the
// block found.
int CadFindBlock(CadHandle drawing, int mode, CadBlock* block);
// -1 for a null handle.
int CadGetBlockCount(CadHandle drawing);

// Entities. blockId 0 is model space. data points to the record of the
// header's kind. A DIMENSION without a block gets a generated block "*D<n>"
// when its dimension style exists. Gives the new entity id.
int CadAddEntity(CadHandle drawing, int blockId, const CadEntityHeader* header, const void* data);
// blockName null means model space in the next three.
int CadEraseEntity(CadHandle drawing, const char* blockName, int id);
// Modes 1 first, 2 last, 4 next, 0x400 by the id in *header. data must have
// room for the kind's record (a CadEntityData does) or be null.
int CadFindEntity(CadHandle drawing, const char* blockName, CadEntityHeader* header, void* data,
                  int mode);
// Overwrites the entity with the header's id, which must keep its kind. An
// owned array that is not the one the entity already holds is copied and
// replaces (and frees) the stored one; a kept array keeps at most its count
// (kept hatch paths keep theirs).
int CadReplaceEntity(CadHandle drawing, const char* blockName, const CadEntityHeader* header,
                     const void* data);

// ---- For the engine's own readers, writers and painters ----

// The record behind the handle, or null; pair with CadUnlockDrawing. Ordinary
// memory: the pointer stays valid until CadDestroyDrawing.
CadDrawing* CadLockDrawing(CadHandle drawing);
void CadUnlockDrawing(CadHandle drawing);

// Length of the data record of a kind; 0 for kinds the model does not hold.
size_t CadEntityDataSize(uint16_t kind);

// Reads the record at a store offset into header and data (data may be
// null). False when no record starts there.
bool CadReadStoreRecord(const CadEntityStore& store, uint32_t offset, CadEntityHeader* header,
                        CadEntityData* data);

// Looks up names and ids in a locked drawing; null when absent.
const CadLayer* CadLayerById(const CadDrawing& d, int32_t id);
const CadLineType* CadLineTypeById(const CadDrawing& d, int32_t id);
const CadTextStyle* CadTextStyleById(const CadDrawing& d, int32_t id);
const CadDimStyle* CadDimStyleById(const CadDrawing& d, int32_t id);
const CadBlock* CadBlockById(const CadDrawing& d, int32_t id);
const CadBlock* CadBlockByName(const CadDrawing& d, const char* name);

// Copies a zero-terminated text into a fixed field, cutting it to fit.
void CadCopyText(char* field, size_t fieldSize, const char* text);
