/*
 * Moves typed property values from a diagnostic container into the plain C fields of a record.
 * ReadFields runs the field list with a DxFieldReader, whose accessors all go through Fetch; Fetch
 * checks the type and notes the failure code, and a field is written only after it succeeds. Text
 * is also converted from UTF-8 to GBK on the way.
 */
#include "runtime/syscheck/DxDiagFields.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/text/GbkCodec.h"
#include "runtime/syscheck/DxDiagFieldList.h"

bool DxFieldReader::Fetch(const char* name, plat::DxValue::Type type, plat::DxValue* value) {
    const int32_t result = m_container.GetProp(name, value);
    if (result != plat::kDxOk) {
        m_result = result;
        return false;
    }
    // The match is exact: an unsigned property asked for as a signed one is refused even if its
    // value would fit.
    if (value->type != type) {
        m_result = plat::kDxInvalidArg;
        return false;
    }
    return true;
}

bool DxFieldReader::TextInto(const char* name, char* field, size_t size) {
    plat::DxValue v;
    if (!Fetch(name, plat::DxValue::kString, &v)) return false;
    const std::string text = plat::Utf8ToGbk(v.text, plat::BadInput::kStop);
    // The length is taken after the conversion, in GBK bytes, and one byte is kept for the
    // terminator: 12 bytes for a 10-byte field give n = 9. An array has at least one element, so
    // size - 1 can't wrap.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
    return true;
}

bool DxFieldReader::Flag(const char* name, int32_t* field) {
    plat::DxValue v;
    if (!Fetch(name, plat::DxValue::kBool, &v)) return false;
    *field = v.flag ? 1 : 0;
    return true;
}

bool DxFieldReader::U32(const char* name, uint32_t* field) {
    plat::DxValue v;
    if (!Fetch(name, plat::DxValue::kUint32, &v)) return false;
    *field = v.u32;
    return true;
}

bool DxFieldReader::I32(const char* name, int32_t* field) {
    plat::DxValue v;
    if (!Fetch(name, plat::DxValue::kInt32, &v)) return false;
    *field = v.i32;
    return true;
}

bool DxFieldReader::U64(const char* name, uint64_t* field) {
    plat::DxValue v;
    // 64-bit numbers arrive as decimal text: "4294967296" gives 2^32, one more than a uint32_t can
    // hold.
    if (!Fetch(name, plat::DxValue::kString, &v)) return false;
    *field = std::strtoull(v.text.c_str(), nullptr, 10);
    return true;
}

// These wrappers instantiate the templates for DxFieldReader here, so callers need only the
// declarations and not the field list.
bool ReadFields(DxFileInfo& r, DxFieldReader& in, bool withPath) { return VisitFields(r, in, withPath); }
bool ReadFields(DxSystemInfo& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxSystemDevice& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxLogicalDisk& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxDirectXFiles& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxDeinterlaceCaps& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxDisplayInfo& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxSoundDevice& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxSoundCaptureDevice& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxMusicPort& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxMusicInfo& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxInputDevice& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxInputRelatedDevice& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxInputInfo& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxNetServiceProvider& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxNetApp& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxNetVoiceCodec& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxNetAdapter& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxNetworkInfo& r, DxFieldReader& in) { return VisitFields(r, in); }
bool ReadFields(DxShowFilter& r, DxFieldReader& in) { return VisitFields(r, in); }
