/*
 * Wraps x264 behind a small C-style interface: pictures hold the input planes, a context holds one
 * encoder. A caller creates a context, opens it with settings, fills the planes of a picture and
 * passes it to enc_context_encode, which copies out one access unit. The three open functions
 * share Open and differ only in how much of the profile settings they use. Close drains and clears
 * the context so that it can be opened again, while destroy also frees it. The string and print
 * helpers at the top do not depend on x264.
 */
#include "app/clip/X264Enc.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Reads at most n bytes, so the data need not end in a zero; without one the result is n.
size_t bounded_strlen(const uint8_t* bytes, size_t n) {
    if (!bytes) return 0;
    const void* zero = memchr(bytes, 0, n);
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : n;
}

int console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    return n;
}

#ifndef LUMORA_NO_X264

#include <stdlib.h>

extern "C" {
#include <x264.h>
}

#include "app/core/Log.h"

struct X264Picture {
    // Copies of the pointers inside picture, which owns the memory; they become invalid when
    // enc_picture_destroy cleans it.
    uint8_t* plane[4];
    int stride[4];
    int width;
    int height;
    int format;
    x264_picture_t picture;
};

// Relies on being all zero at first: enc_context_create uses calloc, so open is 0 and encoder null
// until Open succeeds.
struct X264Context {
    X264Settings settings;
    x264_t* encoder;
    x264_param_t param;
    int open;
    int64_t frameCount;
};

namespace {

// x264's colour space for a chroma format and depth; 0 for none.
int CspOf(int chromaFormat, int bitDepth) {
    if (bitDepth != 8 && bitDepth != 10) return 0;
    const int depth = bitDepth > 8 ? X264_CSP_HIGH_DEPTH : 0;
    switch (chromaFormat) {
    case 1: return X264_CSP_I420 | depth;
    case 2: return X264_CSP_I422 | depth;
    case 3: return X264_CSP_I444 | depth;
    default: return 0;
    }
}

}  // namespace

X264Picture* enc_picture_create(int format, int width, int height) {
    return format == 0 ? enc_picture_create_format(1, 8, width, height) : nullptr;
}

X264Picture* enc_picture_create_format(int chromaFormat, int bitDepth, int width, int height) {
    const int csp = CspOf(chromaFormat, bitDepth);
    if (!csp || width < 1 || height < 1) return nullptr;
    X264Picture* p = static_cast<X264Picture*>(calloc(1, sizeof(X264Picture)));
    if (!p) return nullptr;
    x264_picture_init(&p->picture);
    if (x264_picture_alloc(&p->picture, csp, width, height) != 0) {
        free(p);
        return nullptr;
    }
    for (int i = 0; i < 4; ++i) {
        p->plane[i] = p->picture.img.plane[i];
        p->stride[i] = p->picture.img.i_stride[i];
    }
    p->width = width;
    p->height = height;
    // 8-bit 4:2:0 is stored as 0, matching the format number enc_picture_create accepts; 10-bit
    // 4:2:0 is stored as 1.
    p->format = chromaFormat == 1 && bitDepth == 8 ? 0 : chromaFormat;
    return p;
}

void enc_picture_destroy(X264Picture* picture) {
    if (!picture) return;
    x264_picture_clean(&picture->picture);
    free(picture);
}

uint8_t* enc_picture_plane(X264Picture* picture, int plane, int* stride) {
    if (!picture || plane < 0 || plane > 2) return nullptr;
    if (stride) *stride = picture->stride[plane];
    return picture->plane[plane];
}

X264Context* enc_context_create() { return static_cast<X264Context*>(calloc(1, sizeof(X264Context))); }

