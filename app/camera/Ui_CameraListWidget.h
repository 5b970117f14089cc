#pragma once

// The form "CameraListWidget" of the camera side panel: a header with the two
// tab buttons over a tab widget without visible tabs, the local page (camera
// and resolution lists, or the "未识别到摄像头" page beneath) and the network
// page, each list with a slim outer scroll bar of its own.

#include <QString>

class DynamicShowMicLabel;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QWidget;

class Ui_CameraListWidget {
public:
    QWidget* shadowWidget = nullptr;
    QTabWidget* tabWidget = nullptr;
    QWidget* localCameraTab = nullptr;
    QWidget* localWidget = nullptr;
    QLabel* localErrImglabel = nullptr;
    QLabel* localErrTextlabel = nullptr;
    QWidget* localListWidget = nullptr;
    QLabel* loaclLineLabel = nullptr;
    QListWidget* localCamListWidget = nullptr;
    QScrollBar* localCameraScrollBar = nullptr;
    QLabel* localEmptyLabel = nullptr;
    QListWidget* localResListWidget = nullptr;
    QScrollBar* localResScrollBar = nullptr;
    QWidget* IPCameraTab = nullptr;
    QWidget* IPWidget = nullptr;
    QLabel* IPErrImglabel = nullptr;
    QLabel* IPErrTextlabel = nullptr;
    QPushButton* IPErrButton = nullptr;
    QWidget* IPListWidget = nullptr;
    QLabel* IPLineLabel = nullptr;
    QListWidget* IPCamListWidget = nullptr;
    QListWidget* IPResListWidget = nullptr;
    QScrollBar* IPCameraScrollBar = nullptr;
    QScrollBar* IPResScrollBar = nullptr;
    QLabel* IPEmptyLabel = nullptr;
    QPushButton* AddIPCamButton = nullptr;
    DynamicShowMicLabel* IPStateLabel = nullptr;
    QWidget* headWidget = nullptr;
    QLabel* tabLineLabel = nullptr;
    QPushButton* localButton = nullptr;
    QPushButton* IPButton = nullptr;
    QLabel* localLabel = nullptr;
    QLabel* IPLabel = nullptr;
    QWidget* maskWidget = nullptr;

    void setupUi(QWidget* panel);

    // Colour rule of a label's text in the form's font.
    static QString TextStyle(const char* colour);
};
