/*
 * Drives one V4L2 capture device through the function table given at construction. Requests go
 * through Ioctl, which turns the -1 and errno convention into a returned errno value. A caller
 * opens the node, queries and negotiates format, input and rate, then calls StartStreaming, which
 * fills m_buffers with one mapping per driver buffer. Frames then cycle through WaitFrame, Dequeue
 * and Requeue, and Dequeue hands out pointers into those mappings. StopStreaming, which Close also
 * runs, ends the cycle and makes the pointers invalid.
 */
#include "platform/v4l2/V4l2Device.h"

#include <fcntl.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plat {
namespace {

// The driver's text fields have a fixed size, so strnlen bounds the read even if a field is filled
// to its end without a terminating zero.
std::string FieldText(const uint8_t* field, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), size));
}

// Sizes offered for a driver that gives a range instead of a list.
constexpr V4l2Size kCommonSizes[] = {{160, 120},  {176, 144},  {320, 240},  {352, 288},
                                     {640, 360},  {640, 480},  {720, 480},  {720, 576},
                                     {800, 600},  {1024, 768}, {1280, 720}, {1280, 960},
                                     {1600, 1200}, {1920, 1080}};

}  // namespace

std::string FourccText(uint32_t fourcc) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        s[i] = (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

V4l2Device::V4l2Device(const V4l2Ops& ops) : m_ops(ops) {}

V4l2Device::~V4l2Device() { Close(); }

// A closed device answers EBADF without reaching the table. A failure that leaves errno at 0 is
// reported as EIO, because 0 would read as success.
int V4l2Device::Ioctl(unsigned long request, void* arg) {
    if (m_fd < 0) {
        return EBADF;
    }
    if (m_ops.ioctl(m_fd, request, arg) == 0) {
        return 0;
    }
    return errno ? errno : EIO;
}

int V4l2Device::Open(const std::string& devNode) {
    // Opening again first releases the previous node and its buffers. errno is cleared afterwards,
    // so a value left by that cleanup cannot pass for the reason of a failed open.
    Close();
    errno = 0;
    // O_NONBLOCK makes a dequeue return EAGAIN when no frame is ready; the waiting is done in
    // WaitFrame.
    int fd = m_ops.open(devNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno ? errno : ENODEV;
    }
    m_fd = fd;
    m_node = devNode;
    return 0;
}

void V4l2Device::Close() {
    if (m_fd < 0) {
        return;
    }
    // Streaming stops while m_fd is still valid, since stopping and freeing the buffers are
    // requests on that descriptor.
    StopStreaming();
    m_ops.close(m_fd);
    m_fd = -1;
    m_node.clear();
}

int V4l2Device::QueryCaps(V4l2Caps* caps) {
    v4l2_capability cap{};
    int err = Ioctl(VIDIOC_QUERYCAP, &cap);
    if (err) {
        return err;
    }
    caps->driver = FieldText(cap.driver, sizeof cap.driver);
    caps->card = FieldText(cap.card, sizeof cap.card);
    caps->busInfo = FieldText(cap.bus_info, sizeof cap.bus_info);
    // On a device with several nodes, capabilities covers the whole device and device_caps just
    // the opened node. The latter is filled in only when the flag is set.
    caps->deviceCaps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    caps->capture = (caps->deviceCaps & V4L2_CAP_VIDEO_CAPTURE) != 0;
    caps->streaming = (caps->deviceCaps & V4L2_CAP_STREAMING) != 0;
    return 0;
}

int V4l2Device::EnumFormats(std::vector<V4l2FormatDesc>* formats) {
    formats->clear();
    for (uint32_t i = 0;; ++i) {
        v4l2_fmtdesc d{};
        d.index = i;
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        int err = Ioctl(VIDIOC_ENUM_FMT, &d);
        // EINVAL marks the end of the list, here even at index 0, so a driver without formats
        // gives an empty list and success. The other enumerations return EINVAL at index 0 as an
        // error.
        if (err == EINVAL) {
            return 0;
        }
        if (err) {
            return err;
        }
        V4l2FormatDesc f;
        f.fourcc = d.pixelformat;
        f.description = FieldText(d.description, sizeof d.description);
        f.compressed = (d.flags & V4L2_FMT_FLAG_COMPRESSED) != 0;
        f.emulated = (d.flags & V4L2_FMT_FLAG_EMULATED) != 0;
        formats->push_back(f);
    }
}

int V4l2Device::EnumFrameSizes(uint32_t fourcc, std::vector<V4l2Size>* sizes) {
    sizes->clear();
    for (uint32_t i = 0;; ++i) {
        v4l2_frmsizeenum s{};
        s.index = i;
        s.pixel_format = fourcc;
        int err = Ioctl(VIDIOC_ENUM_FRAMESIZES, &s);
        if (err) {
            // Past the first entry EINVAL is the normal end of the list. At index 0 it is passed
            // on, so the caller can tell that the driver lists nothing.
            return (i > 0 && err == EINVAL) ? 0 : err;
        }
        if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes->push_back({int(s.discrete.width), int(s.discrete.height)});
            continue;
        }
        const v4l2_frmsize_stepwise& r = s.stepwise;
        // A step of 0 is raised to 1, which keeps the remainders below from dividing by zero.
        uint32_t sw = std::max<uint32_t>(1, r.step_width), sh = std::max<uint32_t>(1, r.step_height);
        for (const V4l2Size& c : kCommonSizes) {
            uint32_t w = uint32_t(c.width), h = uint32_t(c.height);
            // A size must lie in the range and on its step grid, counted from the minimum. With a
            // minimum width of 160 and a step of 32, 640 fits because 480 is 15 steps, while 176
            // is 16 too far and is dropped.
            if (w >= r.min_width && w <= r.max_width && h >= r.min_height && h <= r.max_height &&
                (w - r.min_width) % sw == 0 && (h - r.min_height) % sh == 0) {
                sizes->push_back(c);
            }
        }
        // Added whether or not a common size matched, so a range gives at least one entry. A
        // largest size that is also a common one, such as 1280x720, is listed twice.
        sizes->push_back({int(r.max_width), int(r.max_height)});
        return 0;
    }
}

