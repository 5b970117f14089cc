// The sound-device state without the main window: what the sound button,
// the sound panel and the mini bar are given for each sound mode with a
// microphone, with a device but no microphone, and with no device.

#include <gtest/gtest.h>

#include <string>

#include "app/shell/SoundDeviceState.h"

namespace {

class FakeView : public ISoundDeviceView {
public:
    int SoundMode() const override { return mode; }
    void ShowMicroState(bool devices, bool microphone) override {
        marks = std::string(devices ? "devices" : "none") + (microphone ? " mic" : "");
    }
    void SetSoundButtonPictures(const QString& n, const QString& h, const QString& p) override {
        normal = n.toStdString();
        hover = h.toStdString();
        pressed = p.toStdString();
    }
    void ResetSoundLevel() override { ++level_resets; }

    int mode = 0;
    std::string marks, normal, hover, pressed;
    int level_resets = 0;
};

TEST(SoundDeviceStateTest, TheButtonAndMarksFollowTheDevicesForEachSoundMode) {
    struct Case {
        int mode;
        bool devices;
        bool microphone;
        const char* marks;
        const char* normal;
        const char* hover;
    };
    const Case cases[] = {
        {0, true, true, "devices mic", ":/record/images/icon_user_voice00.png",
         ":/record/images/icon_user_voice00.png"},
        {2, true, true, "devices mic", ":/micro_widget/images/icon_user_all_voice00.png",
         ":/micro_widget/images/icon_user_all_voice00.png"},
        {0, true, false, "devices", ":/record/images/index_icon_voice.png", ":/record/images/index_icon_voice_sel.png"},
        {1, true, false, "devices", ":/record/images/index_icon_systemvoice.png",
         ":/record/images/index_icon_systemvoice_sel.png"},
        {0, false, false, "none", ":/record/images/index_icon_voice_error.png",
         ":/record/images/index_icon_voice_error.png"},
        // System sound alone has no error picture: it keeps its own.
        {1, false, false, "none", ":/record/images/index_icon_systemvoice.png",
         ":/record/images/index_icon_systemvoice.png"},
        {2, false, true, "none", ":/record/images/index_icon_allvoice_falied.png",
         ":/record/images/index_icon_allvoice_falied.png"},
        // A mode out of range reads as the microphone's.
        {7, true, false, "devices", ":/record/images/index_icon_voice.png", ":/record/images/index_icon_voice_sel.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " devices " << c.devices << " mic " << c.microphone);
        FakeView view;
        view.mode = c.mode;
        SoundDeviceState state(&view);
        state.Show(c.devices, c.microphone);
        EXPECT_EQ(state.HasAudioDevices(), c.devices);
        EXPECT_EQ(view.marks, c.marks);
        EXPECT_EQ(view.normal, c.normal);
        EXPECT_EQ(view.hover, c.hover);
        EXPECT_EQ(view.pressed, c.normal);
        EXPECT_EQ(view.level_resets, 1);
    }
}

}  // namespace
