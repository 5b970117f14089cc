// libFuzzer target: the DXF reader over arbitrary bytes, then the writer and
// a walk over what was read. Built with clang by run_dxf_fuzz.sh.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/cad/CadDxfReader.h"
#include "app/cad/CadDxfWriter.h"
#include "app/cad/CadModel.h"

// The engine sends progress only to a window; the fuzz target gives none, so
// the message layer of the platform is not linked in.
namespace plat {
LResult SendMessage(WindowHandle, uint32_t, WParam, LParam) { return 0; }
}  // namespace plat

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!stream) return 0;
    CadHandle drawing = CadCreateDrawing();
    if (drawing) {
        CadLoadDxfStream(drawing, 0, stream, 0);
        CadSaveDxf(drawing, "/dev/null", 0);
        CadEntityHeader header{};
        CadEntityData entity;
        for (int id = CadFindEntity(drawing, nullptr, &header, &entity, kCadFindFirst); id;
             id = CadFindEntity(drawing, nullptr, &header, &entity, kCadFindNext)) {
        }
        CadDestroyDrawing(drawing);
    }
    std::fclose(stream);
    return 0;
}
