/*
 * Checks through PulseAudio's simple API that the sound server offers the devices named here: one
 * test records from the sine source and measures its loudness, the other only opens and closes
 * streams. Both need a running server with these devices loaded.
 */
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <vector>

TEST(PulseService, SineSourceDeliversSound) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "lumora-smoke", PA_STREAM_RECORD, "test_sine", "smoke",
                                 &spec, nullptr, nullptr, &error);
    ASSERT_NE(s, nullptr) << pa_strerror(error);
    std::vector<int16_t> samples(4800);
    // The read blocks until all 9600 bytes, a tenth of a second of mono sound, have arrived.
    ASSERT_EQ(pa_simple_read(s, samples.data(), samples.size() * 2, &error), 0) << pa_strerror(error);
    pa_simple_free(s);
    double sum = 0;
    for (int16_t v : samples) sum += double(v) * v;
    // A half-scale sine peaks near 16384, an RMS of about 11585; silence would give 0.
    EXPECT_GT(std::sqrt(sum / samples.size()), 5000.0) << "half-scale sine expected";
}

TEST(PulseService, NullSinkAndMicPipeExist) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    int error = 0;
    pa_simple* play = pa_simple_new(nullptr, "lumora-smoke", PA_STREAM_PLAYBACK, "test_sink",
                                    "smoke", &spec, nullptr, nullptr, &error);
    ASSERT_NE(play, nullptr) << pa_strerror(error);
    pa_simple_free(play);
    pa_sample_spec mono{PA_SAMPLE_S16LE, 48000, 1};
    pa_simple* mic = pa_simple_new(nullptr, "lumora-smoke", PA_STREAM_RECORD, "test_mic", "smoke",
                                   &mono, nullptr, nullptr, &error);
    ASSERT_NE(mic, nullptr) << pa_strerror(error);
    pa_simple_free(mic);
}
