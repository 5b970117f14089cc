#pragma once

// The writing context of one DXF save: the open file, the current layer,
// line type, text style, dimension style and colour that entities are
// written with, which sections and tables were written or are open, and the
// dimension styles registered for the dimensions. A call that breaks the
// order of sections, tables, blocks and entities writes nothing and fails.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cad/CadTypes.h"

class CadDxfWriterContext {
public:
    enum Section { kSectionNone = 0, kHeader = 1, kTables = 4, kBlocks = 8, kEntities = 16,
                   kInBlock = 0x10 };
    enum Table { kTableNone = 0, kTableDimStyle = 4, kTableLayer = 8, kTableLineType = 16,
                 kTableStyle = 32 };

    struct DimStyleRecord {
        std::string name;
        int flags = 0;
        int dimLineColor = 0;
        double dimLineExtension = 0;
        int extLineColor = 0;
        double extLineExtension = 0;
        double extLineOffset = 0;
        std::string arrow1;
        std::string arrow2;
        double arrowSize = 0;
        std::string textStyleName;
        int textColor = 0;
        double textHeight = 0;
        int textPlacement = 0;
        double gap = 0;
    };

    // Current names and colour, saved and restored around a dimension.
    struct Current {
        std::string layer = "0";
        std::string lineType;
        std::string textStyle;
        std::string dimStyle = "ClosedFilled";
        int color = kCadDefaultColor;
    };

    explicit CadDxfWriterContext(const char* path);  // opened for writing
    ~CadDxfWriterContext();
    bool isOpen() const { return m_file != nullptr; }

    // Fails while a section is open; writes (0, "EOF") and closes the file.
    bool Close();

    bool WriteText(int code, const char* value);
    bool WriteInt(int code, int value);
    bool WriteReal(int code, double value);

    bool BeginSection(int section);
    bool EndSection();
    bool BeginTable(int table);
    bool EndTable();
    bool tableOpen(int table) const { return m_openTable == table; }
    bool BeginBlock(const char* layer, const char* name, int flags, double baseX, double baseY);
    bool EndBlock();
    bool entityAllowed() const;

    Current& current() { return m_current; }
    void RegisterDimStyle(const DimStyleRecord& record) { m_dimStyles.push_back(record); }
    const DimStyleRecord* FindDimStyle(const char* name) const;

private:
    FILE* m_file = nullptr;
    Current m_current;
    unsigned m_sectionsWritten = 0;
    int m_openSection = kSectionNone;
    unsigned m_tablesWritten = 0;
    int m_openTable = kTableNone;
    std::vector<DimStyleRecord> m_dimStyles;
};