int V4l2Device::EnumFrameIntervals(uint32_t fourcc, int width, int height,
                                   std::vector<V4l2Interval>* intervals) {
    intervals->clear();
    for (uint32_t i = 0;; ++i) {
        v4l2_frmivalenum e{};
        e.index = i;
        e.pixel_format = fourcc;
        e.width = uint32_t(width);
        e.height = uint32_t(height);
        int err = Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &e);
        if (err) {
            return (i > 0 && err == EINVAL) ? 0 : err;
        }
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            intervals->push_back({e.discrete.numerator, e.discrete.denominator});
            continue;
        }
        // These are times, not rates: the minimum interval, such as 1/60 s, is the highest frame
        // rate. A range is described by a single entry, so the loop ends here.
        intervals->push_back({e.stepwise.min.numerator, e.stepwise.min.denominator});
        intervals->push_back({e.stepwise.max.numerator, e.stepwise.max.denominator});
        return 0;
    }
}

namespace {
void ToPixFormat(const v4l2_format& f, V4l2PixFormat* out) {
    out->fourcc = f.fmt.pix.pixelformat;
    out->width = int(f.fmt.pix.width);
    out->height = int(f.fmt.pix.height);
    out->bytesPerLine = f.fmt.pix.bytesperline;
    out->sizeImage = f.fmt.pix.sizeimage;
}
}  // namespace

int V4l2Device::GetFormat(V4l2PixFormat* fmt) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    int err = Ioctl(VIDIOC_G_FMT, &f);
    if (!err) {
        ToPixFormat(f, fmt);
    }
    return err;
}

// The driver writes the format it settled on back into f, and that is what *result receives.
// result may be null, and it is left alone on failure.
int V4l2Device::SetFormat(uint32_t fourcc, int width, int height, V4l2PixFormat* result) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.pixelformat = fourcc;
    f.fmt.pix.width = uint32_t(width);
    f.fmt.pix.height = uint32_t(height);
    f.fmt.pix.field = V4L2_FIELD_ANY;
    int err = Ioctl(VIDIOC_S_FMT, &f);
    if (!err && result) {
        ToPixFormat(f, result);
    }
    return err;
}

