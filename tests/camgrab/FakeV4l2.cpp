/*
 * Simulates V4L2 capture devices in memory behind a plat::V4l2Ops table, so that capture code can
 * run without hardware. Tests add camera descriptions to a shared list; opening a node creates a
 * session under a new descriptor, which the other calls look up under one mutex. A stream needs
 * its buffers requested before it is turned on, and queued before they can be filled. No driver
 * thread exists: pictures fall due by the clock, poll sleeps until then, and the dequeue call
 * paints the picture on the caller's thread. Counters of what the code under test did are read
 * through GetStats.
 */
#include "FakeV4l2.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace fakev4l2 {
namespace {

using Clock = std::chrono::steady_clock;

// queued means the driver side holds the buffer: QBUF sets it, and DQBUF clears it when handing
// the picture back. FakeMmap gives out pointers into memory, so it must not be resized once
// mapped.
struct Buffer {
    std::vector<uint8_t> memory;
    bool queued = false;
};

// Shared between the camera list and the open sessions, so a session keeps a valid description
// after Reset has emptied the list. Once set, unplugged stays set; plugging in again means adding
// a new camera.
struct CameraState {
    Camera spec;
    bool unplugged = false;
};

// The state behind one descriptor. Format, rate, input and standard belong to the session, so two
// opens of the same node do not affect each other.
struct Open {
    std::shared_ptr<CameraState> cam;
    uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    int rate = 30;
    uint32_t input = 0;
    uint64_t std = 0;
    std::vector<Buffer> buffers;
    bool streaming = false;
    Clock::time_point start;
    uint32_t sequence = 0;
};

// Guards all the globals below and everything reachable from them.
std::mutex g_mu;
// Notified when cameras are unplugged or reset. A poll waiting for a picture wakes by time
// instead.
std::condition_variable g_cv;
std::vector<std::shared_ptr<CameraState>> g_cameras;
std::map<int, Open> g_fds;
// Counts up and is not set back by Reset, so a stale descriptor gets EBADF and cannot hit a later
// session.
int g_nextFd = 1000;
Stats g_stats;

int Fail(int err) {
    errno = err;
    return -1;
}

// Doubled so that the 12-bit types stay whole numbers: 1.5 bytes a pixel becomes 3. Zero marks
// types without a fixed size per pixel, such as MJPEG and DV.
int BytesPerPixelTimes2(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_RGB24: return 6;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY: return 4;
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_NV12: return 3;
    default: return 0;
    }
}

// A 320x240 picture takes 320 * 240 * 6 / 2 = 230400 bytes in BGR24 and 115200 in NV12. Types
// without a fixed size get room for three bytes a pixel, and DV gets the length of its frame, at
// least 1 so that a buffer is not empty.
uint32_t ImageSize(const Open& o) {
    if (o.fourcc == V4L2_PIX_FMT_DV) {
        return uint32_t(std::max<size_t>(o.cam->spec.dvFrame.size(), 1));
    }
    int b2 = BytesPerPixelTimes2(o.fourcc);
    return b2 ? uint32_t(o.width * o.height * b2 / 2) : uint32_t(o.width * o.height * 3);
}

const Format* FindFormat(const Camera& c, uint32_t fourcc) {
    for (const Format& f : c.formats) {
        if (f.fourcc == fourcc) {
            return &f;
        }
    }
    return nullptr;
}

void FillPix(const Open& o, v4l2_pix_format* pix) {
    pix->pixelformat = o.fourcc;
    pix->width = uint32_t(o.width);
    pix->height = uint32_t(o.height);
    int b2 = BytesPerPixelTimes2(o.fourcc);
    // Bytes per row: at 640 wide, 1920 for BGR24 and 1280 for YUYV. The planar types report the
    // luma row alone, 640, and types without a fixed size report 0.
    pix->bytesperline = (b2 && o.fourcc != V4L2_PIX_FMT_YUV420 && o.fourcc != V4L2_PIX_FMT_NV12)
                            ? uint32_t(o.width * b2 / 2) : (b2 ? uint32_t(o.width) : 0);
    pix->sizeimage = ImageSize(o);
    pix->field = V4L2_FIELD_NONE;
}

