#pragma once

// The form "IPCameraAddDialog": a 640 x 478 window whose visible part is the
// 540 x 378 panel `widget` (title bar and the page with the address, user
// name, password, the sound and TCP options, the display name, "保存",
// "启动" and the start state beside it).

class DynamicShowMicLabel;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class Ui_IPCameraAddDialog {
public:
    QWidget* widget = nullptr;
    QWidget* titleWidget = nullptr;
    QPushButton* closeButton = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* titleLineLabel = nullptr;
    QWidget* mainWidget = nullptr;
    QLabel* openParamLabel = nullptr;
    QLabel* urlLabel = nullptr;
    QLineEdit* urlLineEdit = nullptr;
    QLabel* usrNameLabel = nullptr;
    QLineEdit* usrNameLineEdit = nullptr;
    QLabel* pwdLabel = nullptr;
    QLineEdit* pwdLineEdit = nullptr;
    QLabel* paramLabel = nullptr;
    QCheckBox* audioBoxCtrl = nullptr;
    QCheckBox* TCPBoxCtrl = nullptr;
    QLabel* cameraNameLabel = nullptr;
    QLabel* tipLabel = nullptr;
    QLineEdit* displayNameLineEdit = nullptr;
    QLabel* bottomLineLabel = nullptr;
    QLabel* bottomLineLabel_2 = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* startButton = nullptr;
    QLabel* errIconLabel = nullptr;
    QLabel* errTextLabel = nullptr;
    DynamicShowMicLabel* loadLabel = nullptr;

    void setupUi(QDialog* dialog);
};
