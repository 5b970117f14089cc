/*
 * Clamps a linear volume factor, taking a non-finite one as 0, and sends mpv the matching volume
 * on its cubic scale.
 */
#include "platform/player/AudioOutput.h"

#include <mpv/client.h>

#include <algorithm>
#include <cmath>

double AudioOutput::ToMpvVolume(double factor) {
    const double v = std::clamp(std::isfinite(factor) ? factor : 0.0, 0.0, kMaxVolume);
    // 0.125 gives 50, as (50 / 100)^3 is 0.125.
    return 100.0 * std::cbrt(v);
}

AudioOutput::AudioOutput(mpv_handle* mpv, QObject* parent) : QObject(parent), m_mpv(mpv) {}

void AudioOutput::setVolume(double factor) {
    m_volume = std::clamp(std::isfinite(factor) ? factor : 0.0, 0.0, kMaxVolume);
    if (!m_mpv) return;
    double mpvVolume = ToMpvVolume(m_volume);
    mpv_set_property_async(m_mpv, 0, "volume", MPV_FORMAT_DOUBLE, &mpvVolume);
}
