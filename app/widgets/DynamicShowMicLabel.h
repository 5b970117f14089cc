#pragma once

#include <QLabel>

class QPixmap;
class QTimer;

// A label that loops a short series of pictures on a timer of its own: the
// microphone animation (sound heard) and the loading spinners. Only one timer
// exists at a time: a start while an animation runs shows the new series'
// first picture (loading series) or nothing (microphone) and keeps the
// running timer. A picture that cannot be loaded leaves the label empty.
// GUI thread.
class DynamicShowMicLabel : public QLabel {
    Q_OBJECT
public:
    explicit DynamicShowMicLabel(QWidget* parent = nullptr);
    ~DynamicShowMicLabel() override;

    // The microphone pictures of the current sound mode, 300 ms a frame.
    void startMicAnimation();
    // ":/micro_widget/images/load1.png" .. load8, 150 ms a frame.
    void startLoadAnimation();
    // ":/camera/images/img_loading1.png" .. 8, 150 ms a frame.
    void startCameraLoadAnimation();
    // ":/camera/images/load16gray1.png" .. 8, 150 ms a frame.
    void startGray16Animation();
    // ":/camera/images/load16white1.png" .. 8, 150 ms a frame.
    void startWhite16Animation();
    // ":/rtmp/images/load16orange1.png" .. 8, 150 ms a frame.
    void startOrange16Animation();
    // Stops and deletes the timer; the last picture stays.
    void stopAnimation();
    bool isAnimating() const { return m_pTimer != nullptr; }

    // Frame numbers of the two series (microphone 1..4, loading 1..8).
    int micFrame() const { return m_iMicFrame; }
    int loadFrame() const { return m_iLoadFrame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void changePicture();
    void ChangePictureLoad();
    void ChangePictureCameraLoad();
    void ChangePicture16Gray();
    void ChangePicture16White();
    void ChangePicture16Orange();

private:
    // Loads path into the picture and fits the label and its mask to it.
    void ShowMasked(const QString& path);
    void ShowMicFrame();
    void StartSheetSeries(const char* series, void (DynamicShowMicLabel::*slot)());
    void StepSheetSeries(const char* series);
    void StartTimer(int intervalMs, void (DynamicShowMicLabel::*slot)());

    QTimer* m_pTimer = nullptr;
    QPixmap* m_pPixmap = nullptr;
    int m_iMicFrame = 1;
    int m_iLoadFrame = 1;
};
