/*
 * Fetches root window pixels, the cursor image, monitor geometry and change reports over one XCB
 * connection. Open insists on one pixel layout and notes which extensions answer; those flags
 * steer the later calls, and plain image requests take over when a shared segment cannot be had.
 * Grab returns memory the object owns, either the segment itself or a composed buffer.
 * RequestCursor can be sent before a grab so that its answer is under way when QueryCursor asks
 * for it. EnableDamage has to succeed before WaitForChanges can report changes.
 */
#include "platform/xshm/XShmScreen.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace xshm {
namespace {

// XCB hands out replies allocated with malloc, so they are released with free rather than delete.
template <typename T>
struct ReplyFree {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyFree<T>>;

// Grabbing {-10, 0, 100, 50} on a 1920x1080 root gives left 0, top 0, right 90, bottom 50, hence
// {0, 0, 90, 50}. Rectangles that merely touch along an edge do not overlap and give a default
// Rect.
Rect Intersect(const Rect& a, const Rect& b) {
    int left = std::max(a.x, b.x);
    int top = std::max(a.y, b.y);
    int right = std::min(a.x + a.width, b.x + b.width);
    int bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return Rect{};
    return Rect{left, top, right - left, bottom - top};
}

bool Empty(const Rect& r) { return r.width <= 0 || r.height <= 0; }

}  // namespace

struct ScreenSource::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    int rootWidth = 0;
    int rootHeight = 0;

    // Shared segment the server writes grabs into.
    bool shm = false;
    xcb_shm_seg_t seg = 0;
    int shmId = -1;
    // Non-null only while the segment is attached both here and in the server; shmBytes is then
    // its size.
    uint8_t* shmAddr = nullptr;
    size_t shmBytes = 0;

    // Grabs that are partly outside the root, or come without shared memory,
    // are put together here.
    std::vector<uint8_t> composed;

    bool xfixes = false;
    bool randrMonitors = false;
    // A cursor request sent ahead, whose reply the next QueryCursor takes.
    bool cursorAsked = false;
    // Meaningful only while cursorAsked is true. The reply must be either taken or discarded, or
    // XCB keeps it.
    xcb_xfixes_get_cursor_image_cookie_t cursorCookie{};

    bool damageOn = false;
    uint8_t damageEventBase = 0;
    xcb_damage_damage_t damage = 0;
    xcb_xfixes_region_t region = 0;

    // Runs for a partly built object too, when Open fails after connecting. The server-side
    // objects go before the connection that carries their requests.
    ~Impl() {
        if (!conn) return;
        FreeSegment();
        if (damageOn) {
            xcb_damage_destroy(conn, damage);
            xcb_xfixes_destroy_region(conn, region);
        }
        xcb_disconnect(conn);
    }

    bool Broken() const { return xcb_connection_has_error(conn) != 0; }

    // The server handles a connection's requests in order, so once this small request is answered,
    // those sent before it have been processed.
    void Sync() { std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }

    void FreeSegment() {
        if (!shmAddr) return;
        xcb_shm_detach(conn, seg);
        // Waits until the server has dealt with the detach before the local mapping is given up.
        Sync();
        shmdt(shmAddr);
        shmAddr = nullptr;
        shmBytes = 0;
    }