// What S_FMT / TRY_FMT choose for a request.
void Choose(const Open& o, v4l2_pix_format* pix, uint32_t* fourcc, int* w, int* h) {
    const Camera& c = o.cam->spec;
    const Format* f = FindFormat(c, pix->pixelformat);
    // An unlisted or refused type is not an error: the first format is substituted, as V4L2 lets
    // drivers do. The caller has to compare the answer with its request.
    if (!f || std::find(c.refused.begin(), c.refused.end(), pix->pixelformat) != c.refused.end()) {
        f = &c.formats.front();
    }
    *fourcc = f->fourcc;
    // A forced size wins over any request, even if the format does not list it.
    if (c.forcedWidth) {
        *w = c.forcedWidth;
        *h = c.forcedHeight;
        return;
    }
    // Picks the size with the smallest sum of width and height differences; on a tie the earlier
    // one stays. For 400x300, 320x240 is 80 + 60 = 140 away and 640x480 is 240 + 180 = 420, so
    // 320x240 is chosen.
    long best = -1;
    for (const auto& s : f->sizes) {
        long d = std::labs(long(s.first) - long(pix->width)) + std::labs(long(s.second) - long(pix->height));
        if (best < 0 || d < best) {
            best = d;
            *w = s.first;
            *h = s.second;
        }
    }
}

// Relies on the buffer having been sized for the current format, which holds because S_FMT is
// refused while buffers exist.
void FillPicture(Open& o, Buffer& b, uint32_t* used) {
    if (o.fourcc == V4L2_PIX_FMT_DV) {
        const auto& dv = o.cam->spec.dvFrame;
        std::copy(dv.begin(), dv.end(), b.memory.begin());
        *used = uint32_t(dv.size());
        return;
    }
    *used = ImageSize(o);
    if (o.fourcc == V4L2_PIX_FMT_BGR24 && o.cam->spec.picture) {
        // The callback runs with g_mu held, so it must not call back into this driver. It has room
        // for width * height * 3 bytes.
        o.cam->spec.picture(o.width, o.height, o.sequence, b.memory.data());
    } else if (o.fourcc == V4L2_PIX_FMT_BGR24) {
        // Blue and green depend on the position alone. Red carries the low byte of the sequence
        // number, so a test can tell pictures apart until it wraps after 256.
        uint8_t* p = b.memory.data();
        for (int y = 0; y < o.height; ++y) {
            for (int x = 0; x < o.width; ++x) {
                *p++ = PixelB(x, y);
                *p++ = PixelG(x, y);
                *p++ = uint8_t(o.sequence);
            }
        }
    } else {
        std::fill(b.memory.begin(), b.memory.begin() + *used, uint8_t(128));
    }
}

// Picture n is due n / rate seconds after the start: at 15 a second, number 3 is due after 200000
// microseconds. Counting from the start keeps rounding from adding up, the 64-bit product avoids
// overflow, and a rate of 0 is treated as 1.
Clock::time_point DueTime(const Open& o) {
    return o.start + std::chrono::microseconds(int64_t(o.sequence) * 1000000 / std::max(1, o.rate));
}

int FakeOpen(const char* path, int) {
    std::lock_guard<std::mutex> lock(g_mu);
    for (auto& cam : g_cameras) {
        if (cam->spec.node == path && !cam->unplugged) {
            Open o;
            o.cam = cam;
            // A session starts with the first format, its first size and its first rate, or 30 if
            // it lists none. A camera therefore needs at least one format with one size.
            const Format& f = cam->spec.formats.front();
            o.fourcc = f.fourcc;
            o.width = f.sizes.front().first;
            o.height = f.sizes.front().second;
            o.rate = f.rates.empty() ? 30 : f.rates.front();
            o.std = cam->spec.detectedStd;
            int fd = g_nextFd++;
            g_fds[fd] = std::move(o);
            ++g_stats.openFds;
            return fd;
        }
    }
    return Fail(ENOENT);
}

// Also frees the session's buffers, so pointers from FakeMmap are dead afterwards. Closing works
// on an unplugged camera too, which keeps openFds balanced.
int FakeClose(int fd) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_fds.erase(fd)) {
        return Fail(EBADF);
    }
    --g_stats.openFds;
    return 0;
}

