#pragma once

// The colour converter the player puts beside its renderer: RGB24 or RGB32
// pictures in, RGB32 pictures of the same size out (rows top first). The
// graph takes it only when the renderer does not accept the source's type.

#include <memory>

#include "media/playback/ReelGraph.h"

class CColourConverter;

class CColourConverterInput : public CReelInputPin {
public:
    explicit CColourConverterInput(CColourConverter* filter);
    HRESULT CheckMediaType(const ReelMediaType* mt) override;
    HRESULT Receive(CMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    CColourConverter* m_converter;
};

class CColourConverterOutput : public CReelOutputPin {
public:
    explicit CColourConverterOutput(CColourConverter* filter);
    HRESULT GetMediaType(int position, ReelMediaType* mt) override;
    HRESULT CheckMediaType(const ReelMediaType* mt) override;
    HRESULT DecideBufferSize(CReelAllocator* allocator, AllocatorProperties* request) override;

private:
    CColourConverter* m_converter;
};

class CColourConverter : public CReelFilter {
public:
    static std::shared_ptr<CColourConverter> CreateInstance(HRESULT* phr);

    int GetPinCount() override { return 2; }
    CReelPin* GetPin(int index) override;

    // Streaming thread.
    HRESULT Transform(CMediaSample* in);

private:
    friend class CColourConverterOutput;
    CColourConverter();
    // The output type for the connected input type; false without one.
    bool OutputType(ReelMediaType* mt);

    CColourConverterInput m_input;
    CColourConverterOutput m_output;
};
