#pragma once

// The reading context of one DXF load: a forward scanner over group-code /
// value line pairs with a 32 KB read buffer and one mark to step back to.

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/cad/CadTypes.h"

class CadDxfReaderContext {
public:
    enum Section { kSectionNone = 0, kHeader = 1, kTables = 4, kBlocks = 8, kEntities = 16,
                   kOtherSection = 64 };
    enum Table { kTableNone = 0, kTableDimStyle = 4, kTableLayer = 8, kTableLineType = 16,
                 kTableStyle = 32, kOtherTable = 512 };

    // The drawing must stay locked for the life of the context.
    CadDxfReaderContext(CadHandle handle, CadDrawing* drawing, FILE* file);

    // Runs the whole load; false when it has to refuse the file.
    bool Load(int blockId);

    // False once the file was found broken or the load must end.
    bool ok() const { return !m_failed; }

    // Groups an entity kind reads beside its own (names, thickness, ...).
    struct EntityInfo;

private:
    // The single-step operations over a context (CadStreamSteps.h).
    friend struct CadDxfReaderSteps;

    // One entity as read, before its names are resolved.
    struct Entity {
        CadEntityHeader header;
        CadEntityData data;
        char layerName[kCadNameSize];
        char styleName[kCadNameSize];
        char blockName[kCadNameSize];
        char dimStyleName[kCadNameSize];
    };

    // Group pairs.
    int NextChar();
    int PeekChar();
    bool ReadLine(char* field, size_t size);
    bool RestIsBlank();
    bool ReadPair();
    void Mark() { m_mark = m_pos; }
    void StepBack() { m_pos = m_mark; }
    bool FindPair(int code, const char* text);
    bool SkipToNextCode0();
    // Reads the next group of the record being read: 1 with the pair read,
    // 0 at the record's end (stepped back before its (0, name) pair), -1 when
    // the file ends first (the load fails).
    int NextRecordGroup();
    bool IsPair(int code, const char* text) const;
    // The file is broken (or truncated where it may not end): the load fails.
    void Fail() { m_failed = true; }

    // Values of the current pair; a value out of range fails the load.
    bool Int(int64_t lo, int64_t hi, int64_t* out);
    template <typename T>
    bool IntField(T* out);
    bool Real(double* out);
    void UpdateProgress();

    // Structure.
    void ReadTables();
    int ReadTableEntry();
    void AddLayer(CadLayer& layer, const char* lineTypeName);
    void AddDimStyle(CadDimStyle& style, const std::string& textStyleHandle);
    void ReadBlocks();
    bool ReadBlockHeader(CadBlock* block, char* layerName);
    void EndBlock();
    void ReadEntities(int blockId);
    int ReadEntity(Entity* e);
    bool ParseEntity(const EntityInfo& info, Entity* e);
    bool ParseGroup(uint16_t kind, Entity* e);
    // The VERTEX records and SEQEND after a POLYLINE header; *keep is false
    // for meshes, which the model does not hold.
    bool ParsePolylineSequence(Entity* e, bool* keep);
    bool ParseHatchGroup();
    void AddEntity(Entity* e, int blockId);
    void SkipSection();

    // Lookups by name in the drawing; 0 when absent.
    int32_t LayerId(const char* name) const;
    int32_t LineTypeId(const char* name) const;
    int32_t LineTypeIdAnyCase(const char* name) const;
    int32_t TextStyleId(const char* name) const;
    int32_t TextStyleIdForDimStyle(const std::string& handle) const;
    int32_t DimStyleId(const char* name) const;
    int32_t BlockId(const char* name) const;

    CadHandle m_handle;
    CadDrawing* m_drawing;
    FILE* m_file;
    int64_t m_fileLength = 0;
    int64_t m_mark = 0;
    int m_section = kSectionNone;
    int m_table = kTableNone;
    bool m_inBlock = false;
    bool m_failed = false;
    bool m_sectionSeen = false;  // a SECTION was found: the file must end in EOF
    bool m_eofSeen = false;      // the (0, "EOF") pair was reached
    uint8_t m_buffer[0x8000];
    int64_t m_bufferLength = 0;
    int64_t m_bufferStart = 0;
    int64_t m_pos = 0;

    int m_code = 0;
    char m_value[2048];

    // Arrays of the entity being read; the data record points into them.
    std::vector<CadVertex> m_vertices;
    std::vector<double> m_knots;
    std::vector<CadPoint> m_controlPoints;
    std::vector<CadPoint> m_fitPoints;
    std::vector<CadHatchPath> m_paths;
    std::vector<std::vector<CadVertex>> m_pathVertices;
    std::vector<std::vector<CadPoint>> m_pathControls;
    int m_hatchItem = -1;
    bool m_hatchDone = false;

    // STYLE handles (group 5) to style ids, for DIMSTYLE group 340.
    std::vector<std::pair<std::string, int32_t>> m_styleHandles;
};
