#pragma once

// The sink at the end of every capture path ("AVCapturer"): it accepts
// bottom-up RGB24 pictures, takes each sample on the streaming thread, thins
// a DV camcorder's stream to its frame rate, lets at most one picture per
// 25 ms through, turns pictures of built-in cameras with the display, and
// hands them to the library's frame callback.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "media/capture/CaptureFilters.h"

class CVideoFrameCallbackAdaptor;
class CDump;

// One sample as the source delivers it.
struct MediaSample {
    const uint8_t* data = nullptr;
    long actualLength = 0;
    bool preroll = false;
    const AmMediaType* newType = nullptr;  // set when the picture type changed
};

// What the sink reads from the device that owns its path, for every sample.
struct DumpDeviceValues {
    int frameRate = 0;
    int traffic = 0;
    int deviceType = 0;
    int integrated = 0;
    int orientation = 0;  // the library's display orientation, degrees
    bool dvNtsc = false;  // a DV camcorder with a 525/60 signal
};

class CDumpInputPin {
public:
    CDumpInputPin(CDump* owner, int deviceIndex, CVideoFrameCallbackAdaptor* callback);
    ~CDumpInputPin();
    CDumpInputPin(const CDumpInputPin&) = delete;
    CDumpInputPin& operator=(const CDumpInputPin&) = delete;

    // S_OK for video of the RGB24 subtype, any format type; E_FAIL otherwise.
    static HRESULT CheckMediaType(const AmMediaType& mt);
    // Connects with that type after checking it.
    HRESULT ReceiveConnection(const AmMediaType& mt);
    bool IsConnected() const { return m_connected; }
    // Streaming thread.
    HRESULT Receive(const MediaSample& sample);
    HRESULT ReceiveCanBlock() const { return S_FALSE; }
    HRESULT EndOfStream();
    HRESULT NewSegment() { return S_OK; }
    HRESULT QueryInternalConnections() { return E_NOTIMPL; }

    // The pictures that passed the thinning and the 25 ms gate; for the log.
    uint32_t DeliveredCount() const { return m_delivered.load(std::memory_order_relaxed); }

private:
    bool Thin(const DumpDeviceValues& v, int* reportedRate);
    // Rotated picture in the first work buffer, or the input when there is no
    // turn; null when the picture cannot be turned.
    uint8_t* Rotate(uint8_t* data, int angle, int* width, int* height, int* bitCount, uint32_t* size);
    bool EnsureWorkBuffers(size_t bytes);

    CDump* m_owner;
    std::mutex& m_receiveLock;
    AmMediaType m_connectionType;
    AmMediaType m_mt;
    bool m_connected = false;
    uint32_t m_lastDelivery = 0;
    int m_dvCounter = 0;
    int m_deviceIndex;
    CVideoFrameCallbackAdaptor* m_callback;
    uint8_t* m_work[2] = {nullptr, nullptr};
    size_t m_workBytes = 0;
    std::atomic<uint32_t> m_delivered{0};
};

class CDumpFilter : public IBaseFilter {
public:
    explicit CDumpFilter(CDump* owner) : IBaseFilter(CLSID_Dump), m_owner(owner) {}

    // Pin 0 is the input; any other index gives null.
    CDumpInputPin* GetPin(int index);
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();

private:
    ~CDumpFilter() override;
    CDump* m_owner;
};

// Owner of the filter and its pin; freed with the filter's last reference.
class CDump {
public:
    CDump(int deviceIndex, CVideoFrameCallbackAdaptor* callback);
    ~CDump();
    CDump(const CDump&) = delete;
    CDump& operator=(const CDump&) = delete;

    CDumpFilter* Filter() { return m_filter; }
    CDumpInputPin* Pin() { return m_pin; }
    std::mutex& FilterLock() { return m_filterLock; }
    std::mutex& ReceiveLock() { return m_receiveLock; }
    bool Running() const { return m_running.load(std::memory_order_acquire); }
    void SetRunning(bool on) { m_running.store(on, std::memory_order_release); }
    void DetachFilter() { m_filter = nullptr; }

private:
    std::mutex m_filterLock;
    std::mutex m_receiveLock;
    CDumpFilter* m_filter;
    CDumpInputPin* m_pin;
    std::atomic<bool> m_running{false};
};

// A new sink for the device of that index, delivering to callback. The
// filter comes with one reference.
HRESULT CreateDumpDevice(CDumpFilter** filter, int deviceIndex, CVideoFrameCallbackAdaptor* callback);
