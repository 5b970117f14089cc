/*
 * Asks the recording manager for its sound devices and turns the answer into button pictures and
 * device marks on the view. Check makes the queries and hands two flags to Show, which stores the
 * first, picks pictures by sound mode and passes them on.
 */
#include "app/shell/SoundDeviceState.h"

#include "app/core/Log.h"
#include "app/record/Mp4RecordMgr.h"
#include "platform/text/GbkCodec.h"

namespace {

// Pictures of the sound button by sound mode (0 microphone, 1 system sound,
// 2 both).
const char* const kSoundNormal[] = {":/record/images/index_icon_voice.png",
                                    ":/record/images/index_icon_systemvoice.png",
                                    ":/record/images/index_icon_allvoice.png"};
const char* const kSoundHover[] = {":/record/images/index_icon_voice_sel.png",
                                   ":/record/images/index_icon_systemvoice_sel.png",
                                   ":/record/images/index_icon_allvoice_sel.png"};
const char* const kSoundError[] = {":/record/images/index_icon_voice_error.png", "",
                                   ":/record/images/index_icon_allvoice_falied.png"};
const char* const kSoundMicOk[] = {":/record/images/icon_user_voice00.png",
                                   ":/micro_widget/images/icon_user_system_voice_03.png",
                                   ":/micro_widget/images/icon_user_all_voice00.png"};

QString Local8(const char* text) { return QString::fromStdString(plat::GbkToUtf8(text)); }

}  // namespace

void SoundDeviceState::Check() {
    CMp4RecordMgr* mgr = CMp4RecordMgr::Instance();
    char capName[256] = {};
    // A device counts only when the call succeeds and the name is not blank; the zeroed buffer
    // keeps this test and the log line well defined.
    const bool devices = mgr->GetCapDeviceName(capName, sizeof(capName)) && capName[0] != '\0';
    LogInfo("lumo - CheckAudioDevices szCapDeviceName=%s hasAudioDevices=%d", capName, devices ? 1 : 0);
    bool hasMic = false;
    if (devices) {
        char micName[256] = {};
        hasMic = mgr->GetMicrName(micName, sizeof(micName));
        LogInfo("lumo - CheckAudioDevices szMicrName=%s bHasMic=%d", micName, hasMic ? 1 : 0);
    } else {
        LogInfo("lumo - CheckAudioDevices Micro error");
    }
    Show(devices, hasMic);
}

void SoundDeviceState::Show(bool devices, bool microphone) {
    has_audio_devices_ = devices;
    int mode = view_->SoundMode();
    // The mode indexes tables of three entries, so a value such as -1 or 3 falls back to 0.
    if (mode < 0 || mode > 2) mode = 0;
    const char* normal = nullptr;
    const char* hover = nullptr;
    const char* pressed = nullptr;
    if (!devices) {
        // System sound alone (mode 1) keeps its normal picture without devices; only modes 0 and 2
        // read the error table.
        normal = hover = pressed = (mode == 1) ? kSoundNormal[1] : kSoundError[mode];
    } else if (microphone) {
        normal = hover = pressed = kSoundMicOk[mode];
    } else {
        // Without a microphone, hover is the one state with a picture of its own.
        normal = kSoundNormal[mode];
        hover = kSoundHover[mode];
        pressed = kSoundNormal[mode];
    }
    // Show(false, true) still reports no microphone.
    view_->ShowMicroState(devices, devices && microphone);
    view_->SetSoundButtonPictures(Local8(normal), Local8(hover), Local8(pressed));
    view_->ResetSoundLevel();
}
