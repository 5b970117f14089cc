#pragma once

// One V4L2 capture device, opened through a V4l2Ops table. Errors are errno
// values (0 for success). One thread at a time: the camera library opens,
// negotiates and streams on the host's thread and dequeues on its streaming
// thread while the host waits for that thread before it touches the device.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/v4l2/V4l2Ops.h"

namespace plat {

constexpr uint32_t V4l2Fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Pixel formats the camera library knows by name.
constexpr uint32_t kFourccBGR24 = V4l2Fourcc('B', 'G', 'R', '3');  // B,G,R bytes
constexpr uint32_t kFourccRGB24 = V4l2Fourcc('R', 'G', 'B', '3');  // R,G,B bytes
constexpr uint32_t kFourccBGR32 = V4l2Fourcc('B', 'G', 'R', '4');
constexpr uint32_t kFourccRGB565 = V4l2Fourcc('R', 'G', 'B', 'P');
constexpr uint32_t kFourccRGB555 = V4l2Fourcc('R', 'G', 'B', 'O');
constexpr uint32_t kFourccYUYV = V4l2Fourcc('Y', 'U', 'Y', 'V');
constexpr uint32_t kFourccYVYU = V4l2Fourcc('Y', 'V', 'Y', 'U');
constexpr uint32_t kFourccUYVY = V4l2Fourcc('U', 'Y', 'V', 'Y');
constexpr uint32_t kFourccY41P = V4l2Fourcc('Y', '4', '1', 'P');
constexpr uint32_t kFourccYU12 = V4l2Fourcc('Y', 'U', '1', '2');  // I420
constexpr uint32_t kFourccNV12 = V4l2Fourcc('N', 'V', '1', '2');
constexpr uint32_t kFourccMJPG = V4l2Fourcc('M', 'J', 'P', 'G');
constexpr uint32_t kFourccJPEG = V4l2Fourcc('J', 'P', 'E', 'G');
constexpr uint32_t kFourccDV = V4l2Fourcc('d', 'v', 's', 'd');

// Analog video standard bits (v4l2_std_id).
constexpr uint64_t kStdPalB = 0x00000001, kStdPalB1 = 0x00000002, kStdPalG = 0x00000004,
                   kStdPalH = 0x00000008, kStdPalI = 0x00000010, kStdPalD = 0x00000020,
                   kStdPalD1 = 0x00000040, kStdPalK = 0x00000080, kStdPalM = 0x00000100,
                   kStdPalN = 0x00000200, kStdPalNc = 0x00000400, kStdPal60 = 0x00000800,
                   kStdNtscM = 0x00001000, kStdNtscMJP = 0x00002000, kStdNtsc443 = 0x00004000,
                   kStdNtscMKR = 0x00008000, kStdSecamB = 0x00010000, kStdSecamD = 0x00020000,
                   kStdSecamG = 0x00040000, kStdSecamH = 0x00080000, kStdSecamK = 0x00100000,
                   kStdSecamK1 = 0x00200000, kStdSecamL = 0x00400000, kStdSecamLC = 0x00800000;
constexpr uint64_t kStd525_60 = kStdPalM | kStdPal60 | kStdNtscM | kStdNtscMJP | kStdNtsc443 | kStdNtscMKR;
constexpr uint64_t kStd625_50 = kStdPalB | kStdPalB1 | kStdPalG | kStdPalH | kStdPalI | kStdPalD |
                                kStdPalD1 | kStdPalK | kStdPalN | kStdPalNc | kStdSecamB |
                                kStdSecamD | kStdSecamG | kStdSecamH | kStdSecamK | kStdSecamK1 |
                                kStdSecamL | kStdSecamLC;

struct V4l2Caps {
    std::string driver;
    std::string card;
    std::string busInfo;
    uint32_t deviceCaps = 0;
    bool capture = false;
    bool streaming = false;
};

struct V4l2FormatDesc {
    uint32_t fourcc = 0;
    std::string description;
    bool compressed = false;
    bool emulated = false;  // produced by libv4l2's conversion
};

struct V4l2Size {
    int width = 0;
    int height = 0;
};

// Seconds per frame as a fraction; {0, 0} when unknown.
struct V4l2Interval {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
};

struct V4l2PixFormat {
    uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    uint32_t bytesPerLine = 0;
    uint32_t sizeImage = 0;
};

enum class V4l2InputType { kTuner = 1, kCamera = 2, kTouch = 3 };

struct V4l2Input {
    uint32_t index = 0;
    std::string name;
    V4l2InputType type = V4l2InputType::kCamera;
    uint32_t audioSet = 0;  // bit i: audio input i belongs to this input
    uint64_t stdSet = 0;    // analog standards the input takes; 0 for digital inputs
};

struct V4l2Standard {
    uint64_t id = 0;
    std::string name;
};

// One filled driver buffer, valid until it is queued again.
struct V4l2Buffer {
    uint32_t index = 0;
    const uint8_t* data = nullptr;
    uint32_t bytesUsed = 0;
    uint32_t sequence = 0;
    bool error = false;  // the driver flagged the picture as damaged
};

class V4l2Device {
public:
    explicit V4l2Device(const V4l2Ops& ops = CurrentV4l2Ops());
    ~V4l2Device();  // stops streaming and closes
    V4l2Device(const V4l2Device&) = delete;
    V4l2Device& operator=(const V4l2Device&) = delete;

