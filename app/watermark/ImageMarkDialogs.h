#pragma once

// The dialogs that add and edit image watermark schemes over the settings
// dialog. GUI thread.

#include <QString>

#include <string>

#include "app/widgets/FramelessDialog.h"

class QLabel;

// Shared panel and title of the four dialogs.
class WaterMarkDialogBase : public FramelessDialog {
    Q_OBJECT
public:
    WaterMarkDialogBase(QWidget* parent, const QString& title);
    // Closes the dialog with any tip it has open.
    void CloseAll();
};

class ImageMarkAddDialog : public WaterMarkDialogBase {
    Q_OBJECT
public:
    explicit ImageMarkAddDialog(QWidget* parent);
    void ResetDialog();
};

class ImageMarkSetDialog : public WaterMarkDialogBase {
    Q_OBJECT
public:
    explicit ImageMarkSetDialog(QWidget* parent);
    void SetMarkInfo(int index, int transparency, const std::string& imagePath);
    int markIndex() const { return m_index; }

private:
    int m_index = -1;
};

// The instances, or null before they exist.
QWidget* GetImageMarkAddDialog();
QWidget* GetImageMarkSetDialog();
