#pragma once

#include <QDialog>
#include <QString>

#include "app/widgets/FramelessDialog.h"

class MyQListWidgetItem;

// The clip editor, run modally by the main window for one file.
class ClipDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit ClipDialog(QWidget* parent);
    // Prepares the editor for the file before it is run.
    void initDialog(const QString& filePath);
    QString filePath() const { return m_filePath; }
    // Closes the editor with its sub-dialogs.
    void CloseAllDialogs();

private:
    QString m_filePath;
};

// The player window of the recordings list: frameless and modal, made once by
// the main window without parent.
class Reelview : public QDialog {
    Q_OBJECT
public:
    Reelview();
    ~Reelview() override;
    // Shows the file's name, enables the clip button by the flag and plays it.
    void OpenVideo(QString videoName, QString videoPath, MyQListWidgetItem* item, bool bAbleToClip);

public slots:
    // Stops playback and closes the window.
    void on_CloseQtAvPlayer();
};

// The player window its constructor stored; null before one exists and after
// it was destroyed.
Reelview* GetReelview();
