#pragma once

// The sound output of an AVPlayer: its volume as a linear factor (1.0 leaves
// the sound as it is, 3.0 is the most). mpv's own volume scale is cubic (its
// gain is (volume / 100)^3), so a factor v is handed to it as 100 * cbrt(v).
// GUI thread.

#include <QObject>

struct mpv_handle;

class AudioOutput : public QObject {
    Q_OBJECT
public:
    static constexpr double kMaxVolume = 3.0;
    // The mpv volume (per cent on its cubic scale) for a linear factor,
    // clamped to 0 .. kMaxVolume.
    static double ToMpvVolume(double factor);

    explicit AudioOutput(mpv_handle* mpv, QObject* parent = nullptr);

    // Takes effect at once, also while nothing plays; a file without sound
    // simply has nothing to scale.
    void setVolume(double factor);
    double volume() const { return m_volume; }

private:
    mpv_handle* m_mpv;
    double m_volume = 1.0;
};
