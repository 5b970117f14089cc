/*
 * Lets a caller advance a DXF reader one step at a time and write an ellipse through a writer. The
 * reading functions turn a null reader away and hand over to CadDxfReaderSteps, which works on the
 * reader's own section, table and block state. Steps that look for a certain pair mark the
 * position first and step back on a mismatch, so the caller can try another step on the same pair.
 * On the writing side, the line type set on the context applies to ellipses written afterwards.
 */
#include "app/cad/CadStreamSteps.h"

#include <cstring>

#include "app/cad/CadModel.h"

// The functions here use the reader without a null check; the free functions below make it for
// them.
struct CadDxfReaderSteps {
    using R = CadDxfReaderContext;

    static int ReadBlockHeader(R* r, CadBlock* block) {
        if (r->m_section != R::kBlocks || !block) return 0;
        r->Mark();
        if (!r->ReadPair()) {
            r->StepBack();
            return 0;
        }
        if (!r->IsPair(0, "BLOCK")) {
            r->StepBack();
            return 0;
        }
        *block = CadBlock{};
        char layerName[kCadNameSize] = "";
        // *block is reset only once the BLOCK pair has matched, so a mismatch leaves the caller's
        // data alone. From here on a failure returns 0 without stepping back.
        if (!r->ReadBlockHeader(block, layerName)) return 0;
        block->layerId = r->LayerId(layerName);
        return 1;
    }

    static int ReadEntity(R* r, CadEntityHeader* header, CadEntityData* data) {
        if (!header || !data) return 0;
        // Read into a separate record, which also holds the names to be resolved; the caller's
        // header and data are written only when an entity was read.
        auto* e = new R::Entity;
        const int kind = r->ReadEntity(e);
        if (kind) {
            CadEntityHeader& h = e->header;
            // An empty name skips the lookup and keeps the id that the read left in the header.
            if (e->layerName[0]) h.layerId = r->LayerId(e->layerName);
            if (h.lineTypeName[0]) h.lineTypeId = r->LineTypeId(h.lineTypeName);
            switch (h.kind) {
            case kCadText:
            case kCadMText:
                if (e->styleName[0]) e->data.text.styleId = r->TextStyleId(e->styleName);
                break;
            case kCadInsert: e->data.insert.blockId = r->BlockId(e->blockName); break;
            case kCadDimension:
                e->data.dimension.blockId = e->blockName[0] ? r->BlockId(e->blockName) : 0;
                e->data.dimension.dimStyleId = r->DimStyleId(e->dimStyleName);
                break;
            default: break;
            }
            *header = h;
            // A plain byte copy: array pointers in the data still point to the reader's storage,
            // so the caller must not free them.
            std::memcpy(data, &e->data, sizeof *data);
        }
        delete e;
        return kind ? 1 : 0;
    }

    static int ReadTable(R* r) {
        if (r->m_section != R::kTables) return 0;
        r->Mark();
        if (!r->ReadPair()) {
            r->StepBack();
            return r->m_table;
        }
        if (!r->IsPair(0, "TABLE")) {
            r->StepBack();
            return r->m_table;
        }
        // The TABLE pair is already consumed here; if the name cannot be read, the previous table
        // kind stays current.
        if (!r->ReadPair()) return r->m_table;
        const char* v = r->m_value;
        // A name outside these four still replaces the current kind, so its records are not taken
        // for those of the table before it.
        if (std::strcmp(v, "LAYER") == 0) r->m_table = R::kTableLayer;
        else if (std::strcmp(v, "LTYPE") == 0) r->m_table = R::kTableLineType;
        else if (std::strcmp(v, "STYLE") == 0) r->m_table = R::kTableStyle;
        else if (std::strcmp(v, "DIMSTYLE") == 0) r->m_table = R::kTableDimStyle;
        else r->m_table = R::kOtherTable;
        return r->m_table;
    }

    static int InBlock(R* r) { return r->m_inBlock ? 1 : 0; }
};

int CadReadBlockHeader(CadDxfReaderContext* reader, CadBlock* block) {
    return reader ? CadDxfReaderSteps::ReadBlockHeader(reader, block) : 0;
}

int CadIsInBlock(CadDxfReaderContext* reader) {
    return reader ? CadDxfReaderSteps::InBlock(reader) : 0;
}

int CadReadEntity(CadDxfReaderContext* reader, CadEntityHeader* header, CadEntityData* data) {
    return reader ? CadDxfReaderSteps::ReadEntity(reader, header, data) : 0;
}

int CadReadTable(CadDxfReaderContext* reader) {
    return reader ? CadDxfReaderSteps::ReadTable(reader) : 0;
}

int CadWriteEllipse(CadDxfWriterContext* w, double cx, double cy, double majorX, double majorY,
                    double ratio, double startParam, double endParam) {
    if (!w || !w->entityAllowed()) return 0;
    const CadDxfWriterContext::Current& c = w->current();
    // Each write stands before "&& ok", so the remaining pairs are still attempted after one
    // fails, and the failure is kept for the result.
    bool ok = w->WriteText(0, "ELLIPSE");
    ok = w->WriteText(8, c.layer.c_str()) && ok;
    // In DXF an entity without group 62 or 6 takes its colour or line type from its layer, which
    // is what leaving the pair out means.
    if (c.color >= 1 && c.color <= 255) ok = w->WriteInt(62, c.color) && ok;
    if (!c.lineType.empty()) ok = w->WriteText(6, c.lineType.c_str()) && ok;
    ok = w->WriteReal(10, cx) && ok;
    ok = w->WriteReal(20, cy) && ok;
    // The major axis end is relative to the centre: (2, 0) with ratio 0.5 gives half axes of 2 and
    // 1. The two parameters are in radians.
    ok = w->WriteReal(11, majorX) && ok;
    ok = w->WriteReal(21, majorY) && ok;
    ok = w->WriteReal(40, ratio) && ok;
    ok = w->WriteReal(41, startParam) && ok;
    ok = w->WriteReal(42, endParam) && ok;
    return ok ? 1 : 0;
}

int CadSetWriterLineType(CadDxfWriterContext* w, const char* name) {
    if (!w) return 0;
    // A null name clears the line type, so ellipses after it carry no group 6.
    w->current().lineType = name ? name : "";
    return 1;
}