    bool MakeSegment(size_t bytes) {
        // The old segment goes first, so two never exist at once. A failure further down therefore
        // leaves no segment at all, with shmAddr null and shmBytes 0.
        FreeSegment();
        shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmId < 0) return false;
        void* addr = shmat(shmId, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(shmId, IPC_RMID, nullptr);
            return false;
        }
        seg = xcb_generate_id(conn);
        // The checked form waits for the server's verdict. A server that cannot attach the
        // segment, for instance one on another host, is found out here instead of at the first
        // grab.
        xcb_generic_error_t* err = xcb_request_check(
            conn, xcb_shm_attach_checked(conn, seg, static_cast<uint32_t>(shmId), 0));
        // Marked for removal at once: the segment goes away with the last
        // detach, even when this process dies.
        shmctl(shmId, IPC_RMID, nullptr);
        if (err) {
            std::free(err);
            shmdt(addr);
            return false;
        }
        shmAddr = static_cast<uint8_t*>(addr);
        shmBytes = bytes;
        // Touched once here, so the first grabs do not pay for its pages.
        std::memset(shmAddr, 0, bytes);
        return true;
    }

    // The segment grows but never shrinks: a smaller request reuses the present one. The return
    // value is true even when shared memory had to be given up, so callers look at shm afterwards.
    // Once switched off, shm stays off for this object.
    bool EnsureSpace(size_t bytes) {
        if (shm) {
            if (bytes <= shmBytes) return true;
            if (MakeSegment(bytes)) return true;
            // No segment of that size: go on without shared memory.
            shm = false;
        }
        return true;
    }

    // Reads a rectangle inside the root into dst, width x 4 bytes per row.
    bool ReadInside(const Rect& r, uint8_t* dst, int dstStride) {
        const size_t rowBytes = static_cast<size_t>(r.width) * 4;
        if (shm) {
            // The server writes the rows without gaps from the start of the segment. The rectangle
            // must lie inside the root, since X refuses an image request that reaches beyond it;
            // Grab clips for that reason.
            auto cookie = xcb_shm_get_image(conn, root, static_cast<int16_t>(r.x), static_cast<int16_t>(r.y),
                                            static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height),
                                            ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0);
            Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(conn, cookie, nullptr));
            if (!reply) return false;
            // Grab passes the segment itself for a rectangle wholly on the root, where the stride
            // equals rowBytes and the pixels are already in place.
            if (dst == shmAddr) return true;
            // Rows are packed in the segment but dstStride apart in dst. With 90 of 100 columns on
            // the root, each step is 360 bytes in the source and 400 in the destination.
            for (int row = 0; row < r.height; ++row)
                std::memcpy(dst + static_cast<size_t>(row) * dstStride, shmAddr + row * rowBytes, rowBytes);
            return true;
        }
        auto cookie = xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(r.x),
                                    static_cast<int16_t>(r.y), static_cast<uint16_t>(r.width),
                                    static_cast<uint16_t>(r.height), ~0u);
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(conn, cookie, nullptr));
        if (!reply) return false;
        const uint8_t* src = xcb_get_image_data(reply.get());
        // The reply's length is compared with what the loop is about to read, so a short reply
        // fails instead of being read past its end.
        if (static_cast<size_t>(xcb_get_image_data_length(reply.get())) < rowBytes * r.height) return false;
        for (int row = 0; row < r.height; ++row)
            std::memcpy(dst + static_cast<size_t>(row) * dstStride, src + row * rowBytes, rowBytes);
        return true;
    }
};

