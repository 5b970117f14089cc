/*
 * Opens an encoder, changes its current configuration in place and applies it, closing the handle
 * again if either step fails.
 */
#include "app/record/AacEncoderSetup.h"

faacEncHandle OpenRecorderAacEncoder(unsigned long sampleRate, unsigned channels, unsigned long* frameSamples,
                                     unsigned long* maxOutput) {
    faacEncHandle handle = faacEncOpen(sampleRate, channels, frameSamples, maxOutput);
    if (!handle) return nullptr;
    faacEncConfigurationPtr config = faacEncGetCurrentConfiguration(handle);
    if (!config) {
        faacEncClose(handle);
        return nullptr;
    }
    config->aacObjectType = LOW;
    config->inputFormat = FAAC_INPUT_16BIT;
    // 1 selects ADTS output, so each frame carries its own header.
    config->outputFormat = 1;
    config->shortctl = SHORTCTL_NORMAL;
    config->useTns = 1;
    config->quantqual = 100;
    config->bitRate = 64000;
    // Zero means the settings were refused; the caller gets no handle, so it must be closed here.
    if (!faacEncSetConfiguration(handle, config)) {
        faacEncClose(handle);
        return nullptr;
    }
    return handle;
}
