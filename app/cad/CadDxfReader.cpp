/*
 * Reads a DXF text file as pairs of lines, a group code and a value, and adds its tables, blocks
 * and entities to a drawing. CadLoadDxfStream holds the drawing locked while Load finds the
 * sections and passes each to its reader, which gathers one record up to the next code 0 and hands
 * it to the model. The current pair, the marked position and the open section, table and block are
 * shared by these methods. Names are resolved as soon as a record is complete, so whatever a
 * record refers to must already be in the drawing. A failure is kept in m_failed, which stops the
 * reading loops.
 */
#include "app/cad/CadDxfReader.h"

#include <locale.h>
#include <stdlib.h>
#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/cad/CadDxfReaderContext.h"
#include "app/cad/CadModel.h"
#include "app/cad/CadProgress.h"

namespace {

// Group codes a DXF file can hold.
constexpr int64_t kMinGroupCode = -5;
constexpr int64_t kMaxGroupCode = 1071;

constexpr int kCodeLineSize = 32;     // group code lines: at most 31 characters
constexpr int kSectionNameSize = 32;  // the value naming a section: at most 31
constexpr int kDimBlockNameSize = 16;  // DIMENSION group 2: at most 15

// Groups that an entity kind takes beside its own.
enum : unsigned {
    kNames = 1,       // 6 line type name, 8 layer name
    kThickness = 2,   // 39
    kTypeScale = 4,   // 48
    kColor = 8,       // 62
    kLineweight = 16  // 370
};

// Line ends are left out on purpose; RestIsBlank tests for them separately.
bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// Reals are read with the C locale whatever the process locale is.
locale_t CLocale() {
    // Made once and kept for the life of the process. Under a locale with a decimal comma, plain
    // strtod would read "2.5" as 2. If newlocale fails, Real falls back to strtod.
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Stricter than Int: apart from blanks around it, the line must be one signed number, so "10x" is
// refused. This is how a file that has lost its pairing of code and value lines is noticed. The
// code is left unchanged on failure.
bool ParseCode(const char* line, int* code) {
    const char* p = line;
    while (IsBlank(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    int64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        // Tested after each digit, so v cannot overflow however long the number is. The limit is
        // 1076, the width of the range; 1072 passes here and is refused by the range test below.
        if (v > kMaxGroupCode - kMinGroupCode) return false;
    }
    while (IsBlank(*p)) ++p;
    if (*p) return false;
    if (negative) v = -v;
    if (v < kMinGroupCode || v > kMaxGroupCode) return false;
    *code = int(v);
    return true;
}

// The decimal digits after "*D", or -1 when the name is not "*D<n>" with an
// n that fits the counter.
int64_t DimBlockNumber(const char* name) {
    // The tests run from left to right and stop at the terminator, so a short name is not read
    // past its end. "*D12" gives 12; "*D" and "*D1a" give -1.
    if (name[0] != '*' || name[1] != 'D' || !name[2]) return -1;
    int64_t n = 0;
    for (const char* p = name + 2; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
        n = n * 10 + (*p - '0');
        if (n > std::numeric_limits<int32_t>::max()) return -1;
    }
    return n;
}

}  // namespace

// Ties a record name in the file to the model's kind and to the common groups this kind accepts.
// Two names may share one kind.
struct CadDxfReaderContext::EntityInfo {
    const char* name;
    uint16_t kind;
    unsigned groups;
};

CadDxfReaderContext::CadDxfReaderContext(CadHandle handle, CadDrawing* drawing, FILE* file)
    : m_handle(handle), m_drawing(drawing), m_file(file) {
    m_value[0] = 0;
    // The length bounds PeekChar and is the base of the progress percentage. ftell gives -1 on
    // failure, which counts as an empty file.
    if (std::fseek(m_file, 0, SEEK_END) == 0) {
        const long length = std::ftell(m_file);
        m_fileLength = length > 0 ? length : 0;
    }
    std::fseek(m_file, 0, SEEK_SET);
    // A UTF-8 byte order mark is not part of the first group code.
    static const int kBom[] = {0xEF, 0xBB, 0xBF};
    while (m_pos < 3 && PeekChar() == kBom[m_pos]) ++m_pos;
    // A partial match is ordinary data, so reading starts again at the first byte.
    if (m_pos != 3) m_pos = 0;
}

// ---- Group pairs ----

int CadDxfReaderContext::PeekChar() {
    if (m_pos >= m_fileLength) return -1;
    // The buffer is a window on the file. Stepping back inside it costs no file access; a position
    // outside it loads a new window that starts at that position.
    if (m_pos < m_bufferStart || m_pos >= m_bufferStart + m_bufferLength) {
        // The seek is needed before each fill, because m_pos may have been set back since the last
        // read.
        if (std::fseek(m_file, long(m_pos), SEEK_SET) != 0) return -1;
        m_bufferStart = m_pos;
        m_bufferLength = int64_t(std::fread(m_buffer, 1, sizeof m_buffer, m_file));
        if (m_bufferLength <= 0) {
            m_bufferLength = 0;
            return -1;
        }
    }
    return m_buffer[m_pos - m_bufferStart];
}

int CadDxfReaderContext::NextChar() {
    // At the end the position stays where it is, so further calls keep giving -1.
    const int c = PeekChar();
    if (c >= 0) ++m_pos;
    return c;
}

// One line, cut to the field; the line end (CR LF, CR or LF) is dropped. False
// at the end of the file before any character.
bool CadDxfReaderContext::ReadLine(char* field, size_t size) {
    int c = NextChar();
    if (c < 0) return false;
    size_t n = 0;
    while (c >= 0 && c != '\r' && c != '\n') {
        // One place is kept for the terminator. The surplus of a long line is still consumed, so
        // the next read starts on the next line: a code line of 40 characters keeps 31.
        if (n + 1 < size) field[n++] = char(c);
        c = NextChar();
    }
    // CR LF must count as one line end. Otherwise the LF would be read as an empty line and codes
    // and values would change places.
    if (c == '\r' && PeekChar() == '\n') ++m_pos;
    field[n] = 0;
    return true;
}

// True when only blanks, line ends and end-of-file marks (0x1A) are left.
bool CadDxfReaderContext::RestIsBlank() {
    // Leaves the position after the characters it has read. ReadPair does not need it restored, as
    // it either ends or fails the load next.
    for (int c = NextChar(); c >= 0; c = NextChar())
        if (!IsBlank(c) && c != '\r' && c != '\n' && c != 0x1A) return false;
    return true;
}

// Reads the next pair into m_code and m_value. False at the end of the file
// and when the file is broken (which fails the load).
bool CadDxfReaderContext::ReadPair() {
    // Once the load has failed no further pair is given, so loops built on this call end without a
    // test of their own.
    if (m_failed) return false;
    char codeLine[kCodeLineSize];
    const int64_t start = m_pos;
    if (!ReadLine(codeLine, sizeof codeLine)) return false;
    if (!ParseCode(codeLine, &m_code)) {
        // A line that is no group code may be harmless padding behind the last pair. Only a line
        // that starts out blank or with the end mark is given that chance; other text breaks the
        // file.
        const char* p = codeLine;
        while (IsBlank(*p)) ++p;
        if (*p == 0 || *p == 0x1A) {
            // The rest is tested from the start of this line, since the characters behind an end
            // mark or beyond the cut field have to be blank too.
            m_pos = start;
            if (RestIsBlank()) return false;
        }
        Fail();
        return false;
    }
    // A code without a value line means that the file was cut inside a pair. An empty value line
    // is accepted as an empty string.
    if (!ReadLine(m_value, sizeof m_value)) {
        Fail();
        return false;
    }
    return true;
}

bool CadDxfReaderContext::IsPair(int code, const char* text) const {
    return m_code == code && std::strcmp(m_value, text) == 0;
}

// Scans forward for the pair; when the data ends first (end of file or the
// EOF pair), steps back to where the search began.
bool CadDxfReaderContext::FindPair(int code, const char* text) {
    // The search does not stop at ENDSEC or ENDTAB. After a failed search the return to the start
    // matters, because Load can then still pass over the rest of the open section to its ENDSEC.
    Mark();
    const int64_t start = m_mark;
    while (ReadPair()) {
        if (IsPair(code, text)) return true;
        if (IsPair(0, "EOF")) {
            // The flag survives the step back; Load uses it to tell a complete file from one that
            // was cut.
            m_eofSeen = true;
            break;
        }
    }
    m_mark = start;
    StepBack();
    return false;
}

// Skips pairs up to the next code 0 and steps back before it.
int CadDxfReaderContext::NextRecordGroup() {
    // Reads one pair of the current record: 1 when m_code and m_value hold it, 0 when the next
    // record begins, with the position back before its code 0, and -1 on failure. Callers loop
    // until 0 and must test for the negative result. The end of the file inside a record is a
    // failure.
    Mark();
    if (!ReadPair()) {
        Fail();
        return -1;
    }
    if (m_code == 0) {
        StepBack();
        return 0;
    }
    return 1;
}

bool CadDxfReaderContext::SkipToNextCode0() {
    for (;;) {
        // The mark is renewed before each pair, so the step back lands just before the code 0 and
        // not at the start of the skipped record.
        Mark();
        if (!ReadPair()) {
            Fail();
            return false;
        }
        if (m_code == 0) {
            StepBack();
            return true;
        }
    }
}

// C integer conversion (leading blanks, sign, digits; the rest ignored),
// refused when the value leaves [lo, hi].
bool CadDxfReaderContext::Int(int64_t lo, int64_t hi, int64_t* out) {
    // "3.7" gives 3 and a text without digits gives 0. A value outside the limits fails the whole
    // load, not only this field.
    const char* p = m_value;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        // Stops long digit strings before v can overflow. The bound of 2 to the power 40 lies well
        // above the 32-bit limits used by the callers, so it refuses nothing they would accept.
        if (v > (int64_t(1) << 40)) {
            Fail();
            return false;
        }
    }
    if (negative) v = -v;
    if (v < lo || v > hi) {
        Fail();
        return false;
    }
    *out = v;
    return true;
}

// The limits come from the type of the field, so a value is refused and never cut: 70000 fails for
// a 16-bit field. The target is written only on success.
template <typename T>
bool CadDxfReaderContext::IntField(T* out) {
    int64_t v;
    if (!Int(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &v)) return false;
    *out = T(v);
    return true;
}

// C real conversion; infinities, NaN and overflow are refused.
bool CadDxfReaderContext::Real(double* out) {
    // The end pointer is not asked for, so text behind the number is ignored and a value without a
    // number gives 0.
    const locale_t c = CLocale();
    const double v = c ? strtod_l(m_value, nullptr, c) : std::strtod(m_value, nullptr);
    if (!std::isfinite(v)) {
        Fail();
        return false;
    }
    *out = v;
    return true;
}

void CadDxfReaderContext::UpdateProgress() {
    // Measured at the last mark: byte 5000 of 20000 gives 25. An empty file is left out to avoid a
    // division by zero.
    if (m_fileLength > 0) CadProgressUpdate(int(m_mark * 100 / m_fileLength));
}

// ---- Lookups ----

int32_t CadDxfReaderContext::LayerId(const char* name) const {
    // Exact comparison, the first match wins, and 0 means not found. The lookups below keep to the
    // same result for a missing name.
    for (uint32_t i = 0; i < m_drawing->layerCount; ++i)
        if (std::strcmp(m_drawing->layers[i].name, name) == 0) return m_drawing->layers[i].id;
    return 0;
}

int32_t CadDxfReaderContext::LineTypeId(const char* name) const {
    for (uint32_t i = 0; i < m_drawing->lineTypeCount; ++i)
        if (std::strcmp(m_drawing->lineTypes[i].name, name) == 0)
            return m_drawing->lineTypes[i].id;
    return 0;
}

int32_t CadDxfReaderContext::LineTypeIdAnyCase(const char* name) const {
    for (uint32_t i = 0; i < m_drawing->lineTypeCount; ++i)
        if (strcasecmp(m_drawing->lineTypes[i].name, name) == 0)
            return m_drawing->lineTypes[i].id;
    return 0;
}

int32_t CadDxfReaderContext::TextStyleId(const char* name) const {
    for (uint32_t i = 0; i < m_drawing->textStyleCount; ++i)
        if (std::strcmp(m_drawing->textStyles[i].name, name) == 0)
            return m_drawing->textStyles[i].id;
    return 0;
}

// The style whose handle the DIMSTYLE names; else "Standard" in any case; else
// the first style.
int32_t CadDxfReaderContext::TextStyleIdForDimStyle(const std::string& handle) const {
    // Handles are recorded as STYLE entries are read, so a DIMSTYLE that comes before its STYLE
    // gets one of the fallbacks. The style is also looked up by its id before that id is used.
    if (!handle.empty()) {
        for (const auto& entry : m_styleHandles)
            if (entry.first == handle && CadTextStyleById(*m_drawing, entry.second))
                return entry.second;
    }
    for (uint32_t i = 0; i < m_drawing->textStyleCount; ++i)
        if (strcasecmp(m_drawing->textStyles[i].name, "Standard") == 0)
            return m_drawing->textStyles[i].id;
    return m_drawing->textStyleCount ? m_drawing->textStyles[0].id : 0;
}

int32_t CadDxfReaderContext::DimStyleId(const char* name) const {
    for (uint32_t i = 0; i < m_drawing->dimStyleCount; ++i)
        if (std::strcmp(m_drawing->dimStyles[i].name, name) == 0)
            return m_drawing->dimStyles[i].id;
    return 0;
}

int32_t CadDxfReaderContext::BlockId(const char* name) const {
    const CadBlock* block = CadBlockByName(*m_drawing, name);
    return block ? block->id : 0;
}

// ---- Top level ----

bool CadDxfReaderContext::Load(int blockId) {
    // Each turn handles one section. Searching for the next SECTION pair also passes over whatever
    // stands between sections.
    while (!m_failed) {
        if (!FindPair(0, "SECTION")) {
            // A file with sections ends in (0, "EOF"); without it, it was cut.
            if (m_sectionSeen && !m_eofSeen) Fail();
            break;
        }
        // A file without any section is not an error; it just adds nothing. With a section, the
        // EOF pair is required.
        m_sectionSeen = true;
        if (!ReadPair()) {
            Fail();
            break;
        }
        char name[kSectionNameSize];
        CadCopyText(name, sizeof name, m_value);
        if (std::strcmp(name, "HEADER") == 0) m_section = kHeader;
        else if (std::strcmp(name, "TABLES") == 0) m_section = kTables;
        else if (std::strcmp(name, "BLOCKS") == 0) m_section = kBlocks;
        else if (std::strcmp(name, "ENTITIES") == 0) m_section = kEntities;
        else m_section = kOtherSection;

        // HEADER and unknown sections have no reader, so SkipSection passes over them. The given
        // block id goes to the ENTITIES section only; entities in BLOCKS go to the block they
        // stand in.
        switch (m_section) {
        case kTables: ReadTables(); break;
        case kBlocks: ReadBlocks(); break;
        case kEntities: ReadEntities(blockId); break;
        default: break;
        }
        // A section left open (skipped, or ended early) must still be closed
        // before the file ends.
        if (!m_failed && m_section != kSectionNone) SkipSection();
    }
    return !m_failed;
}

// Passes over the rest of the open section: up to its ENDSEC, or up to a
// SECTION that opens the next one. The file must not end first.
void CadDxfReaderContext::SkipSection() {
    for (;;) {
        Mark();
        if (!ReadPair()) {
            Fail();
            return;
        }
        // Marks count only under code 0; the text ENDSEC under another code is data.
        if (m_code != 0) continue;
        if (IsPair(0, "ENDSEC")) break;
        if (IsPair(0, "SECTION")) {
            // The SECTION pair has to be read again, since the search in Load looks for it.
            StepBack();
            break;
        }
        if (IsPair(0, "EOF")) {
            Fail();
            return;
        }
    }
    m_section = kSectionNone;
}

// ---- Tables ----

void CadDxfReaderContext::ReadTables() {
    while (!m_failed && m_section == kTables) {
        if (!FindPair(0, "TABLE")) break;
        if (!ReadPair()) {
            Fail();
            return;
        }
        if (std::strcmp(m_value, "LAYER") == 0) m_table = kTableLayer;
        else if (std::strcmp(m_value, "LTYPE") == 0) m_table = kTableLineType;
        else if (std::strcmp(m_value, "STYLE") == 0) m_table = kTableStyle;
        else if (std::strcmp(m_value, "DIMSTYLE") == 0) m_table = kTableDimStyle;
        else m_table = kOtherTable;
        const int kind = m_table;
        // The entries of such a table need no skipping here, because the next search for TABLE
        // runs past them.
        if (kind == kOtherTable) continue;
        // One entry is read per turn. The loop ends when ENDTAB resets m_table, or when the result
        // is 0 because no further entry was found or the load failed.
        while (!m_failed && m_table == kind && ReadTableEntry() == kind) {
        }
    }
}

int CadDxfReaderContext::ReadTableEntry() {
    if (m_table == kTableNone) {
        if (!FindPair(0, "TABLE")) {
            m_section = kSectionNone;
            return 0;
        }
        if (!ReadPair()) {
            Fail();
            return 0;
        }
        if (std::strcmp(m_value, "LAYER") == 0) m_table = kTableLayer;
        else if (std::strcmp(m_value, "LTYPE") == 0) m_table = kTableLineType;
        else if (std::strcmp(m_value, "STYLE") == 0) m_table = kTableStyle;
        else if (std::strcmp(m_value, "DIMSTYLE") == 0) m_table = kTableDimStyle;
        else m_table = kOtherTable;
    }
    const int kind = m_table;
    const char* entryName = kind == kTableLayer       ? "LAYER"
                            : kind == kTableLineType  ? "LTYPE"
                            : kind == kTableStyle     ? "STYLE"
                            : kind == kTableDimStyle  ? "DIMSTYLE"
                                                      : nullptr;
    // The search also skips the pairs of the TABLE record itself, such as its entry count, so they
    // never reach the field switches below.
    if (!entryName || !FindPair(0, entryName)) return 0;

    CadTableEntry entry{};
    char lineTypeName[kCadNameSize] = "";
    std::string handle;
    int dashes = 0;
    for (;;) {
        Mark();
        if (!ReadPair()) {
            Fail();
            return 0;
        }
        if (m_code == 0) {
            StepBack();
            break;
        }
        bool ok = true;
        int64_t v = 0;
        switch (kind) {
        case kTableLayer: {
            CadLayer& l = entry.layer;
            switch (m_code) {
            case 2: CadCopyText(l.name, sizeof l.name, m_value); break;
            case 70: ok = IntField(&l.flags); break;
            case 62: ok = IntField(&l.color); break;
            // Kept as a name until the record is complete, then resolved by AddLayer.
            case 6: CadCopyText(lineTypeName, sizeof lineTypeName, m_value); break;
            }
            break;
        }
        case kTableLineType: {
            CadLineType& t = entry.lineType;
            switch (m_code) {
            case 2: CadCopyText(t.name, sizeof t.name, m_value); break;
            case 70: ok = IntField(&t.flags); break;
            case 3: CadCopyText(t.description, sizeof t.description, m_value); break;
            case 73: ok = IntField(&t.elementCount); break;
            case 40: ok = Real(&t.patternLength); break;
            case 49:
                // Dash lengths beyond the array are passed over without failing the load.
                if (dashes < kCadMaxDashes) ok = Real(&t.dashLengths[dashes++]);
                break;
            }
            break;
        }
        case kTableStyle: {
            CadTextStyle& s = entry.textStyle;
            switch (m_code) {
            case 2: CadCopyText(s.name, sizeof s.name, m_value); break;
            case 3: CadCopyText(s.fontFile, sizeof s.fontFile, m_value); break;
            case 5: handle = m_value; break;
            case 70: ok = IntField(&s.flags); break;
            case 71:
                ok = Int(INT32_MIN, INT32_MAX, &v);
                // v is still 0 when the conversion fails, so the cast is defined in that case too;
                // a value of -1 is kept as 255.
                s.generationFlags = uint8_t(v);  // kept as 8 bits
                break;
            case 40: ok = Real(&s.height); break;
            case 41: ok = Real(&s.widthFactor); break;
            case 42: ok = Real(&s.lastHeight); break;
            case 50: ok = Real(&s.obliqueAngle); break;
            }
            break;
        }
        case kTableDimStyle: {
            CadDimStyle& s = entry.dimStyle;
            switch (m_code) {
            case 2: CadCopyText(s.name, sizeof s.name, m_value); break;
            case 70: ok = IntField(&s.flags); break;
            case 41: ok = Real(&s.arrowSize); break;
            case 6: CadCopyText(s.arrow1, sizeof s.arrow1, m_value); break;
            case 7: CadCopyText(s.arrow2, sizeof s.arrow2, m_value); break;
            case 176: ok = IntField(&s.dimLineColor); break;
            case 177: ok = IntField(&s.extLineColor); break;
            case 178: ok = IntField(&s.textColor); break;
            case 46: ok = Real(&s.dimLineExtension); break;
            case 44: ok = Real(&s.extLineExtension); break;
            case 42: ok = Real(&s.extLineOffset); break;
            case 147: ok = Real(&s.textGap); break;
            case 140: ok = Real(&s.textHeight); break;
            case 77:
                ok = Int(INT32_MIN, INT32_MAX, &v);
                s.textPlacement = uint8_t(v);  // kept as 8 bits
                break;
            case 340: handle = m_value; break;
            }
            break;
        }
        }
        // The conversion has already failed the load, so the incomplete entry is dropped.
        if (!ok) return 0;
    }

    switch (kind) {
    case kTableLayer:
        AddLayer(entry.layer, lineTypeName);
        break;
    case kTableLineType:
        CadAddTableEntry(m_handle, kCadTableLineType, &entry.lineType);
        break;
    case kTableStyle: {
        // The id is 0 when the style was not added. Only a style with an id and a handle is
        // recorded for DIMSTYLE entries to find.
        const int32_t id = CadAddTableEntry(m_handle, kCadTableTextStyle, &entry.textStyle);
        if (id && !handle.empty()) m_styleHandles.emplace_back(handle, id);
        break;
    }
    case kTableDimStyle:
        AddDimStyle(entry.dimStyle, handle);
        break;
    }
    if (m_failed) return 0;

    // The entry may close its table, and the table its section.
    Mark();
    // Reads the code 0 pair that ended the entry. If it opens another entry it is stepped back
    // over, so that the next call finds it.
    if (!ReadPair()) {
        Fail();
        return 0;
    }
    if (IsPair(0, "ENDTAB")) {
        m_table = kTableNone;
        Mark();
        if (!ReadPair()) {
            Fail();
            return 0;
        }
        // Closing the section here ends the loop in ReadTables; without it, the search for another
        // TABLE would run on through the blocks and entities.
        if (IsPair(0, "ENDSEC")) m_section = kSectionNone;
        else StepBack();
    } else {
        StepBack();
    }
    return kind;
}

// A layer needs its line type. DXF names are not case-sensitive and files name
// "CONTINUOUS" for a table entry "Continuous", so a name without an exact
// match is taken in any case.
void CadDxfReaderContext::AddLayer(CadLayer& layer, const char* lineTypeName) {
    // The LTYPE table has to come before the LAYER table unless the drawing already holds the line
    // type. The exact match is tried first, so names that differ only in case stay apart. A layer
    // without any match fails the load.
    int32_t lineTypeId = LineTypeId(lineTypeName);
    if (!lineTypeId) lineTypeId = LineTypeIdAnyCase(lineTypeName);
    if (!lineTypeId) {
        Fail();
        return;
    }
    layer.lineTypeId = lineTypeId;
    CadAddTableEntry(m_handle, kCadTableLayer, &layer);
}

void CadDxfReaderContext::AddDimStyle(CadDimStyle& style, const std::string& textStyleHandle) {
    style.textStyleId = TextStyleIdForDimStyle(textStyleHandle);
    CadAddTableEntry(m_handle, kCadTableDimStyle, &style);
}

// ---- Blocks ----

void CadDxfReaderContext::ReadBlocks() {
    while (!m_failed && m_section == kBlocks) {
        if (!FindPair(0, "BLOCK")) break;
        CadBlock block{};
        char layerName[kCadNameSize] = "";
        if (!ReadBlockHeader(&block, layerName)) return;
        block.layerId = LayerId(layerName);
        // A refused block (duplicate name, block table full) still has its
        // entities read; they go into model space.
        const int blockId = CadAddBlock(m_handle, &block);
        Entity e;
        // For a block without entities m_inBlock is already false and the loop ends at once.
        // Otherwise ReadEntity ends it at ENDBLK.
        while (!m_failed && ReadEntity(&e)) {
            AddEntity(&e, blockId);
            UpdateProgress();
        }
    }
}

bool CadDxfReaderContext::ReadBlockHeader(CadBlock* block, char* layerName) {
    for (;;) {
        Mark();
        if (!ReadPair()) {
            Fail();
            return false;
        }
        if (m_code == 0) break;
        bool ok = true;
        switch (m_code) {
        // Both groups carry the block name, and the one that comes later in the record wins.
        case 2:
        case 3: CadCopyText(block->name, sizeof block->name, m_value); break;
        case 8: CadCopyText(layerName, kCadNameSize, m_value); break;
        case 70: ok = IntField(&block->flags); break;
        case 10: ok = Real(&block->baseX); break;
        case 20: ok = Real(&block->baseY); break;
        case 30: ok = Real(&block->baseZ); break;
        }
        if (!ok) return false;
    }
    // m_value still holds the name of the record that ended the header. Anything but ENDBLK is
    // left for ReadEntity, which needs to see the pair again.
    if (std::strcmp(m_value, "ENDBLK") != 0) {
        StepBack();
        m_inBlock = true;
    } else {
        EndBlock();
    }
    return !m_failed;
}

// After (0, "ENDBLK"): skips its own pairs; a following ENDSEC ends the
// section.
void CadDxfReaderContext::EndBlock() {
    // Cleared first, so that ReadEntity finds no open block even when the skip below fails.
    m_inBlock = false;
    if (!SkipToNextCode0()) return;
    Mark();
    if (!ReadPair()) {
        Fail();
        return;
    }
    if (IsPair(0, "ENDSEC")) m_section = kSectionNone;
    else StepBack();
}

// ---- Entities ----

void CadDxfReaderContext::ReadEntities(int blockId) {
    Entity e;
    // Each entity is added before the next one is read, because its data points into arrays that
    // ParseEntity clears.
    while (!m_failed && ReadEntity(&e)) {
        AddEntity(&e, blockId);
        UpdateProgress();
    }
}

namespace {

// Common groups that a row does not list are ignored. A SPLINE takes its lineweight but no layer
// or colour, and a HATCH none of them, so these keep the defaults set in ParseEntity.
const CadDxfReaderContext::EntityInfo kEntityInfos[] = {
    {"LINE", kCadLine, kNames | kThickness | kTypeScale | kColor | kLineweight},
    {"POINT", kCadPoint, kNames | kThickness | kTypeScale | kColor},
    {"CIRCLE", kCadCircle, kNames | kThickness | kTypeScale | kColor | kLineweight},
    {"ELLIPSE", kCadEllipse, kNames | kThickness | kTypeScale | kColor | kLineweight},
    {"TEXT", kCadText, kNames | kThickness | kTypeScale | kColor},
    {"MTEXT", kCadMText, kNames | kThickness | kTypeScale | kColor},
    {"ARC", kCadArc, kNames | kThickness | kTypeScale | kColor | kLineweight},
    {"HATCH", kCadHatch, 0},
    {"SPLINE", kCadSpline, kLineweight},
    {"SOLID", kCadSolid, kNames | kThickness | kTypeScale | kColor},
    {"INSERT", kCadInsert, kNames | kColor},
    {"LWPOLYLINE", kCadPolyline, kNames | kThickness | kTypeScale | kColor | kLineweight},
    {"POLYLINE", kCadPolyline, kNames | kThickness | kTypeScale | kColor | kLineweight},
    {"DIMENSION", kCadDimension, kNames | kThickness | kTypeScale | kColor},
};

const CadDxfReaderContext::EntityInfo* FindEntityInfo(const char* name) {
    for (const auto& info : kEntityInfos)
        if (std::strcmp(info.name, name) == 0) return &info;
    return nullptr;
}

}  // namespace

// Reads the next entity that the model holds, skipping others. 0 at the end
// of the block or section, or when the file is broken.
int CadDxfReaderContext::ReadEntity(Entity* e) {
    for (;;) {
        // Without an open block or an ENTITIES section there is nothing to read. This guard lets
        // callers loop on the result alone.
        if (m_section != kEntities && !(m_section == kBlocks && m_inBlock)) return 0;
        Mark();
        if (!ReadPair()) {
            Fail();
            return 0;
        }
        // An entity has to start with code 0. Anything else ends the reading here, and SkipSection
        // later passes over the rest of the section.
        if (m_code != 0) {
            StepBack();
            return 0;
        }
        if (std::strcmp(m_value, "ENDBLK") == 0) {
            // Outside BLOCKS an ENDBLK just ends the reading, and the section stays open for
            // SkipSection.
            if (m_section == kBlocks) EndBlock();
            return 0;
        }
        if (std::strcmp(m_value, "ENDSEC") == 0) {
            m_section = kSectionNone;
            m_inBlock = false;
            return 0;
        }
        const EntityInfo* info = FindEntityInfo(m_value);
        if (!info) {
            if (!SkipToNextCode0()) return 0;
            continue;
        }
        // Tested by name, as LWPOLYLINE has the same kind but carries its vertices in its own
        // record.
        if (std::strcmp(info->name, "POLYLINE") == 0) {
            bool keep = false;
            if (!ParseEntity(*info, e) || !ParsePolylineSequence(e, &keep)) return 0;
            // The whole sequence has been consumed by now, so the loop goes on with the record
            // behind it.
            if (!keep) continue;
            return info->kind;
        }
        // The kind doubles as the success value, so no kind may be 0.
        return ParseEntity(*info, e) ? info->kind : 0;
    }
}

// Old-style polylines: the header's own point (groups 10/20/30) is no vertex;
// each VERTEX adds one (spline frame points excepted) up to SEQEND. Polygon
// and polyface meshes (flags 16, 64) are passed over whole.
bool CadDxfReaderContext::ParsePolylineSequence(Entity* e, bool* keep) {
    // ParseEntity has turned the header's groups 10, 20 and 30 into a vertex; clearing the list
    // removes it.
    m_vertices.clear();
    for (;;) {
        Mark();
        if (!ReadPair()) {
            Fail();
            return false;
        }
        if (IsPair(0, "SEQEND")) {
            // SEQEND may have groups of its own, such as a layer, which must be gone before the
            // next entity is read.
            if (!SkipToNextCode0()) return false;
            break;
        }
        if (!IsPair(0, "VERTEX")) {
            StepBack();  // a sequence without its SEQEND ends here
            break;
        }
        CadVertex v{0, 0, 0, 0};
        int64_t flags = 0;
        // Ends before the code 0 of the next record, which the outer loop then reads as VERTEX,
        // SEQEND or something else.
        for (int next; (next = NextRecordGroup()) != 0;) {
            if (next < 0) return false;
            bool ok = true;
            switch (m_code) {
            case 10: ok = Real(&v.x); break;
            case 20: ok = Real(&v.y); break;
            case 30: ok = Real(&v.z); break;
            case 42: ok = Real(&v.bulge); break;
            case 70: ok = Int(INT32_MIN, INT32_MAX, &flags); break;
            default: break;
            }
            if (!ok) return false;
        }
        if (!(flags & 16)) m_vertices.push_back(v);
    }
    *keep = !(e->data.polyline.flags & (16 | 64));
    // Set again because ParseEntity stored the pointer and count of the header's list, and adding
    // vertices may have moved the array.
    e->data.polyline.vertices = m_vertices.data();
    e->data.polyline.vertexCount = uint32_t(m_vertices.size());
    return true;
}

bool CadDxfReaderContext::ParseEntity(const EntityInfo& info, Entity* e) {
    // Fields without a group in the file stay zero. The values set after this are the ones whose
    // default is not zero, so the order must stay.
    std::memset(e, 0, sizeof *e);
    CadEntityHeader& h = e->header;
    h.kind = info.kind;
    h.color = kCadDefaultColor;
    h.lineTypeScale = 1.0;
    h.extrusion[2] = 1.0;
    if (info.kind == kCadInsert) {
        // The scale groups are optional; a scale left at 0 would shrink the insertion to a point.
        e->data.insert.xScale = e->data.insert.yScale = e->data.insert.zScale = 1.0;
    } else if (info.kind == kCadEllipse) {
        // An ELLIPSE without group 230 lies in the xy plane seen from +z.
        e->data.ellipse.extrusionZ = 1.0;
    }
    // Clearing ends the life of the data the previous entity pointed to.
    m_vertices.clear();
    m_knots.clear();
    m_controlPoints.clear();
    m_fitPoints.clear();
    m_paths.clear();
    m_pathVertices.clear();
    m_pathControls.clear();
    // -1 means that no boundary item is open, so coordinates before the first group 72 are dropped
    // by ParseHatchGroup.
    m_hatchItem = -1;
    m_hatchDone = false;

    for (int next; (next = NextRecordGroup()) != 0;) {
        if (next < 0) return false;
        bool ok = true;
        switch (m_code) {
        case 6:
            if (info.groups & kNames) CadCopyText(h.lineTypeName, sizeof h.lineTypeName, m_value);
            break;
        case 8:
            if (info.groups & kNames) CadCopyText(e->layerName, sizeof e->layerName, m_value);
            break;
        case 39:
            if (info.groups & kThickness) ok = Real(&h.thickness);
            break;
        case 48:
            if (info.groups & kTypeScale) ok = Real(&h.lineTypeScale);
            break;
        case 62:
            if (info.groups & kColor) ok = IntField(&h.color);
            break;
        case 370:
            if (info.groups & kLineweight) ok = IntField(&h.lineweight);
            break;
        default:
            break;
        }
        // Each pair goes through both steps. The common codes above must not clash with the kind's
        // own; if a kind used one of them, the value would be stored twice.
        if (ok) ok = ParseGroup(info.kind, e);
        if (!ok) return false;
    }

    // The data record points into the reader's arrays until the next entity.
    switch (info.kind) {
    // Pointers are taken only after the last group, since each push_back may move the array.
    case kCadPolyline:
        e->data.polyline.vertices = m_vertices.data();
        e->data.polyline.vertexCount = uint32_t(m_vertices.size());
        break;
    case kCadSpline:
        e->data.spline.knots = m_knots.data();
        e->data.spline.knotCount = uint32_t(m_knots.size());
        e->data.spline.controlPoints = m_controlPoints.data();
        e->data.spline.controlCount = uint32_t(m_controlPoints.size());
        e->data.spline.fitPoints = m_fitPoints.data();
        e->data.spline.fitCount = uint32_t(m_fitPoints.size());
        break;
    case kCadHatch:
        // Path, vertex list and control list with the same index belong to one boundary item.
        for (size_t i = 0; i < m_paths.size(); ++i) {
            m_paths[i].vertices = m_pathVertices[i].data();
            m_paths[i].vertexCount = uint32_t(m_pathVertices[i].size());
            m_paths[i].controlPoints = m_pathControls[i].data();
            m_paths[i].controlCount = uint32_t(m_pathControls[i].size());
        }
        e->data.hatch.paths = m_paths.data();
        e->data.hatch.pathCount = uint32_t(m_paths.size());
        break;
    }
    return true;
}

// The kind's own groups of the current pair.
bool CadDxfReaderContext::ParseGroup(uint16_t kind, Entity* e) {
    // A group that the kind does not use gives true and is ignored. False comes only from a value
    // that was refused, which has already failed the load.
    CadEntityData& d = e->data;
    switch (kind) {
    case kCadLine:
        switch (m_code) {
        case 10: return Real(&d.line.x1);
        case 20: return Real(&d.line.y1);
        case 30: return Real(&d.line.z1);
        case 11: return Real(&d.line.x2);
        case 21: return Real(&d.line.y2);
        case 31: return Real(&d.line.z2);
        }
        return true;
    case kCadPoint:
        switch (m_code) {
        case 10: return Real(&d.point.x);
        case 20: return Real(&d.point.y);
        case 30: return Real(&d.point.z);
        }
        return true;
    case kCadCircle:
        switch (m_code) {
        case 10: return Real(&d.circle.cx);
        case 20: return Real(&d.circle.cy);
        case 30: return Real(&d.circle.cz);
        case 40: return Real(&d.circle.radius);
        }
        return true;
    case kCadEllipse:
        switch (m_code) {
        case 10: return Real(&d.ellipse.cx);
        case 20: return Real(&d.ellipse.cy);
        case 30: return Real(&d.ellipse.cz);
        case 11: return Real(&d.ellipse.majorX);
        case 21: return Real(&d.ellipse.majorY);
        case 31: return Real(&d.ellipse.majorZ);
        case 210: return Real(&d.ellipse.extrusionX);
        case 220: return Real(&d.ellipse.extrusionY);
        case 230: return Real(&d.ellipse.extrusionZ);
        case 40: return Real(&d.ellipse.ratio);
        case 41: return Real(&d.ellipse.startParam);
        case 42: return Real(&d.ellipse.endParam);
        }
        return true;
    case kCadText:
    case kCadMText: {
        CadText& t = d.text;
        int64_t v;
        switch (m_code) {
        case 10: return Real(&t.x);
        case 20: return Real(&t.y);
        case 30: return Real(&t.z);
        case 11: return Real(&t.x2);
        case 21: return Real(&t.y2);
        case 31: return Real(&t.z2);
        case 40: return Real(&t.height);
        case 41: return Real(&t.widthFactor);
        case 50: return Real(&t.rotation);
        case 72:
            if (!Int(0, 255, &v)) return false;
            // Group 72 fills the low byte and group 73 the high byte, in either order: 72 = 1 and
            // 73 = 2 give 0x0201. The limit of 0 to 255 keeps one from spilling into the other.
            t.alignment = uint16_t((t.alignment & 0xFF00) | v);
            return true;
        case 73:
            if (!Int(0, 255, &v)) return false;
            t.alignment = uint16_t((t.alignment & 0x00FF) | (v << 8));
            return true;
        case 71:
            // Only MTEXT has an attachment; for TEXT this group is passed over.
            return kind == kCadMText ? IntField(&t.attachment) : true;
        case 7: CadCopyText(e->styleName, sizeof e->styleName, m_value); return true;
        case 1: CadCopyText(t.text, sizeof t.text, m_value); return true;
        }
        return true;
    }
    case kCadArc:
        switch (m_code) {
        case 10: return Real(&d.arc.cx);
        case 20: return Real(&d.arc.cy);
        case 30: return Real(&d.arc.cz);
        case 40: return Real(&d.arc.radius);
        case 50: return Real(&d.arc.startAngle);
        case 51: return Real(&d.arc.endAngle);
        case 5: {
            // C integer conversion of the handle text, kept to 32 bits.
            uint32_t handle = 0;
            const char* p = m_value;
            while (std::isspace(static_cast<unsigned char>(*p))) ++p;
            const bool negative = *p == '-';
            if (*p == '-' || *p == '+') ++p;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                handle = handle * 10 + uint32_t(*p++ - '0');
            e->header.handle = negative ? 0u - handle : handle;
            return true;
        }
        }
        return true;
    case kCadSolid: {
        // The code holds the place: the tens give the axis and the units the corner. Code 21 is y
        // of corner 1, code 32 is z of corner 2. Codes such as 14 lie in the range but name no
        // corner and are ignored.
        const int corner = m_code % 10;
        const int axis = m_code / 10;
        if (m_code >= 10 && m_code <= 33 && corner <= 3) {
            CadPoint& p = d.solid.corners[corner];
            return Real(axis == 1 ? &p.x : axis == 2 ? &p.y : &p.z);
        }
        return true;
    }
    case kCadInsert:
        switch (m_code) {
        case 2: CadCopyText(e->blockName, sizeof e->blockName, m_value); return true;
        case 10: return Real(&d.insert.x);
        case 20: return Real(&d.insert.y);
        case 30: return Real(&d.insert.z);
        case 41: return Real(&d.insert.xScale);
        case 42: return Real(&d.insert.yScale);
        case 43: return Real(&d.insert.zScale);
        case 50: return Real(&d.insert.rotation);
        }
        return true;
    case kCadPolyline: {
        double v = 0;
        switch (m_code) {
        case 70: return IntField(&d.polyline.flags);
        case 10:
            if (!Real(&v)) return false;
            // Group 10 opens a vertex and the groups 20, 30 and 42 complete the last one. The
            // values 10 = 5, 20 = 7, 42 = 1 give the vertex (5, 7, 0) with bulge 1.
            m_vertices.push_back(CadVertex{v, 0, 0, 0});
            return true;
        case 20:
        case 30:
        case 42:
            if (!Real(&v)) return false;
            // A value before the first group 10 has no vertex to go to; it is still converted,
            // then dropped.
            if (!m_vertices.empty()) {
                CadVertex& last = m_vertices.back();
                (m_code == 20 ? last.y : m_code == 30 ? last.z : last.bulge) = v;
            }
            return true;
        }
        return true;
    }
    case kCadDimension: {
        CadDimension& dim = d.dimension;
        switch (m_code) {
        case 13: return Real(&dim.x1);
        case 23: return Real(&dim.y1);
        case 33: return Real(&dim.z1);
        case 14: return Real(&dim.x2);
        case 24: return Real(&dim.y2);
        case 34: return Real(&dim.z2);
        case 10: return Real(&dim.xd);
        case 20: return Real(&dim.yd);
        case 30: return Real(&dim.zd);
        case 53: return Real(&dim.textAngle);
        // Cut to 15 characters here, though INSERT uses the whole field.
        case 2: CadCopyText(e->blockName, kDimBlockNameSize, m_value); return true;
        case 3: CadCopyText(e->dimStyleName, sizeof e->dimStyleName, m_value); return true;
        case 1: CadCopyText(dim.text, sizeof dim.text, m_value); return true;
        }
        return true;
    }
    case kCadHatch:
        return ParseHatchGroup();
    case kCadSpline: {
        CadSpline& s = d.spline;
        double v = 0;
        switch (m_code) {
        case 70: return IntField(&s.flags);
        case 71: return IntField(&s.degree);
        case 40:
            if (!Real(&v)) return false;
            m_knots.push_back(v);
            return true;
        case 10:
        case 11:
            if (!Real(&v)) return false;
            (m_code == 10 ? m_controlPoints : m_fitPoints).push_back(CadPoint{v, 0, 0});
            return true;
        case 20:
        case 30:
        case 21:
        case 31: {
            if (!Real(&v)) return false;
            // The units digit selects the list and the tens digit the coordinate: 31 sets z of the
            // last fit point, 20 sets y of the last control point. Control and fit points can
            // therefore alternate in the file.
            std::vector<CadPoint>& points = m_code % 10 == 0 ? m_controlPoints : m_fitPoints;
            if (!points.empty()) (m_code / 10 == 2 ? points.back().y : points.back().z) = v;
            return true;
        }
        }
        return true;
    }
    }
    return true;
}

// Boundary groups of a HATCH: each group 72 starts a boundary item of the
// kind it selects, group 97 ends the boundary data.
bool CadDxfReaderContext::ParseHatchGroup() {
    // Later groups of the HATCH reuse codes such as 10 and 20; they must not be added to the last
    // boundary item.
    if (m_hatchDone) return true;
    if (m_code == 97) {
        m_hatchDone = true;
        m_hatchItem = -1;
        return true;
    }
    if (m_code == 72) {
        int64_t v;
        if (!Int(INT32_MIN, INT32_MAX, &v)) return false;
        if (v > 4) {
            m_hatchItem = -1;  // read nothing until the next 72
            return true;
        }
        CadHatchPath path{};
        // 2, 3 and 4 select arc, elliptic arc and spline. Every lower value, negative ones
        // included, gives a vertex list.
        path.kind = v == 2 ? kCadHatchArc : v == 3 ? kCadHatchEllipticArc
                                                   : v == 4 ? kCadHatchSpline : kCadHatchVertices;
        // The three arrays have to grow together, because m_hatchItem indexes all of them.
        m_paths.push_back(path);
        m_pathVertices.emplace_back();
        m_pathControls.emplace_back();
        m_hatchItem = int(m_paths.size()) - 1;
        return true;
    }
    if (m_hatchItem < 0) return true;

    CadHatchPath& path = m_paths[size_t(m_hatchItem)];
    double v = 0;
    switch (path.kind) {
    case kCadHatchVertices: {
        std::vector<CadVertex>& vertices = m_pathVertices[size_t(m_hatchItem)];
        // The code is tested before the conversion, so a group that is not used here cannot fail
        // the load.
        if (m_code != 10 && m_code != 20 && m_code != 30 && m_code != 42) return true;
        if (!Real(&v)) return false;
        if (m_code == 10) vertices.push_back(CadVertex{v, 0, 0, 0});
        else if (!vertices.empty())
            (m_code == 20 ? vertices.back().y : m_code == 30 ? vertices.back().z
                                                             : vertices.back().bulge) = v;
        return true;
    }
    case kCadHatchSpline: {
        std::vector<CadPoint>& points = m_pathControls[size_t(m_hatchItem)];
        if (m_code != 10 && m_code != 20 && m_code != 30) return true;
        if (!Real(&v)) return false;
        // As in the vertex list, group 10 opens a point and the other codes complete the last one.
        if (m_code == 10) points.push_back(CadPoint{v, 0, 0});
        else if (!points.empty()) (m_code == 20 ? points.back().y : points.back().z) = v;
        return true;
    }
    case kCadHatchArc:
        switch (m_code) {
        case 10: return Real(&path.cx);
        case 20: return Real(&path.cy);
        case 30: return Real(&path.cz);
        case 40: return Real(&path.radius);
        case 50: return Real(&path.start);
        case 51: return Real(&path.end);
        }
        return true;
    case kCadHatchEllipticArc:
        switch (m_code) {
        case 10: return Real(&path.cx);
        case 20: return Real(&path.cy);
        case 30: return Real(&path.cz);
        case 11: return Real(&path.majorX);
        case 21: return Real(&path.majorY);
        case 40: return Real(&path.ratio);
        case 50: return Real(&path.start);
        case 51: return Real(&path.end);
        }
        return true;
    }
    return true;
}

// Resolves the names of an entity and adds it to the block (0 = model
// space). INSERTs of unknown blocks are dropped.
void CadDxfReaderContext::AddEntity(Entity* e, int blockId) {
    CadEntityHeader& h = e->header;
    // A layer name that is not found gives id 0, and the entity is still added.
    if (e->layerName[0]) h.layerId = LayerId(e->layerName);
    // Exact match only; the comparison in any case is kept for layers.
    if (h.lineTypeName[0]) h.lineTypeId = LineTypeId(h.lineTypeName);
    switch (h.kind) {
    case kCadText:
    case kCadMText:
        if (e->styleName[0]) e->data.text.styleId = TextStyleId(e->styleName);
        break;
    case kCadInsert:
        e->data.insert.blockId = BlockId(e->blockName);
        // The block has to be in the drawing at this moment. Unlike a missing line type of a
        // layer, a missing block does not fail the load.
        if (!e->data.insert.blockId) return;
        break;
    case kCadDimension: {
        e->data.dimension.blockId = e->blockName[0] ? BlockId(e->blockName) : 0;
        e->data.dimension.dimStyleId = DimStyleId(e->dimStyleName);
        const int64_t n = DimBlockNumber(e->blockName);
        // Keeps the highest number met, so "*D7" raises a stored 3 to 7. DimBlockNumber has
        // limited n, so the cast loses nothing.
        if (n > m_drawing->highestDimBlock) m_drawing->highestDimBlock = int32_t(n);
        break;
    }
    default:
        break;
    }
    CadAddEntity(m_handle, blockId, &h, &e->data);
}

// ---- Entry points ----

int CadLoadDxfStream(CadHandle drawing, int blockId, FILE* file, CadProgressWindow window) {
    CadDrawing* d = CadLockDrawing(drawing);
    if (!d) return 0;
    if (!file) {
        // The lock is already held here, so this early return has to release it.
        CadUnlockDrawing(drawing);
        return 0;
    }
    // The context holds the 32 KB buffer: keep it off the stack.
    auto* reader = new CadDxfReaderContext(drawing, d, file);
    // Started before Load, which reports progress after each entity it handles.
    CadProgressStart(window);
    const bool ok = reader->Load(blockId);
    // Finished only on success. After a failure the caller gets 0, and nothing here takes back
    // what was already added to the drawing.
    if (ok) CadProgressFinish();
    delete reader;
    CadUnlockDrawing(drawing);
    return ok ? 1 : 0;
}

int CadLoadDxf(CadHandle drawing, int blockId, const char* path, CadProgressWindow window) {
    if (!CadLockDrawing(drawing) || !path) return 0;
    // Binary mode keeps the byte offsets equal to the positions that the reader seeks to; text
    // mode may convert line ends on some platforms.
    FILE* file = std::fopen(path, "rb");
    if (!file) return 0;
    const int result = CadLoadDxfStream(drawing, blockId, file, window);
    // The stream is closed where it was opened; CadLoadDxfStream leaves it open for its caller.
    std::fclose(file);
    return result;
}
