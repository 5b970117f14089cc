#pragma once

// The main window's three side panels: the recordings list, the sound panel
// and the camera list. At most one shows, at the panel anchor below the main
// window: its button fades it in (the other two leave at once) or, when it
// shows, fades it out. The sound panel's test tone starts a number of ticks
// of the window's 50 ms timer after the panel opened. The window builds and
// deletes the panels; they are held here as guarded pointers. GUI thread.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

// What the panels ask of the main window.
class ISidePanelsHost {
public:
    virtual QPoint PanelAnchor() const = 0;
    // A panel of that height opens below the window: the window moves up when
    // the panel would leave the screen.
    virtual void MakeRoomBelow(int panelHeight) = 0;
    virtual void EnableTestTone(bool enable) = 0;
    // The recordings list opens (it lists the video folder); the sound panel
    // opened (its level bars are read anew).
    virtual void ListOpening() = 0;
    virtual void SoundOpened() = 0;

protected:
    ~ISidePanelsHost() = default;
};

class SidePanels : public QObject {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 500;
    // Ticks of the 50 ms timer before the sound test starts after the sound
    // panel opened.
    static constexpr int kToneDelayTicks = 12;

    explicit SidePanels(ISidePanelsHost* host, QObject* parent = nullptr);

    // The panels of the session (null: none).
    void SetPanels(QWidget* list, QWidget* sound, QWidget* cameras);

    void ToggleList();
    void HideList();
    void ToggleSound();
    void HideSound();
    void ToggleCameras();
    void HideCameras();

    // Each panel fades out over ms and hides (the window leaves for the mini
    // bar); the tone waits no more.
    void FadeOutAll(int ms);
    // The visible panels hidden at once, the sound panel's tone off.
    void HideAll();
    // Every panel hidden for a dialog over the window; the sound panel at the
    // anchor, its tone off.
    void HideForDialog();
    // The visible panels moved to the anchor.
    void FollowWindow();

    // A tick of the window's 50 ms timer; the tone starts when its delay ran
    // out.
    void Tick();
    void CancelTone() { test_tone_delay_ = 0; }
    int ToneDelay() const { return test_tone_delay_; }

    // The window's opacity from 0 to 1 over ms.
    static void FadeIn(QWidget* window, int ms);

private:
    static bool Shows(const QWidget* panel) { return panel && panel->isVisible(); }
    // Opens panel (after the other two left at once) or, when it shows,
    // fades it out to done.
    void Toggle(QWidget* panel, void (SidePanels::*done)());
    // The sound panel hidden at once, its tone waiting no more.
    void DropSound(bool toneOff);
    void FadeOut(QWidget* window, int ms, void (SidePanels::*done)());

    ISidePanelsHost* const host_;
    QPointer<QWidget> list_;
    QPointer<QWidget> sound_;
    QPointer<QWidget> cameras_;
    int test_tone_delay_ = 0;
};
