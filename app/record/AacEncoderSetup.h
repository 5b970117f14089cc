#pragma once

// The recorder's AAC encoder: opened and configured for AAC-LC frames with
// ADTS headers from 16-bit PCM at 64 kbit/s.

#include "platform/aacenc/FaacEnc.h"

// Null when the format is refused or the configuration does not take; then
// nothing stays open. frameSamples receives the input samples per frame (all
// channels), maxOutput the largest frame in bytes.
faacEncHandle OpenRecorderAacEncoder(unsigned long sampleRate, unsigned channels, unsigned long* frameSamples,
                                     unsigned long* maxOutput);
