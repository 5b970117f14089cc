/*
 * Switches three panels so that opening one hides the other two, and fades them through their
 * window opacity. A Toggle method clears the others, lets Toggle fade and place its panel, and
 * shows it when opening; when closing, the matching Hide method runs once the fade has finished.
 * The sound panel also carries a countdown, set on opening and run down by Tick, after which the
 * host starts the test tone.
 */
#include "app/shell/SidePanels.h"

#include <QPropertyAnimation>

SidePanels::SidePanels(ISidePanelsHost* host, QObject* parent) : QObject(parent), host_(host) {}

// Takes no ownership: the guarded pointers turn null when a panel is deleted, which is why each
// use tests them first.
void SidePanels::SetPanels(QWidget* list, QWidget* sound, QWidget* cameras) {
    list_ = list;
    sound_ = sound;
    cameras_ = cameras;
}

void SidePanels::FadeIn(QWidget* window, int ms) {
    auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(ms);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The fade leaves the opacity at 0, so done has to hide the window and put it back to 1, or the
// panel would stay transparent when shown without a fade. The animation is the window's child and
// goes with it.
void SidePanels::FadeOut(QWidget* window, int ms, void (SidePanels::*done)()) {
    auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(ms);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    connect(fade, &QPropertyAnimation::finished, this, done);
}

void SidePanels::DropSound(bool toneOff) {
    test_tone_delay_ = 0;
    if (toneOff) host_->EnableTestTone(false);
    sound_->hide();
}

void SidePanels::Toggle(QWidget* panel, void (SidePanels::*done)()) {
    if (Shows(panel)) {
        if (panel == sound_) test_tone_delay_ = 0;
        panel->move(host_->PanelAnchor());
        FadeOut(panel, kFadeMs, done);
        return;
    }
    FadeIn(panel, kFadeMs);
    // Making room can move the main window and the anchor with it, so the anchor is read
    // afterwards.
    host_->MakeRoomBelow(panel->height());
    panel->move(host_->PanelAnchor());
}

void SidePanels::ToggleList() {
    if (!list_) return;
    if (Shows(sound_)) DropSound(true);
    if (Shows(cameras_)) cameras_->hide();
    // Read before Toggle, by the same test Toggle makes, so both take the same branch; Toggle
    // itself leaves the showing to its caller.
    const bool opening = !Shows(list_);
    Toggle(list_, &SidePanels::HideList);
    if (!opening) return;
    host_->ListOpening();
    list_->show();
}

void SidePanels::HideList() {
    if (!list_) return;
    list_->hide();
    list_->setWindowOpacity(1.0);
}

void SidePanels::ToggleSound() {
    if (!sound_) return;
    if (Shows(list_)) list_->hide();
    if (Shows(cameras_)) cameras_->hide();
    const bool opening = !Shows(sound_);
    Toggle(sound_, &SidePanels::HideSound);
    if (!opening) return;
    sound_->show();
    host_->SoundOpened();
    // 12 ticks of 50 ms are about 600 ms, so the tone starts just after the 500 ms fade.
    test_tone_delay_ = kToneDelayTicks;
}

// Goes on without a panel, unlike the other two Hide methods: the tone is the host's and has to go
// off either way.
void SidePanels::HideSound() {
    if (sound_) {
        sound_->hide();
        sound_->setWindowOpacity(1.0);
    }
    host_->EnableTestTone(false);
}

void SidePanels::ToggleCameras() {
    if (!cameras_) return;
    if (Shows(sound_)) DropSound(true);
    if (Shows(list_)) list_->hide();
    const bool opening = !Shows(cameras_);
    Toggle(cameras_, &SidePanels::HideCameras);
    if (opening) cameras_->show();
}

void SidePanels::HideCameras() {
    if (!cameras_) return;
    cameras_->hide();
    cameras_->setWindowOpacity(1.0);
}

void SidePanels::FadeOutAll(int ms) {
    if (list_) FadeOut(list_, ms, &SidePanels::HideList);
    if (sound_) {
        // Cleared at the start, or the tone could set in during the fade; one already sounding
        // lasts until HideSound at its end.
        test_tone_delay_ = 0;
        FadeOut(sound_, ms, &SidePanels::HideSound);
    }
    if (cameras_) FadeOut(cameras_, ms, &SidePanels::HideCameras);
}

void SidePanels::HideAll() {
    if (Shows(list_)) list_->hide();
    if (Shows(sound_)) {
        sound_->hide();
        host_->EnableTestTone(false);
    }
    if (Shows(cameras_)) cameras_->hide();
}

void SidePanels::HideForDialog() {
    if (list_) list_->hide();
    if (Shows(sound_)) {
        test_tone_delay_ = 0;
        sound_->move(host_->PanelAnchor());
        HideSound();
    }
    if (cameras_) cameras_->hide();
}

void SidePanels::FollowWindow() {
    const QPoint anchor = host_->PanelAnchor();
    // Hidden panels move along as well.
    for (QWidget* panel : {sound_.data(), list_.data(), cameras_.data()}) {
        if (panel) panel->move(anchor);
    }
}

// 0 means idle. From 12, eleven ticks count down to 1 and the twelfth starts the tone.
void SidePanels::Tick() {
    if (test_tone_delay_ > 1) {
        --test_tone_delay_;
    } else if (test_tone_delay_ == 1) {
        host_->EnableTestTone(true);
        test_tone_delay_ = 0;
    }
}
