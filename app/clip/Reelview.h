#pragma once

#include <QDialog>
#include <QString>

class MyQListWidgetItem;

// The player window of the recordings list: frameless and modal, made once by
// the main window without parent. A stand-in until the player is built.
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
