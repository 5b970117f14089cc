#pragma once

// Where the recording engine takes the network cameras' sound from. The
// camera side implements the source and registers it with the recording
// manager (CMp4RecordMgr::SetNetCameraSoundSource); the engine knows nothing
// else of the cameras.

#include <array>
#include <cstdint>

// One 20 ms block of 16-bit signed native-endian mono PCM at 48000 Hz, held
// by value.
using NetCameraSoundBlock = std::array<int16_t, 960>;

class INetCameraSoundSource {
public:
    virtual ~INetCameraSoundSource() = default;

    // Sound thread, once per recorded block. Writes the saturated sum of the
    // oldest queued block of every camera that has sound into *block (each
    // such block taken off its queue) and gives true; gives false with *block
    // left as it was when no camera had sound.
    virtual bool TakeSoundBlock(NetCameraSoundBlock* block) = 0;
    // Drops every queued block (the recording paused or stopped). Any thread.
    virtual void ClearSound() = 0;
};
