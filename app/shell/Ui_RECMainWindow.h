/*
 * Gives a window named access to the widgets that setupUi creates. The pointers are null until it
 * has run, and retranslateUi uses many of them unchecked. The widgets belong to their Qt parents,
 * so the pointers must not be used once the window is destroyed.
 */
#pragma once

// The main window's form "RECMainWindow": a 540 x 160 panel set 50 pixels
// into a 640 x 260 window, with the title bar and the recording controls.
// Geometry is the idle layout.

#include <QMainWindow>
#include <QString>

// Declarations are enough for pointers; code that calls into these widgets includes their headers
// itself.
class DynamicShowMicLabel;
class QLabel;
class QPushButton;
class QWidget;

class Ui_RECMainWindow {
public:
    QWidget* centralWidget = nullptr;
    QWidget* shadowWidget = nullptr;
    QWidget* titleWidget = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* userNameLabel = nullptr;
    QLabel* headLabel = nullptr;
    QPushButton* MiniWindowbutton = nullptr;
    QPushButton* closePushButton = nullptr;
    QPushButton* menuPushbutton = nullptr;
    QPushButton* minPushButton = nullptr;
    QLabel* lineLabel = nullptr;
    QLabel* arrowLabel = nullptr;
    QPushButton* headButton = nullptr;
    QWidget* widget_2 = nullptr;
    QPushButton* startAndPauseButton = nullptr;
    QPushButton* endRecordButton = nullptr;
    QPushButton* unfoldButton = nullptr;
    QPushButton* miccoCheckButton = nullptr;
    QLabel* recordSizeLabel = nullptr;
    QLabel* recordQualityLabel = nullptr;
    QLabel* recordTimeLabel = nullptr;
    DynamicShowMicLabel* microCheckLabel = nullptr;
    QPushButton* whiteBoardButton = nullptr;
    QLabel* LineLabel = nullptr;
    QLabel* LineLabel_2 = nullptr;
    QPushButton* screenshotButton = nullptr;
    QPushButton* recordArrowButton = nullptr;
    QPushButton* cameraButton = nullptr;
    QPushButton* streamButton = nullptr;
    QWidget* maskWidget = nullptr;

    // Calls retranslateUi itself, so a separate call is needed only when the language changes.
    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

namespace Ui {
// The namespace lets the form share its name with the window class RECMainWindow.
class RECMainWindow : public Ui_RECMainWindow {};
}  // namespace Ui
