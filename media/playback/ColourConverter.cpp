/*
 * Turns RGB24 or RGB32 pictures into RGB32 pictures of the same size between a source and a
 * renderer. The input pin passes each sample to Transform, which fills the output pin's one buffer
 * and delivers it downstream within the same call. The output pin has no type of its own: the type
 * it offers, the types it accepts and its buffer size all come from OutputType, which reads the
 * type of the connected input. The input therefore has to be connected before the output, and a
 * change of input type needs the output connected anew.
 */
#include "media/playback/ColourConverter.h"

#include <cstring>
#include <new>

#include <libyuv/convert_argb.h>

namespace {

// Null, a missing format block, a zero or negative width and a zero height are refused here. A
// negative height passes, because the sign only tells the row order. rgb32Only is set for the
// output side, where RGB24 is never produced.
bool IsRgbVideo(const ReelMediaType* mt, bool rgb32Only) {
    if (!mt || !mt->hasFormat || !GuidEquals(mt->majortype, MEDIATYPE_Video) ||
        !GuidEquals(mt->formattype, FORMAT_VideoInfo)) {
        return false;
    }
    const bool rgb32 = GuidEquals(mt->subtype, MEDIASUBTYPE_RGB32);
    const bool rgb24 = GuidEquals(mt->subtype, MEDIASUBTYPE_RGB24);
    const BitmapInfoHeader& bmi = mt->vih.bmiHeader;
    return (rgb32 || (!rgb32Only && rgb24)) && bmi.biWidth > 0 && bmi.biHeight != 0;
}

int Height(const BitmapInfoHeader& bmi) { return bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight; }

}  // namespace

CColourConverterInput::CColourConverterInput(CColourConverter* filter)
    : CReelInputPin(filter, "Input"), m_converter(filter) {}