// Takes the same path as SetFormat, but TRY_FMT only asks what the driver would choose and leaves
// the active format unchanged.
int V4l2Device::TryFormat(uint32_t fourcc, int width, int height, V4l2PixFormat* result) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.pixelformat = fourcc;
    f.fmt.pix.width = uint32_t(width);
    f.fmt.pix.height = uint32_t(height);
    f.fmt.pix.field = V4L2_FIELD_ANY;
    int err = Ioctl(VIDIOC_TRY_FMT, &f);
    if (!err && result) {
        ToPixFormat(f, result);
    }
    return err;
}

// The interval is time per frame, so 30 frames per second is {1, 30}. The driver may pick another
// value; GetFrameInterval reads back the one in force.
int V4l2Device::SetFrameInterval(const V4l2Interval& interval) {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    p.parm.capture.timeperframe.numerator = interval.numerator;
    p.parm.capture.timeperframe.denominator = interval.denominator;
    return Ioctl(VIDIOC_S_PARM, &p);
}

int V4l2Device::GetFrameInterval(V4l2Interval* interval) {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    int err = Ioctl(VIDIOC_G_PARM, &p);
    if (!err) {
        interval->numerator = p.parm.capture.timeperframe.numerator;
        interval->denominator = p.parm.capture.timeperframe.denominator;
    }
    return err;
}

int V4l2Device::EnumInputs(std::vector<V4l2Input>* inputs) {
    inputs->clear();
    for (uint32_t i = 0;; ++i) {
        v4l2_input in{};
        in.index = i;
        int err = Ioctl(VIDIOC_ENUMINPUT, &in);
        if (err) {
            return (i > 0 && err == EINVAL) ? 0 : err;
        }
        V4l2Input v;
        v.index = in.index;
        v.name = FieldText(in.name, sizeof in.name);
        v.type = static_cast<V4l2InputType>(in.type);
        v.audioSet = in.audioset;
        v.stdSet = in.std;
        inputs->push_back(v);
    }
}

int V4l2Device::GetInput(uint32_t* index) {
    int i = 0;
    int err = Ioctl(VIDIOC_G_INPUT, &i);
    if (!err) {
        *index = uint32_t(i);
    }
    return err;
}

int V4l2Device::SetInput(uint32_t index) {
    int i = int(index);
    return Ioctl(VIDIOC_S_INPUT, &i);
}

int V4l2Device::SetAudioInput(uint32_t index) {
    v4l2_audio a{};
    a.index = index;
    return Ioctl(VIDIOC_S_AUDIO, &a);
}

int V4l2Device::EnumStandards(std::vector<V4l2Standard>* standards) {
    standards->clear();
    for (uint32_t i = 0;; ++i) {
        v4l2_standard s{};
        s.index = i;
        int err = Ioctl(VIDIOC_ENUMSTD, &s);
        if (err) {
            return (i > 0 && err == EINVAL) ? 0 : err;
        }
        standards->push_back({s.id, FieldText(s.name, sizeof s.name)});
    }
}

int V4l2Device::GetStandard(uint64_t* id) {
    v4l2_std_id s = 0;
    int err = Ioctl(VIDIOC_G_STD, &s);
    if (!err) {
        *id = s;
    }
    return err;
}

int V4l2Device::SetStandard(uint64_t id) {
    v4l2_std_id s = id;
    return Ioctl(VIDIOC_S_STD, &s);
}

// Asks the driver to detect the standard of the incoming signal, whereas GetStandard reads the one
// currently selected.
int V4l2Device::QueryStandard(uint64_t* id) {
    v4l2_std_id s = 0;
    int err = Ioctl(VIDIOC_QUERYSTD, &s);
    if (!err) {
        *id = s;
    }
    return err;
}

