#pragma once

#include <QWidget>

// The floating local-camera preview: a top-level window of its own that lies
// over the recording area and is recorded with the screen. GUI thread.
class CameraWidget : public QWidget {
    Q_OBJECT
public:
    CameraWidget();
    ~CameraWidget() override;
};

// The preview its constructor stored; null before one exists and after it
// was destroyed.
CameraWidget* GetCameraWidget();
