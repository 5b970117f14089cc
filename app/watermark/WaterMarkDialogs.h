#pragma once

// The four watermark dialogs that run modally over the settings dialog: add
// and edit of text and image schemes. GUI thread.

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

class TextMarkAddDialog : public WaterMarkDialogBase {
    Q_OBJECT
public:
    explicit TextMarkAddDialog(QWidget* parent);
    void ResetDialog();
};

class ImageMarkAddDialog : public WaterMarkDialogBase {
    Q_OBJECT
public:
    explicit ImageMarkAddDialog(QWidget* parent);
    void ResetDialog();
};

class TextMarkSetDialog : public WaterMarkDialogBase {
    Q_OBJECT
public:
    explicit TextMarkSetDialog(QWidget* parent);
    void SetMarkInfo(const std::string& id, int transparency, const std::string& text, const std::string& color,
                     int fontType, int fontSize, bool isBold);
    std::string markId() const { return m_id; }

private:
    std::string m_id;
};

class ImageMarkSetDialog : public WaterMarkDialogBase {
    Q_OBJECT
public:
    explicit ImageMarkSetDialog(QWidget* parent);
    void SetMarkInfo(const std::string& id, int transparency, const std::string& imagePath);
    std::string markId() const { return m_id; }

private:
    std::string m_id;
};
