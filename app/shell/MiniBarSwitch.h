#pragma once

// The switch between the main window and the mini recording bar: the bar
// fades in beside the recording-area frame while the window and its side
// panels fade out and hide; back from the bar, a fade that still runs is
// called off (stopped before its end, it never hides the window) and a hidden
// window fades in where it was. It keeps the fade of the window on its way to
// the bar; the bar's widgets belong to the view. GUI thread.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QSize>

class QWidget;

// What the switch asks of the window it serves.
class IMiniBarView {
public:
    virtual bool HasMiniBar() const = 0;
    // The bar shows and is not on its way out.
    virtual bool MiniBarStays() const = 0;
    virtual QSize MiniBarSize() const = 0;
    // The bar's leave called off, its fade in begun, the bar shown normal.
    virtual void ShowMiniBar() = 0;
    // The shown bar moved to pos, docked to a screen edge it touches.
    virtual void DockMiniBarAt(const QPoint& pos) = 0;
    // The bar's leave called off, the bar shown minimised at pos.
    virtual void ShowMiniBarMinimisedAt(const QPoint& pos) = 0;
    virtual void MinimiseMiniBar() = 0;
    // The setting that a recording starts with the bar minimised.
    virtual bool KeepsMiniBarMinimised() const = 0;
    // The recording-area frame's frame geometry, the screen's available
    // rectangle.
    virtual QRect AreaFrame() const = 0;
    virtual QRect AvailableArea() const = 0;
    // The side panels fade out over ms and hide.
    virtual void FadeOutPanels(int ms) = 0;
    // The window's fade to the bar ended: the window hides.
    virtual void HideMainWindow() = 0;
    // The recording-area frame above the other windows.
    virtual void SetAreaTopMost() = 0;

protected:
    ~IMiniBarView() = default;
};

class MiniBarSwitch : public QObject {
    Q_OBJECT
public:
    static constexpr int kMiniBarFadeMs = 300;
    static constexpr int kMainReturnFadeMs = 200;

    // window is the main window whose opacity fades.
    MiniBarSwitch(QWidget* window, IMiniBarView* view, QObject* parent = nullptr);

    // Where the bar goes beside the recording-area frame: right-aligned below
    // it, or inside it, 10 pixels above its bottom, when the screen ends
    // there.
    static QPoint MiniBarPosition(const QRect& areaFrame, const QSize& bar, const QRect& available);

    // The bar in place of the window; nothing while the bar stays.
    void OpenMiniBar();
    // A recording started: the bar opens, or with the bar kept minimised it
    // shows minimised (the window leaving all the same), or, shown already,
    // is minimised.
    void ShowForRecording();
    // The window back in the bar's place.
    void ReturnFromMiniBar();
    // The fade of the window on its way to the bar still runs.
    bool IsLeavingForMiniBar() const { return main_fade_out_ != nullptr; }

private:
    QPoint BarPosition() const;
    void FadeToMiniBar();

    QWidget* const window_;
    IMiniBarView* const view_;
    QPointer<QPropertyAnimation> main_fade_out_;
};