HRESULT CColourConverterInput::CheckMediaType(const ReelMediaType* mt) {
    return IsRgbVideo(mt, false) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColourConverterInput::Receive(CMediaSample* sample) { return m_converter->Transform(sample); }

// End of stream has nothing to flush, since each picture is delivered before Receive returns.
// GetPin(1) is the output pin, so this relies on the index order that GetPin keeps.
HRESULT CColourConverterInput::EndOfStream() {
    CReelOutputPin* output = static_cast<CReelOutputPin*>(m_converter->GetPin(1));
    return output->DeliverEndOfStream();
}

CColourConverterOutput::CColourConverterOutput(CColourConverter* filter)
    : CReelOutputPin(filter, "Output"), m_converter(filter) {}

// One type is on offer, at position 0. Without a connected input the result is E_UNEXPECTED, which
// makes CReelOutputPin::Connect give up at once and not ask for further positions.
HRESULT CColourConverterOutput::GetMediaType(int position, ReelMediaType* mt) {
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return m_converter->OutputType(mt) ? S_OK : E_UNEXPECTED;
}

HRESULT CColourConverterOutput::CheckMediaType(const ReelMediaType* mt) {
    ReelMediaType own;
    if (!IsRgbVideo(mt, true) || !m_converter->OutputType(&own)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const BitmapInfoHeader& a = mt->vih.bmiHeader;
    const BitmapInfoHeader& b = own.vih.bmiHeader;
    // Heights are compared without their sign, so 640 x 480 and 640 x -480 count as the same size.
    // No scaling is done, so another size cannot be accepted.
    return a.biWidth == b.biWidth && Height(a) == Height(b) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColourConverterOutput::DecideBufferSize(CReelAllocator* allocator, AllocatorProperties* request) {
    ReelMediaType mt;
    if (!allocator || !request) {
        return E_POINTER;
    }
    if (!m_converter->OutputType(&mt)) {
        return E_UNEXPECTED;
    }
    request->cBuffers = 1;
    // The buffer holds exactly one converted picture; OutputType has set lSampleSize to width x
    // height x 4.
    request->cbBuffer = static_cast<int32_t>(mt.lSampleSize);
    request->cbAlign = 1;
    request->cbPrefix = 0;
    AllocatorProperties actual;
    return allocator->SetProperties(*request, &actual);
}

CColourConverter::CColourConverter() : CReelFilter(CLSID_Colour), m_input(this), m_output(this) {}

std::shared_ptr<CColourConverter> CColourConverter::CreateInstance(HRESULT* phr) {
    std::shared_ptr<CColourConverter> filter(new (std::nothrow) CColourConverter());
    if (phr) {
        *phr = filter ? S_OK : E_OUTOFMEMORY;
    }
    return filter;
}

CReelPin* CColourConverter::GetPin(int index) {
    if (index == 0) {
        return &m_input;
    }
    return index == 1 ? &m_output : nullptr;
}

// Starts from a copy of the input type, so fields not changed below are carried over. The height
// becomes positive: an input of 640 x -480 gives 640 x 480, 32 bits and a sample size of 640 x 480
// x 4 = 1228800 bytes.
bool CColourConverter::OutputType(ReelMediaType* mt) {
    ReelMediaType in;
    if (!mt || Failed(m_input.ConnectionMediaType(&in)) || !in.hasFormat) {
        return false;
    }
    const int width = in.vih.bmiHeader.biWidth;
    const int height = Height(in.vih.bmiHeader);
    *mt = in;
    mt->subtype = MEDIASUBTYPE_RGB32;
    mt->vih.bmiHeader.biBitCount = 32;
    mt->vih.bmiHeader.biHeight = height;
    mt->vih.bmiHeader.biSizeImage = static_cast<uint32_t>(width) * height * 4;
    mt->lSampleSize = mt->vih.bmiHeader.biSizeImage;
    return true;
}

// Refuses samples while stopped, then takes geometry from the connected type and not from the
// sample. The result of Deliver is passed back, so the source learns what the renderer answered.
HRESULT CColourConverter::Transform(CMediaSample* in) {
    if (State() == State_Stopped) {
        return VFW_E_WRONG_STATE;
    }
    ReelMediaType inType;
    if (!in || !in->buffer || Failed(m_input.ConnectionMediaType(&inType))) {
        return E_POINTER;
    }
    CMediaSample* out = nullptr;
    HRESULT hr = m_output.GetDeliveryBuffer(&out);
    if (Failed(hr)) {
        return hr;
    }
    const int width = inType.vih.bmiHeader.biWidth;
    const int height = Height(inType.vih.bmiHeader);
    const bool rgb24 = GuidEquals(inType.subtype, MEDIASUBTYPE_RGB24);
    // Rows are taken as packed, with no padding at the end: an RGB24 row 640 pixels wide is 1920
    // bytes, its RGB32 row 2560.
    const int inStride = width * (rgb24 ? 3 : 4);
    const int outStride = width * 4;
    // Both buffers are checked before a byte is touched, in 64 bits so that the products cannot
    // wrap. For 640 x 480 RGB24 the input must hold 921600 bytes and the output 1228800; a shorter
    // sample is dropped with E_FAIL.
    if (static_cast<int64_t>(inStride) * height > in->actualLength ||
        static_cast<int64_t>(outStride) * height > out->size) {
        return E_FAIL;
    }
    // A negative height tells libyuv to flip the picture while converting, which saves a second
    // pass.
    if (rgb24) {
        // RGB24 rows come bottom first; the output's rows go top first.
        libyuv::RGB24ToARGB(in->buffer, inStride, out->buffer, outStride, width, -height);
    } else {
        std::memcpy(out->buffer, in->buffer, static_cast<size_t>(outStride) * height);
    }
    // The size check above has already bounded this product by the output buffer's size.
    out->actualLength = outStride * height;
    out->hasTime = false;
    out->syncPoint = in->syncPoint;
    return m_output.Deliver(out);
}
