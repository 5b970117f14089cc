#pragma once

// Free helpers around x264: a picture wrapper, an encoder context with a
// fixed settings block, encoding one picture into one Annex B access unit;
// and two small byte/console helpers.

#include <stdint.h>
#include <stddef.h>

// Index of the first zero byte among the first n, else n.
size_t bounded_strlen(const uint8_t* bytes, size_t n);
// Formatted text to stdout; the character count.
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct X264Settings {
    int32_t width;
    int32_t height;
    int32_t fps;
    int32_t bitRate;  // kbit/s, only without constant QP
    int32_t keyInterval;
    uint8_t constantQp;
    int32_t qp;
    int32_t profile_idc;  // the next four only for enc_context_open_profile
    int32_t level_idc;
    int32_t refFrames;
    int32_t sliceCount;
    int32_t spsId;  // id of the SPS and PPS the encoder writes (0 to 31)
    int32_t fpsNum;  // when both are above 0: the frame rate fpsNum/fpsDen instead of fps
    int32_t fpsDen;
    // The pictures: chroma format 1 (4:2:0; 0 is taken as 1), 2 (4:2:2) or 3
    // (4:4:4), 8 or 10 bits (0 is taken as 8), full-range samples.
    int32_t chromaFormat;
    int32_t bitDepth;
    uint8_t fullRange;
};

struct X264Picture;
struct X264Context;

// Colour format 0 (I420) only; none otherwise or when allocation fails.
X264Picture* enc_picture_create(int format, int width, int height);
// A picture of chroma format 1, 2 or 3 with 8-bit samples or 16-bit ones
// for 10 bits (strides in bytes); none otherwise.
X264Picture* enc_picture_create_format(int chromaFormat, int bitDepth, int width, int height);
void enc_picture_destroy(X264Picture* picture);
// The x264 picture's plane pointers and strides (for filling it).
uint8_t* enc_picture_plane(X264Picture* picture, int plane, int* stride);

X264Context* enc_context_create();
int enc_context_open(X264Context* context, const X264Settings* settings);
int enc_context_open_profile(X264Context* context, const X264Settings* settings);
// As enc_context_open, kept within the profile of profile_idc (66, 77, 100,
// 110, 122 or 244; other values set none): a stream that goes among another
// encoder's pictures of that profile.
int enc_context_open_within(X264Context* context, const X264Settings* settings);
int enc_context_get_settings(const X264Context* context, X264Settings* out);
// 0 when an access unit came out, 1 when x264 held the picture back, -1 for
// bad arguments or an access unit larger than capacity (nothing written), -2
// when encoding failed.
int enc_context_encode(X264Context* context, X264Picture* picture, uint8_t* dest, int capacity, int* outSize,
                       int* outKey);
void enc_context_close(X264Context* context);
void enc_context_destroy(X264Context* context);
// Frame counter of an open context (the last picture's time stamp).
int64_t enc_context_frame_count(const X264Context* context);
