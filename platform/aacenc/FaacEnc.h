#pragma once

// AAC-LC encoder with the libfaac 1.28 calls the recording engine makes, over
// libavcodec's native "aac" encoder.
//
// - faacEncOpen takes 1024 samples per channel per call and reports that as
//   channels x 1024 input samples.
// - Frames come out one per call, with the encoder's delay of about two
//   frames: the first calls give 0 bytes. A call with 0 samples flushes; after
//   the last delayed frame it gives 0.
// - Output format 1 puts a 7-byte ADTS header (no CRC) in front of each raw
//   frame; output format 0 gives the raw frames.
// - The decoder-specific information is the 2-byte AudioSpecificConfig.
//
// Threads: one handle is used by one thread at a time; different handles may
// run on different threads.

#include <stdint.h>

#define FAAC_CFG_VERSION 104

// MPEG version (the ADTS header's ID bit).
#define MPEG4 0
#define MPEG2 1

// AAC object types; only LOW is encoded.
#define MAIN 1
#define LOW 2
#define SSR 3
#define LTP 4

// Input formats; only 16-bit samples (native endian, interleaved) are taken.
#define FAAC_INPUT_NULL 0
#define FAAC_INPUT_16BIT 1
#define FAAC_INPUT_24BIT 2
#define FAAC_INPUT_32BIT 3
#define FAAC_INPUT_FLOAT 4

// Block switching; the encoder always switches as it sees fit.
#define SHORTCTL_NORMAL 0
#define SHORTCTL_NOSHORT 1
#define SHORTCTL_NOLONG 2

typedef void* faacEncHandle;

typedef struct faacEncConfiguration {
    int version;                 // FAAC_CFG_VERSION
    char* name;                  // "lumora-aacenc"
    char* copyright;
    unsigned int mpegVersion;    // MPEG4 (default) or MPEG2
    unsigned int aacObjectType;  // LOW
    unsigned int allowMidside;   // mid/side stereo coding (default 1)
    unsigned int useLfe;         // ignored
    unsigned int useTns;         // temporal noise shaping (default 0)
    unsigned long bitRate;       // bit/s per channel; 0: 64000
    unsigned int bandWidth;      // cut-off in Hz; 0 (default): the encoder's choice
    unsigned long quantqual;     // ignored; the bit rate rules (default 100)
    unsigned int outputFormat;   // 0 raw, 1 ADTS (default)
    void* psymodellist;          // unused
    unsigned int psymodelidx;    // unused
    unsigned int inputFormat;    // FAAC_INPUT_16BIT (default)
    int shortctl;                // SHORTCTL_NORMAL (the only value taken)
    int channel_map[64];         // unused
} faacEncConfiguration, *faacEncConfigurationPtr;

extern "C" {

// An encoder for sampleRate (one of the 12 AAC rates from 8000 to 96000 Hz)
// and numChannels (1 to 6), with *inputSamples = 1024 x numChannels and
// *maxOutputBytes the largest frame with its header. Null when the format is
// not supported or the encoder cannot be made.
faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned int numChannels, unsigned long* inputSamples,
                          unsigned long* maxOutputBytes);

// The handle's configuration, to be changed and handed to
// faacEncSetConfiguration. Null for a null handle.
faacEncConfigurationPtr faacEncGetCurrentConfiguration(faacEncHandle hEncoder);

// Applies a configuration before the first faacEncEncode; 1 on success, 0 when
// a value is not supported (object type, input format, block switching, MPEG
// version, output format) or the encoder refuses it.
int faacEncSetConfiguration(faacEncHandle hEncoder, faacEncConfigurationPtr config);

// Not of libfaac: chooses the encoder's fast quantiser search (about twice as
// fast, a little less exact) for work that is not real time, such as
// re-coding a file's sound. Before the first faacEncEncode; 1 on success.
int faacEncSetFastCoding(faacEncHandle hEncoder, int fast);

// *ppBuffer: a new 2-byte AudioSpecificConfig (the caller frees it with
// free()), *pSizeOfDecoderSpecificInfo its length. 0 on success; -1 for bad
// arguments; -2 for MPEG2, which has none.
int faacEncGetDecoderSpecificInfo(faacEncHandle hEncoder, unsigned char** ppBuffer,
                                  unsigned long* pSizeOfDecoderSpecificInfo);

// Encodes samplesInput samples (all channels, interleaved; at most
// *inputSamples, fewer only for the last frame; 0 flushes). For 16-bit input
// inputBuffer holds int16_t samples. Bytes written to outputBuffer (0 while
// the encoder fills its delay), or -1 on error (bad arguments, bufferSize too
// small for the frame, encoder failure).
int faacEncEncode(faacEncHandle hEncoder, int32_t* inputBuffer, unsigned int samplesInput,
                  unsigned char* outputBuffer, unsigned int bufferSize);

// Frees the encoder; 0. A null handle is ignored.
int faacEncClose(faacEncHandle hEncoder);

}  // extern "C"
