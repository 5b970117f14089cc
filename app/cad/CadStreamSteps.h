#pragma once

// Single steps over the DXF reading and writing contexts, for callers that
// drive a context themselves. Each gives 0 for a null context.

#include "app/cad/CadDxfReaderContext.h"
#include "app/cad/CadDxfWriterContext.h"
#include "app/cad/CadTypes.h"

// Inside BLOCKS only: reads a (0, "BLOCK") pair and the block header into
// *block (its layer id looked up by name) and gives 1; on any other pair steps
// back and gives 0.
int CadReadBlockHeader(CadDxfReaderContext* reader, CadBlock* block);
int CadIsInBlock(CadDxfReaderContext* reader);
// Reads one entity with its names resolved (layer, line type, text style,
// block, dimension style); 1 when one was read. Its arrays belong to the
// reader and stay valid until the next read. An INSERT of an unknown block
// is read with block id 0.
int CadReadEntity(CadDxfReaderContext* reader, CadEntityHeader* header, CadEntityData* data);
// Inside TABLES only: on (0, "TABLE") reads the table name and makes it the
// current table; otherwise steps back. Gives the current table kind; 0
// outside TABLES.
int CadReadTable(CadDxfReaderContext* reader);

// Only where an entity may be written: an ELLIPSE with the current layer,
// colour (when 1-255) and line type (when not empty). 1 when every pair was
// written; elsewhere writes nothing and gives 0.
int CadWriteEllipse(CadDxfWriterContext* writer, double cx, double cy, double majorX,
                    double majorY, double ratio, double startParam, double endParam);
int CadSetWriterLineType(CadDxfWriterContext* writer, const char* name);