    int Open(const std::string& devNode);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& DevNode() const { return m_node; }

    int QueryCaps(V4l2Caps* caps);
    int EnumFormats(std::vector<V4l2FormatDesc>* formats);
    // Discrete sizes as listed; a stepwise or continuous range becomes the
    // common picture sizes inside it, then its largest size. ENOTTY / EINVAL
    // when the driver lists no sizes.
    int EnumFrameSizes(uint32_t fourcc, std::vector<V4l2Size>* sizes);
    // Discrete intervals as listed; a range becomes its shortest and longest.
    int EnumFrameIntervals(uint32_t fourcc, int width, int height, std::vector<V4l2Interval>* intervals);

    int GetFormat(V4l2PixFormat* fmt);
    // S_FMT; *result is what the driver chose, which may differ from the request.
    int SetFormat(uint32_t fourcc, int width, int height, V4l2PixFormat* result);
    int TryFormat(uint32_t fourcc, int width, int height, V4l2PixFormat* result);
    // S_PARM / G_PARM time per frame. EINVAL / ENOTTY when the driver has no
    // frame-rate control.
    int SetFrameInterval(const V4l2Interval& interval);
    int GetFrameInterval(V4l2Interval* interval);

    int EnumInputs(std::vector<V4l2Input>* inputs);
    int GetInput(uint32_t* index);
    int SetInput(uint32_t index);
    int SetAudioInput(uint32_t index);
    int EnumStandards(std::vector<V4l2Standard>* standards);
    int GetStandard(uint64_t* id);
    int SetStandard(uint64_t id);
    int QueryStandard(uint64_t* id);

    // REQBUFS (memory-mapped), maps and queues every buffer, STREAMON.
    int StartStreaming(uint32_t bufferCount);
    bool IsStreaming() const { return m_streaming; }
    // 0 once a buffer is ready, ETIMEDOUT, or the error (ENODEV when the
    // device went away).
    int WaitFrame(int timeoutMs);
    // EAGAIN when no buffer is filled yet.
    int Dequeue(V4l2Buffer* buffer);
    int Requeue(const V4l2Buffer& buffer);
    // STREAMOFF, unmaps and frees the buffers; safe when not streaming.
    void StopStreaming();

private:
    int Ioctl(unsigned long request, void* arg);
    void UnmapBuffers();

    struct Mapping {
        void* addr = nullptr;
        std::size_t length = 0;
    };
    const V4l2Ops& m_ops;
    int m_fd = -1;
    std::string m_node;
    bool m_streaming = false;
    std::vector<Mapping> m_buffers;
};

// "%c%c%c%c" of a fourcc, for log lines.
std::string FourccText(uint32_t fourcc);

}  // namespace plat