namespace {

const char* ProfileName(int profile_idc) {
    switch (profile_idc) {
    case 66: return "baseline";
    case 77: return "main";
    case 100: return "high";
    case 110: return "high10";
    case 122: return "high422";
    case 244: return "high444";
    default: return nullptr;
    }
}

// kNone ignores the profile. kWithin only holds the stream to the profile's limits, and kAll also
// takes reference frames, slices and level from the settings. An unlisted profile_idc applies no
// limit.
enum class ProfileUse { kNone, kAll, kWithin };

int Open(X264Context* c, const X264Settings* s, ProfileUse use) {
    // An open context is refused, so it must be closed before new settings can take effect.
    if (!c || !s || c->open) return -1;
    const bool withProfile = use == ProfileUse::kAll;
    const int chroma = s->chromaFormat > 0 ? s->chromaFormat : 1;
    const int depth = s->bitDepth > 0 ? s->bitDepth : 8;
    const int csp = CspOf(chroma, depth);
    if (!csp) return -1;
    x264_param_t* p = &c->param;
    x264_param_default(p);
    // The preset rewrites many parameters, so the assignments below have to come after it.
    if (x264_param_default_preset(p, "superfast", "zerolatency") != 0) return -1;
    p->i_csp = csp;
    p->i_bitdepth = depth;
    p->vui.b_fullrange = s->fullRange ? 1 : 0;
    if (use != ProfileUse::kNone) {
        const char* name = ProfileName(s->profile_idc);
        if (name && x264_param_apply_profile(p, name) != 0) return -1;
    }
    c->settings = *s;
    p->i_frame_reference = withProfile ? s->refFrames : 1;
    // Puts the parameter sets before each keyframe, so decoding can start at any of them.
    p->b_repeat_headers = 1;
    // Without B-frames and lookahead the encoder need not hold frames back.
    p->i_bframe = 0;
    p->rc.i_lookahead = 0;
    p->i_keyint_max = s->keyInterval;
    p->i_keyint_min = s->keyInterval / 2;
    if (s->constantQp) {
        p->rc.i_rc_method = X264_RC_CQP;
        p->rc.i_qp_constant = s->qp;
    } else {
        p->rc.i_bitrate = s->bitRate;
    }
    if (s->fpsNum > 0 && s->fpsDen > 0) {
        p->i_fps_num = uint32_t(s->fpsNum);
        p->i_fps_den = uint32_t(s->fpsDen);
    } else {
        // A whole rate is used when no valid fraction is given: 30 becomes 30000/1000.
        p->i_fps_num = uint32_t(s->fps) * 1000;
        p->i_fps_den = 1000;
    }
    p->i_width = s->width;
    p->i_height = s->height;
    p->i_slice_count = withProfile ? s->sliceCount : 1;
    p->b_sliced_threads = 0;
    p->i_sync_lookahead = X264_SYNC_LOOKAHEAD_AUTO;
    p->b_vfr_input = 0;
    p->b_aud = 1;
    p->i_sps_id = s->spsId >= 0 && s->spsId <= 31 ? s->spsId : 0;
    p->i_threads = 1;
    p->i_log_level = X264_LOG_WARNING;  // no per-stream statistics on stderr
    if (withProfile) p->i_level_idc = s->level_idc;
    c->encoder = x264_encoder_open(p);
    if (!c->encoder) return -1;
    c->open = 1;
    c->frameCount = 0;
    return 0;
}

}  // namespace

int enc_context_open(X264Context* context, const X264Settings* settings) {
    return Open(context, settings, ProfileUse::kNone);
}

int enc_context_open_profile(X264Context* context, const X264Settings* settings) {
    return Open(context, settings, ProfileUse::kAll);
}

int enc_context_open_within(X264Context* context, const X264Settings* settings) {
    return Open(context, settings, ProfileUse::kWithin);
}

int enc_context_get_settings(const X264Context* context, X264Settings* out) {
    // Hands back the settings as requested, not the values x264 may have adjusted.
    if (!context || !out || !context->open) return -1;
    *out = context->settings;
    return 0;
}

// Returns 0 with a packet in dest, 1 when the encoder gave nothing out for this picture, -1 for
// bad arguments or a buffer that is too small, and -2 when x264 fails. The two outputs are written
// only once x264 has succeeded.
int enc_context_encode(X264Context* c, X264Picture* picture, uint8_t* dest, int capacity, int* outSize,
                       int* outKey) {
    if (!c || !picture || !dest || !outSize || !outKey || !c->open) return -1;
    c->frameCount += 1;
    if (c->frameCount <= 0) c->frameCount = 1;
    picture->picture.i_pts = c->frameCount;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    x264_picture_init(&out);
    const int n = x264_encoder_encode(c->encoder, &nals, &count, &picture->picture, &out);
    if (n < 0) return -2;
    *outSize = 0;
    *outKey = 0;
    if (n == 0) return 1;
    // The encoder has already taken the picture, so this access unit is lost; outSize stays 0 and
    // dest is untouched.
    if (n > capacity) {
        LogWarn("lumo - %s() access unit of %d bytes exceeds the buffer of %d", LOG_FN, n, capacity);
        return -1;
    }
    // x264 lays the NAL units of one access unit out back to back.
    memcpy(dest, nals[0].p_payload, n);
    *outSize = n;
    *outKey = out.b_keyframe ? 1 : 0;
    return 0;
}

void enc_context_close(X264Context* c) {
    if (!c || !c->open) return;
    x264_nal_t* nals;
    int count;
    x264_picture_t out;
    // Passing no picture flushes frames still held by the encoder. Their data is dropped, so a
    // caller gets only what enc_context_encode returned earlier.
    while (x264_encoder_delayed_frames(c->encoder) > 0) {
        if (x264_encoder_encode(c->encoder, &nals, &count, nullptr, &out) < 0) break;
    }
    x264_encoder_close(c->encoder);
    // Clears the open flag and the frame count as well, so a second close does nothing and the
    // context can be opened anew.
    memset(c, 0, sizeof(*c));
}

void enc_context_destroy(X264Context* context) {
    if (!context) return;
    enc_context_close(context);
    free(context);
}

int64_t enc_context_frame_count(const X264Context* context) { return context ? context->frameCount : 0; }

#endif  // LUMORA_NO_X264