// The caller holds g_mu and has checked that the camera is plugged in. arg must point to the
// structure that belongs to the request.
int IoctlLocked(Open& o, unsigned long request, void* arg) {
    const Camera& c = o.cam->spec;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        std::memset(cap, 0, sizeof *cap);
        std::strncpy(reinterpret_cast<char*>(cap->driver), "fake", sizeof cap->driver - 1);
        std::strncpy(reinterpret_cast<char*>(cap->card), c.card.c_str(), sizeof cap->card - 1);
        // The same id that FakeEnumerate reports. Copying one byte less than the field holds keeps
        // the zero from memset at the end, and longer text is cut.
        std::strncpy(reinterpret_cast<char*>(cap->bus_info), c.id.c_str(), sizeof cap->bus_info - 1);
        cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        if (d->index >= c.formats.size()) return Fail(EINVAL);
        // Saved because the memset would wipe the index the caller asked for.
        uint32_t index = d->index;
        std::memset(d, 0, sizeof *d);
        d->index = index;
        d->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        d->pixelformat = c.formats[index].fourcc;
        if (d->pixelformat == V4L2_PIX_FMT_MJPEG || d->pixelformat == V4L2_PIX_FMT_DV) {
            d->flags = V4L2_FMT_FLAG_COMPRESSED;
        }
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        const Format* f = FindFormat(c, s->pixel_format);
        // Checked before the index, so a caller can tell a driver that cannot list sizes (ENOTTY)
        // from the end of a list (EINVAL).
        if (!c.listsSizes) return Fail(ENOTTY);
        if (!f || s->index >= f->sizes.size()) return Fail(EINVAL);
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete.width = uint32_t(f->sizes[s->index].first);
        s->discrete.height = uint32_t(f->sizes[s->index].second);
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* e = static_cast<v4l2_frmivalenum*>(arg);
        const Format* f = FindFormat(c, e->pixel_format);
        if (!f || e->index >= f->rates.size()) return Fail(EINVAL);
        // An interval is the inverse of a rate: 15 a second is 1/15. The width and height in the
        // request are not looked at, so all sizes of a type share its rates.
        e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        e->discrete.numerator = 1;
        e->discrete.denominator = uint32_t(f->rates[e->index]);
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        FillPix(o, &f->fmt.pix);
        return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        uint32_t fourcc = 0;
        int w = 0, h = 0;
        Choose(o, &f->fmt.pix, &fourcc, &w, &h);
        if (request == VIDIOC_TRY_FMT) {
            // Works on a copy, so that trying a format leaves the session as it was.
            Open probe = o;
            probe.fourcc = fourcc, probe.width = w, probe.height = h;
            FillPix(probe, &f->fmt.pix);
            return 0;
        }
        // Existing buffers are sized for the old format. The caller must stop streaming and free
        // them with a REQBUFS count of 0 first.
        if (o.streaming || !o.buffers.empty()) return Fail(EBUSY);
        o.fourcc = fourcc, o.width = w, o.height = h;
        FillPix(o, &f->fmt.pix);
        g_stats.lastFourcc = fourcc, g_stats.lastWidth = w, g_stats.lastHeight = h;
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        if (!c.rateControl) return Fail(ENOTTY);
        auto* p = static_cast<v4l2_streamparm*>(arg);
        if (request == VIDIOC_S_PARM) {
            const v4l2_fract& t = p->parm.capture.timeperframe;
            // Whole-number division: 30000/1001 becomes 29, and with rates 5, 15 and 30 the
            // nearest, 30, is taken. A zero numerator asks for 30 instead of dividing by zero.
            int want = t.numerator ? int(t.denominator / t.numerator) : 30;
            const Format* f = FindFormat(c, o.fourcc);
            if (f && !f->rates.empty()) {
                int best = f->rates.front();
                for (int r : f->rates) {
                    if (std::abs(r - want) < std::abs(best - want)) best = r;
                }
                want = best;
            }
            o.rate = c.forcedRate ? c.forcedRate : want;
        }
        p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p->parm.capture.timeperframe.numerator = 1;
        p->parm.capture.timeperframe.denominator = uint32_t(c.forcedRate ? c.forcedRate : o.rate);
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        auto* in = static_cast<v4l2_input*>(arg);
        if (in->index >= c.inputs.size()) return Fail(EINVAL);
        const Input& src = c.inputs[in->index];
        uint32_t index = in->index;
        std::memset(in, 0, sizeof *in);
        in->index = index;
        std::strncpy(reinterpret_cast<char*>(in->name), src.name.c_str(), sizeof in->name - 1);
        in->type = uint32_t(src.type);
        in->audioset = src.audioSet;
        in->std = src.stdSet;
        return 0;
    }
    case VIDIOC_G_INPUT: *static_cast<int*>(arg) = int(o.input); return 0;
    case VIDIOC_S_INPUT: {
        int i = *static_cast<int*>(arg);
        if (i < 0 || size_t(i) >= c.inputs.size()) return Fail(EINVAL);
        o.input = uint32_t(i);
        ++g_stats.setInputCalls;
        g_stats.lastInput = i;
        return 0;
    }
    case VIDIOC_S_AUDIO: g_stats.lastAudio = int(static_cast<v4l2_audio*>(arg)->index); return 0;
    case VIDIOC_ENUMSTD: {
        auto* s = static_cast<v4l2_standard*>(arg);
        if (s->index >= c.standards.size()) return Fail(EINVAL);
        s->id = c.standards[s->index];
        std::snprintf(reinterpret_cast<char*>(s->name), sizeof s->name, "std%u", s->index);
        return 0;
    }
    case VIDIOC_G_STD:
        // A camera may have a detected standard without listing any; it still answers here, though
        // setting one is refused.
        if (c.standards.empty() && !c.detectedStd) return Fail(ENODATA);
        *static_cast<v4l2_std_id*>(arg) = o.std;
        return 0;
    case VIDIOC_S_STD:
        if (c.standards.empty()) return Fail(ENODATA);
        o.std = *static_cast<v4l2_std_id*>(arg);
        g_stats.lastStd = o.std;
        return 0;
    case VIDIOC_QUERYSTD:
        if (!c.detectedStd) return Fail(ENODATA);
        *static_cast<v4l2_std_id*>(arg) = c.detectedStd;
        return 0;
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (o.streaming) return Fail(EBUSY);
        // The old buffers go first, which ends the life of pointers mapped from them. The count is
        // capped at 8 and written back, so the caller must use the returned number; 0 just frees.
        o.buffers.clear();
        r->count = std::min<uint32_t>(r->count, 8);
        for (uint32_t i = 0; i < r->count; ++i) {
            Buffer b;
            b.memory.resize(ImageSize(o));
            o.buffers.push_back(std::move(b));
        }
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= o.buffers.size()) return Fail(EINVAL);
        b->length = uint32_t(o.buffers[b->index].memory.size());
        // A token, not a real address: FakeMmap divides it by the same step, so 0x200000 leads
        // back to buffer 2.
        b->m.offset = b->index * 0x100000u;
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= o.buffers.size()) return Fail(EINVAL);
        o.buffers[b->index].queued = true;
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (!o.streaming) return Fail(EINVAL);
        // The call does not block; before the due time it fails with EAGAIN, and waiting is left
        // to poll.
        if (Clock::now() < DueTime(o)) return Fail(EAGAIN);
        // Takes the queued buffer with the lowest index, not the one queued first, so callers must
        // go by the returned index.
        for (uint32_t i = 0; i < o.buffers.size(); ++i) {
            Buffer& buf = o.buffers[i];
            if (buf.queued) {
                buf.queued = false;
                uint32_t used = 0;
                FillPicture(o, buf, &used);
                b->index = i;
                b->bytesused = used;
                b->sequence = o.sequence++;
                b->flags = 0;
                ++g_stats.framesDequeued;
                return 0;
            }
        }
        // No buffer was queued. The sequence has not moved on, so the picture is late instead of
        // lost, and overdue ones follow without a pause once buffers are queued.
        return Fail(EAGAIN);
    }
    case VIDIOC_STREAMON:
        if (o.buffers.empty()) return Fail(EINVAL);
        o.streaming = true;
        // Each start begins a new clock and sequence, which makes picture 0 due at once.
        o.start = Clock::now();
        o.sequence = 0;
        g_stats.streamingRate = o.rate;
        return 0;
    case VIDIOC_STREAMOFF:
        o.streaming = false;
        // Buffers stay allocated but must be queued again before the next stream can fill them.
        for (Buffer& b : o.buffers) b.queued = false;
        return 0;
    default:
        return Fail(ENOTTY);
    }
}

