#pragma once

// The camera menu of the floating local-camera preview: the local cameras as
// a column of radio buttons and the formats of the current camera as a column
// of "width*height" entries. A camera entry switches the preview to that
// camera and refills the formats (the menu stays open); a format entry
// switches the resolution (the menu closes, as it does whenever it loses the
// keyboard focus, and on Escape). Both choices are mirrored into the camera
// panel. Not dragged. A child of the preview, which owns it. GUI thread.

#include <QList>
#include <QString>

#include <string>
#include <vector>

#include "app/widgets/FramelessDialog.h"

class QFont;
class QPushButton;
class QRadioButton;
class QScrollArea;

class CameraMenuDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit CameraMenuDialog(QWidget* parent = nullptr);
    ~CameraMenuDialog() override;

    // Rebuilds the camera column (names in the ANSI code page; one name: no
    // camera column), then the format column.
    void initCameraButtons(const std::vector<std::string>& names, int width, int height);
    // Rebuilds the format column from the preview's format list, the entry of
    // (width, height) in blue, and sets the menu's height; the entry count.
    int initResolutionButtons(int width, int height);
    // text, cut at its right end with an ellipsis when it is maxWidth pixels
    // wide or wider.
    static QString getElidedText(const QFont& font, const QString& text, int maxWidth);

    const QList<QRadioButton*>& cameraButtons() const { return m_cameraButtons; }
    const QList<QPushButton*>& resolutionButtons() const { return m_resolutionButtons; }

public slots:
    void on_changeResolution();
    void on_cameraBtnClicked();
    void on_changeCamera(int index);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    QWidget* m_centralWidget = nullptr;
    QScrollArea* m_cameraWidget = nullptr;
    QWidget* m_scrollAreaWidgetContents = nullptr;
    QScrollArea* m_resolutionWidget = nullptr;
    QWidget* m_scrollAreaWidgetContents_2 = nullptr;
    QList<QRadioButton*> m_cameraButtons;
    QList<QPushButton*> m_resolutionButtons;
};