ScreenSource::ScreenSource(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
ScreenSource::~ScreenSource() = default;

std::unique_ptr<ScreenSource> ScreenSource::Open(std::string* error) {
    auto fail = [&](const char* why) -> std::unique_ptr<ScreenSource> {
        if (error) *error = why;
        return nullptr;
    };
    auto impl = std::make_unique<Impl>();
    int screenNo = 0;
    impl->conn = xcb_connect(nullptr, &screenNo);
    // xcb_connect returns an object even on failure, and it still has to be disconnected. Clearing
    // conn keeps the destructor from doing so a second time.
    if (xcb_connection_has_error(impl->conn)) {
        xcb_disconnect(impl->conn);
        impl->conn = nullptr;
        return fail("cannot connect to the X server");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(impl->conn));
    for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return fail("no such X screen");
    xcb_screen_t* screen = it.data;
    impl->root = screen->root;
    impl->rootWidth = screen->width_in_pixels;
    impl->rootHeight = screen->height_in_pixels;

    // Only 32-bit pixels of a 24-bit TrueColor root are taken as they come.
    bool format32 = false;
    const xcb_setup_t* setup = xcb_get_setup(impl->conn);
    // Depth and storage size are separate things in X: a 24-bit depth may be stored in 24 or 32
    // bits per pixel. The rest of the code counts 4 bytes per pixel, so the format for the root's
    // depth has to say 32.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth && f.data->bits_per_pixel == 32) format32 = true;
    bool trueColour = false;
    // The screen names its root visual only by id; the colour masks are in the lists of visuals
    // under each depth. The accepted masks mean a pixel value of 0xRRGGBB in the low 24 bits.
    for (auto dep = xcb_screen_allowed_depths_iterator(screen); dep.rem; xcb_depth_next(&dep))
        for (auto v = xcb_depth_visuals_iterator(dep.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual && v.data->red_mask == 0xff0000 &&
                v.data->green_mask == 0x00ff00 && v.data->blue_mask == 0x0000ff)
                trueColour = true;
    if (screen->root_depth != 24 || !format32 || !trueColour)
        return fail("the root window is not 24-bit true colour in 32-bit pixels");

    const xcb_query_extension_reply_t* shmExt = xcb_get_extension_data(impl->conn, &xcb_shm_id);
    if (shmExt && shmExt->present) {
        Reply<xcb_shm_query_version_reply_t> v(
            xcb_shm_query_version_reply(impl->conn, xcb_shm_query_version(impl->conn), nullptr));
        // This shows only that the extension answers. Whether a segment can really be shared comes
        // out in MakeSegment, when the first space is asked for.
        impl->shm = v != nullptr;
    }
    const xcb_query_extension_reply_t* fixesExt = xcb_get_extension_data(impl->conn, &xcb_xfixes_id);
    if (fixesExt && fixesExt->present) {
        Reply<xcb_xfixes_query_version_reply_t> v(xcb_xfixes_query_version_reply(
            impl->conn, xcb_xfixes_query_version(impl->conn, 4, 0), nullptr));
        // Version 2 brought region objects, which EnableDamage needs; the cursor calls depend on
        // the same flag.
        impl->xfixes = v && v->major_version >= 2;
    }
    const xcb_query_extension_reply_t* randrExt = xcb_get_extension_data(impl->conn, &xcb_randr_id);
    if (randrExt && randrExt->present) {
        Reply<xcb_randr_query_version_reply_t> v(xcb_randr_query_version_reply(
            impl->conn, xcb_randr_query_version(impl->conn, 1, 5), nullptr));
        // Monitor lists came with RandR 1.5: version 1.4 fails this test, 1.5 and 2.0 pass.
        impl->randrMonitors = v && (v->major_version > 1 || v->minor_version >= 5);
    }
    return std::unique_ptr<ScreenSource>(new ScreenSource(std::move(impl)));
}

int ScreenSource::RootWidth() const { return d->rootWidth; }
int ScreenSource::RootHeight() const { return d->rootHeight; }
bool ScreenSource::UsesShm() const { return d->shm; }

// Prepares the memory ahead, so that later grabs up to this size need not allocate it. A 1920x1080
// area takes 1920 * 1080 * 4 = 8294400 bytes. With shared memory in use, composed is not reserved,
// so a grab that crosses the root's edge may still allocate.
bool ScreenSource::Reserve(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // Widened before multiplying: 40000 x 30000 pixels need 4800000000 bytes, more than an int
    // holds.
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    d->EnsureSpace(bytes);
    if (!d->shm) {
        try {
            d->composed.reserve(bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

// The result has rect.width * 4 bytes per row and belongs to this object; a later Grab or Reserve
// may overwrite or move it. Null means an empty rectangle, a lost connection, a failed read or no
// memory.
uint8_t* ScreenSource::Grab(const Rect& rect) {
    if (Empty(rect) || d->Broken()) return nullptr;
    const size_t bytes = static_cast<size_t>(rect.width) * rect.height * 4;
    const Rect inside = Intersect(rect, Rect{0, 0, d->rootWidth, d->rootHeight});
    // Comes before the test of shm below, because it may switch shared memory off or replace the
    // segment and its address.
    d->EnsureSpace(bytes);

    const bool whole = inside.x == rect.x && inside.y == rect.y && inside.width == rect.width &&
                       inside.height == rect.height;
    if (whole && d->shm) return d->ReadInside(rect, d->shmAddr, rect.width * 4) ? d->shmAddr : nullptr;

    try {
        d->composed.resize(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    uint8_t* out = d->composed.data();
    // resize keeps old contents, so pixels of an earlier grab would show outside the root. A
    // rectangle wholly inside is overwritten completely and needs no clearing.
    if (!whole) std::memset(out, 0, bytes);
    // Entirely off the root there is nothing to ask the server for, and the zeroed buffer is the
    // answer.
    if (Empty(inside)) return out;
    const int stride = rect.width * 4;
    // For rect {-10, -5, 100, 50} the part inside starts at 0, 0 and the stride is 400, so reading
    // begins at 5 * 400 + 10 * 4 = 2040 bytes into the buffer.
    uint8_t* at = out + static_cast<size_t>(inside.y - rect.y) * stride + (inside.x - rect.x) * 4;
    return d->ReadInside(inside, at, stride) ? out : nullptr;
}

// Sends the request without waiting for it, so the cursor costs no separate round trip when a grab
// lies between this and QueryCursor.
void ScreenSource::RequestCursor() {
    if (!d->xfixes || d->Broken()) return;
    // An answer nobody took (the grab between failed) is stale.
    if (d->cursorAsked) xcb_discard_reply(d->conn, d->cursorCookie.sequence);
    d->cursorCookie = xcb_xfixes_get_cursor_image(d->conn);
    d->cursorAsked = true;
}

bool ScreenSource::QueryCursor(CursorImage* cursor) {
    if (!d->xfixes || d->Broken()) {
        if (d->cursorAsked) xcb_discard_reply(d->conn, d->cursorCookie.sequence);
        d->cursorAsked = false;
        return false;
    }
    // Works without a RequestCursor before it: the request is then sent here and waited for.
    const xcb_xfixes_get_cursor_image_cookie_t cookie =
        d->cursorAsked ? d->cursorCookie : xcb_xfixes_get_cursor_image(d->conn);
    // Cleared before the reply is fetched, since a cookie can be redeemed only once, whether or
    // not that succeeds.
    d->cursorAsked = false;
    Reply<xcb_xfixes_get_cursor_image_reply_t> reply(xcb_xfixes_get_cursor_image_reply(d->conn, cookie, nullptr));
    if (!reply) return false;
    cursor->x = reply->x;
    cursor->y = reply->y;
    cursor->hotX = reply->xhot;
    cursor->hotY = reply->yhot;
    cursor->width = reply->width;
    cursor->height = reply->height;
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
    // Fewer pixels than the size promises are refused. Position, hot spot and size have been
    // overwritten by then; argb has not.
    if (count < cursor->width * cursor->height) return false;
    cursor->argb.assign(pixels, pixels + cursor->width * cursor->height);
    return true;
}

// Falls back to the whole root as a single monitor when RandR cannot list monitors or lists none.
MonitorInfo ScreenSource::NearestMonitor() {
    MonitorInfo whole;
    whole.bounds = Rect{0, 0, d->rootWidth, d->rootHeight};
    whole.modeWidth = d->rootWidth;
    whole.modeHeight = d->rootHeight;
    if (!d->randrMonitors || d->Broken()) return whole;

    // The 1 asks for active monitors only.
    Reply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(d->conn, xcb_randr_get_monitors(d->conn, d->root, 1), nullptr));
    if (!monitors) return whole;
    const xcb_randr_monitor_info_t* chosen = nullptr;
    const xcb_randr_monitor_info_t* atOrigin = nullptr;
    const xcb_randr_monitor_info_t* first = nullptr;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        if (!first) first = m;
        if (m->primary && !chosen) chosen = m;
        // Looks for the monitor that covers the point 0, 0. One at x 0 with width 1920 does; its
        // neighbour at x 1920 does not. It is used only when no monitor is primary, and the first
        // in the list when neither exists.
        if (!atOrigin && m->x <= 0 && m->y <= 0 && m->x + m->width > 0 && m->y + m->height > 0) atOrigin = m;
    }
    if (!chosen) chosen = atOrigin ? atOrigin : first;
    if (!chosen) return whole;

    MonitorInfo info;
    info.bounds = Rect{chosen->x, chosen->y, chosen->width, chosen->height};
    info.modeWidth = chosen->width;
    info.modeHeight = chosen->height;
    // The bounds stay those of the monitor, while the mode size is taken from the CRTC driving its
    // first output. A monitor without outputs, or whose output has no CRTC, keeps its own size as
    // the mode.
    if (xcb_randr_monitor_info_outputs_length(chosen) > 0) {
        xcb_randr_output_t output = xcb_randr_monitor_info_outputs(chosen)[0];
        Reply<xcb_randr_get_output_info_reply_t> out(xcb_randr_get_output_info_reply(
            d->conn, xcb_randr_get_output_info(d->conn, output, XCB_CURRENT_TIME), nullptr));
        if (out && out->crtc) {
            Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
                d->conn, xcb_randr_get_crtc_info(d->conn, out->crtc, XCB_CURRENT_TIME), nullptr));
            if (crtc && crtc->width && crtc->height) {
                info.modeWidth = crtc->width;
                info.modeHeight = crtc->height;
            }
        }
    }
    return info;
}

bool ScreenSource::EnableDamage() {
    // Calling again is harmless and keeps the existing report.
    if (d->damageOn) return true;
    if (!d->xfixes || d->Broken()) return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(d->conn, &xcb_damage_id);
    if (!ext || !ext->present) return false;
    Reply<xcb_damage_query_version_reply_t> v(
        xcb_damage_query_version_reply(d->conn, xcb_damage_query_version(d->conn, 1, 1), nullptr));
    if (!v) return false;
    d->damageEventBase = ext->first_event;
    d->damage = xcb_generate_id(d->conn);
    d->region = xcb_generate_id(d->conn);
    xcb_xfixes_create_region(d->conn, d->region, 0, nullptr);
    // At this level the server sends a notice when the damage goes from empty to non-empty and
    // then stays quiet until it is emptied. WaitForChanges relies on that and empties it each time
    // it takes the changes.
    xcb_generic_error_t* err = xcb_request_check(
        d->conn, xcb_damage_create_checked(d->conn, d->damage, d->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY));
    if (err) {
        std::free(err);
        // damageOn is still false, so the destructor would not free the region; it is released
        // here.
        xcb_xfixes_destroy_region(d->conn, d->region);
        return false;
    }
    // Start from "nothing changed": the caller takes its first picture whole.
    xcb_damage_subtract(d->conn, d->damage, XCB_NONE, XCB_NONE);
    d->Sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(d->conn)) std::free(e);
    d->damageOn = true;
    return true;
}

// The damage notice serves only as a wake-up; the rectangles come from the region fetched
// afterwards. Changes made between calls add up on the server and are delivered together.
ScreenSource::Change ScreenSource::WaitForChanges(int timeoutMs, std::vector<Rect>* regions) {
    regions->clear();
    if (!d->damageOn) return Change::kFailed;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const uint8_t notifyType = d->damageEventBase + XCB_DAMAGE_NOTIFY;
    for (;;) {
        bool damaged = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(d->conn)) {
            // The top bit marks events sent by clients and is masked off before comparing. Several
            // notices in the queue count as one.
            if ((e->response_type & 0x7f) == notifyType) damaged = true;
            std::free(e);
        }
        if (d->Broken()) return Change::kFailed;
        if (damaged) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Change::kTimeout;
        // Reached only with XCB's own queue empty, as poll sees the socket and not events already
        // read from it.
        pollfd pfd{xcb_get_file_descriptor(d->conn), POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return Change::kFailed;
    }

    // Take the accumulated region and leave the damage empty, so the next
    // change raises a new notice.
    xcb_damage_subtract(d->conn, d->damage, XCB_NONE, d->region);
    // The subtraction was sent first and requests are handled in order, so the region already
    // holds the changes when it is fetched.
    Reply<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(d->conn, xcb_xfixes_fetch_region(d->conn, d->region), nullptr));
    if (!reply) return Change::kFailed;
    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply.get());
    const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
    const Rect rootRect{0, 0, d->rootWidth, d->rootHeight};
    for (int i = 0; i < count; ++i) {
        // Clipped to the root so that callers get rectangles on the screen only. If nothing
        // remains, the result is still kChanged, with an empty list.
        Rect r = Intersect(Rect{rects[i].x, rects[i].y, rects[i].width, rects[i].height}, rootRect);
        if (!Empty(r)) regions->push_back(r);
    }
    return Change::kChanged;
}

}  // namespace xshm
