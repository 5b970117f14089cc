/*
 * Offers a typed reader bound to one property container, and a ReadFields function per record type
 * that drives it through that record's properties. After a false return, Result() gives the
 * reason.
 */
#pragma once

// Reads one container's properties into record fields; the first property
// that is missing or of the wrong type stops the reading and keeps its code.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dxdiag/DxDiagProvider.h"
#include "runtime/syscheck/DxDiagRecords.h"

class DxFieldReader {
public:
    explicit DxFieldReader(const plat::DxDiagContainer& container) : m_container(container) {}

    // N is deduced from the array, so the size can't disagree with the field; a plain char pointer
    // does not compile here.
    template <size_t N>
    bool Text(const char* name, char (&field)[N]) {
        return TextInto(name, field, N);
    }
    bool Flag(const char* name, int32_t* field);
    bool U32(const char* name, uint32_t* field);
    bool I32(const char* name, int32_t* field);
    bool U64(const char* name, uint64_t* field);

    // A later successful read does not reset the code, so a reader that has failed once keeps
    // reporting a failure; use a new one for each record.
    int32_t Result() const { return m_result; }

private:
    bool TextInto(const char* name, char* field, size_t size);
    bool Fetch(const char* name, plat::DxValue::Type type, plat::DxValue* value);

    // Held by reference, so the container must outlive the reader.
    const plat::DxDiagContainer& m_container;
    int32_t m_result = plat::kDxOk;
};

bool ReadFields(DxFileInfo& r, DxFieldReader& in, bool withPath);
bool ReadFields(DxSystemInfo& r, DxFieldReader& in);
bool ReadFields(DxSystemDevice& r, DxFieldReader& in);
bool ReadFields(DxLogicalDisk& r, DxFieldReader& in);
bool ReadFields(DxDirectXFiles& r, DxFieldReader& in);
bool ReadFields(DxDeinterlaceCaps& r, DxFieldReader& in);
bool ReadFields(DxDisplayInfo& r, DxFieldReader& in);
bool ReadFields(DxSoundDevice& r, DxFieldReader& in);
bool ReadFields(DxSoundCaptureDevice& r, DxFieldReader& in);
bool ReadFields(DxMusicPort& r, DxFieldReader& in);
bool ReadFields(DxMusicInfo& r, DxFieldReader& in);
bool ReadFields(DxInputDevice& r, DxFieldReader& in);
bool ReadFields(DxInputRelatedDevice& r, DxFieldReader& in);
bool ReadFields(DxInputInfo& r, DxFieldReader& in);
bool ReadFields(DxNetServiceProvider& r, DxFieldReader& in);
bool ReadFields(DxNetApp& r, DxFieldReader& in);
bool ReadFields(DxNetVoiceCodec& r, DxFieldReader& in);
bool ReadFields(DxNetAdapter& r, DxFieldReader& in);
bool ReadFields(DxNetworkInfo& r, DxFieldReader& in);
bool ReadFields(DxShowFilter& r, DxFieldReader& in);
