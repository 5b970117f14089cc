#pragma once

#include <QWidget>

// The floating network-camera preview, as far as the camera panel needs it so
// far: a top-level window whose place and visibility the panel's placements
// read. Its camera, menu and sound come with the network-camera windows.
class IPCameraWidget : public QWidget {
    Q_OBJECT
public:
    explicit IPCameraWidget(QWidget* parent = nullptr);
};
