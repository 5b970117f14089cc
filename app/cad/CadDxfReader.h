#pragma once

// Reads an ASCII DXF file into a drawing: the LTYPE, LAYER, STYLE and DIMSTYLE
// tables, the blocks with their entities, and the ENTITIES section, whose
// entities go into the block with the given id (0 = model space). Polylines
// are read in both forms, LWPOLYLINE and POLYLINE / VERTEX / SEQEND (meshes
// are skipped), so the writer's files read back whole.
//
// Lines may end in CR LF, a bare CR or a bare LF. Gives 1 on success; 0 when
// the drawing or path is missing, the file cannot be opened, a layer names a
// line type the file does not define (names match exactly, else in any case),
// or the file is broken: truncated (it ends inside a group pair, an entity, a
// table, a block or an open section, or has sections but no final (0, "EOF")),
// a group code line that is not a group code, or a value outside the range of
// the field it goes into (reals must be finite). What was read before stays in
// the drawing. A file without any SECTION loads nothing and gives 1.
//
// Progress (kCadProgressMessage) goes to the window: 0 at the start, the
// percentage of the file read as entities are read, and 100 at the end of a
// successful load. One load or save at a time per process.

#include <cstdio>

#include "app/cad/CadTypes.h"

int CadLoadDxf(CadHandle drawing, int blockId, const char* path, CadProgressWindow window);

// As CadLoadDxf over a stream opened for binary reading; the stream stays
// open.
int CadLoadDxfStream(CadHandle drawing, int blockId, FILE* file, CadProgressWindow window);