// Does nothing when already streaming, so a different bufferCount then has no effect. After a
// failure in the loop or at STREAMON, UnmapBuffers undoes the partial setup and the first error is
// returned.
int V4l2Device::StartStreaming(uint32_t bufferCount) {
    if (m_streaming) {
        return 0;
    }
    v4l2_requestbuffers req{};
    req.count = bufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    int err = Ioctl(VIDIOC_REQBUFS, &req);
    if (err) {
        return err;
    }
    if (req.count == 0) {
        return ENOMEM;
    }
    // The driver may grant another number than requested and writes it to req.count, so the loop
    // follows that and not bufferCount.
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.index = i;
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        err = Ioctl(VIDIOC_QUERYBUF, &b);
        if (err) {
            break;
        }
        errno = 0;
        void* addr = m_ops.mmap(b.length, m_fd, b.m.offset);
        if (!addr) {
            err = errno ? errno : ENOMEM;
            break;
        }
        // Recorded before the buffer is queued, so a failing QBUF still gets it unmapped. Entries
        // are added in index order, which lets Dequeue use the driver's index directly.
        m_buffers.push_back({addr, b.length});
        err = Ioctl(VIDIOC_QBUF, &b);
        if (err) {
            break;
        }
    }
    if (!err) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        err = Ioctl(VIDIOC_STREAMON, &type);
    }
    if (err) {
        UnmapBuffers();
        return err;
    }
    m_streaming = true;
    return 0;
}

int V4l2Device::WaitFrame(int timeoutMs) {
    if (m_fd < 0) {
        return EBADF;
    }
    errno = 0;
    int ev = m_ops.poll(m_fd, kV4l2PollIn, timeoutMs);
    if (ev < 0) {
        return errno ? errno : EIO;
    }
    if (ev == 0) {
        return ETIMEDOUT;
    }
    // poll reports these bits although only input was asked for.
    if (ev & (kV4l2PollErr | kV4l2PollHup | kV4l2PollNval)) {
        // The reason shows in the dequeue; a device that is gone says ENODEV.
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        int err = Ioctl(VIDIOC_DQBUF, &b);
        // A buffer that does come out goes back to the driver at once, and the call still reports
        // ENODEV. EAGAIN becomes EIO below, because to a caller it would mean no more than a frame
        // that is not ready yet.
        if (!err) {
            Ioctl(VIDIOC_QBUF, &b);
            return ENODEV;
        }
        return err == EAGAIN ? EIO : err;
    }
    return 0;
}

int V4l2Device::Dequeue(V4l2Buffer* buffer) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    int err = Ioctl(VIDIOC_DQBUF, &b);
    if (err) {
        return err;
    }
    // The index comes from the driver and selects a mapping, so it is checked before use.
    if (b.index >= m_buffers.size()) {
        return EIO;
    }
    buffer->index = b.index;
    // The picture is not copied. The caller reads the mapping directly and gives the buffer back
    // with Requeue; while buffers are held, the driver has fewer to fill.
    buffer->data = static_cast<const uint8_t*>(m_buffers[b.index].addr);
    // Limited to the mapped length, so a reader that trusts bytesUsed stays inside the mapping.
    buffer->bytesUsed = std::min<uint32_t>(b.bytesused, uint32_t(m_buffers[b.index].length));
    buffer->sequence = b.sequence;
    buffer->error = (b.flags & V4L2_BUF_FLAG_ERROR) != 0;
    return 0;
}

int V4l2Device::Requeue(const V4l2Buffer& buffer) {
    v4l2_buffer b{};
    b.index = buffer.index;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    return Ioctl(VIDIOC_QBUF, &b);
}

// Mappings go first because a driver may refuse to free buffers that are still mapped. The request
// for 0 buffers then frees them; its result is ignored, as this also runs during cleanup after
// errors.
void V4l2Device::UnmapBuffers() {
    for (Mapping& m : m_buffers) {
        m_ops.munmap(m.addr, m.length);
    }
    m_buffers.clear();
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    Ioctl(VIDIOC_REQBUFS, &req);
}

void V4l2Device::StopStreaming() {
    if (!m_streaming && m_buffers.empty()) {
        return;
    }
    // STREAMOFF comes before the unmapping, so the driver has stopped filling the buffers and has
    // taken them off its queues.
    if (m_streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(VIDIOC_STREAMOFF, &type);
        m_streaming = false;
    }
    UnmapBuffers();
}

}  // namespace plat