int FakeIoctl(int fd, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_fds.find(fd);
    // An unknown or closed descriptor gives EBADF, an unplugged camera ENODEV, so the two can be
    // told apart.
    if (it == g_fds.end()) return Fail(EBADF);
    if (it->second.cam->unplugged) return Fail(ENODEV);
    return IoctlLocked(it->second, request, arg);
}

// Returns a pointer straight into the buffer, valid until the next REQBUFS or the close. Failure
// is a null pointer with errno set, not MAP_FAILED. A length beyond the buffer is refused.
void* FakeMmap(std::size_t length, int fd, int64_t offset) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_fds.find(fd);
    if (it == g_fds.end()) {
        errno = EBADF;
        return nullptr;
    }
    size_t index = size_t(offset / 0x100000);
    if (index >= it->second.buffers.size() || length > it->second.buffers[index].memory.size()) {
        errno = EINVAL;
        return nullptr;
    }
    return it->second.buffers[index].memory.data();
}

// Nothing to undo, since the memory belongs to the session's buffer.
int FakeMunmap(void*, std::size_t) { return 0; }

int FakePoll(int fd, int events, int timeoutMs) {
    std::unique_lock<std::mutex> lock(g_mu);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked up again on each round, because the wait releases the lock and the session may
        // have been closed meanwhile.
        auto it = g_fds.find(fd);
        if (it == g_fds.end()) return plat::kV4l2PollNval;
        Open& o = it->second;
        if (o.cam->unplugged) return plat::kV4l2PollErr | plat::kV4l2PollHup;
        bool queued = std::any_of(o.buffers.begin(), o.buffers.end(), [](const Buffer& b) { return b.queued; });
        auto wake = deadline;
        if (o.streaming && queued) {
            auto due = DueTime(o);
            if (Clock::now() >= due) return events & plat::kV4l2PollIn;
            // Sleeps until the picture is due or the time is up, whichever comes first: with 100
            // ms allowed and a picture due in 40 ms, it wakes after 40.
            wake = std::min(wake, due);
        }
        if (Clock::now() >= deadline) return 0;
        g_cv.wait_until(lock, wake);
    }
}

// Pictures are delivered by streaming alone, in line with the capabilities reported by QUERYCAP.
long FakeRead(int, void*, std::size_t) {
    errno = EINVAL;
    return -1;
}

int FakeEnumerate(std::vector<plat::V4l2Node>* nodes) {
    std::lock_guard<std::mutex> lock(g_mu);
    nodes->clear();
    for (auto& cam : g_cameras) {
        if (!cam->unplugged) nodes->push_back({cam->spec.node, cam->spec.id});
    }
    return 0;
}

// Filled by position, so the order must match the members of plat::V4l2Ops.
const plat::V4l2Ops kOps = {FakeOpen, FakeClose, FakeIoctl, FakeMmap, FakeMunmap, FakePoll, FakeRead, FakeEnumerate};

}  // namespace

void Reset() {
    std::lock_guard<std::mutex> lock(g_mu);
    // Sessions a test left open still share these states: marking them makes their ioctls fail and
    // their polls return.
    for (auto& cam : g_cameras) cam->unplugged = true;
    g_cameras.clear();
    // Carried over because those sessions are still to be closed, and each close counts down;
    // starting from 0 would take the figure below zero.
    int open = g_stats.openFds;
    g_stats = Stats{};
    g_stats.openFds = open;
    g_cv.notify_all();
}

void AddCamera(const Camera& camera) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto state = std::make_shared<CameraState>();
    // Stores a copy, so later changes to the caller's object have no effect.
    state->spec = camera;
    g_cameras.push_back(state);
}

void Unplug(const std::string& node) {
    std::lock_guard<std::mutex> lock(g_mu);
    for (auto& cam : g_cameras) {
        if (cam->spec.node == node) cam->unplugged = true;
    }
    // Wakes a blocked poll at once, so it reports the loss without waiting for its timeout.
    g_cv.notify_all();
}

// Returns a copy made under the lock, so the figures belong to one moment.
Stats GetStats() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_stats;
}

const plat::V4l2Ops& Ops() { return kOps; }

}  // namespace fakev4l2
