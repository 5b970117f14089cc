#pragma once

#include <QDialog>
#include <QString>

#include <utility>
#include <vector>

#include "app/widgets/FramelessDialog.h"

class MyQListWidgetItem;
class NodeButton;
class QLabel;

// The clip editor, run modally by the main window for one file.
class ClipDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit ClipDialog(QWidget* parent);
    ~ClipDialog() override;
    // Prepares the editor for the file before it is run.
    void initDialog(const QString& filePath);
    QString filePath() const { return m_filePath; }
    // Closes the editor with its sub-dialogs.
    void CloseAllDialogs();

    // Cut-point nodes of the timeline. The timeline itself is not built yet:
    // its two range handles stand at their outer ends, and a node's slider
    // value maps straight onto the 1004-pixel track.
    QWidget* mainWidget() const { return m_pMainWidget; }
    const std::vector<NodeButton*>& nodeList() const { return nodes; }
    void AddNode(int value);
    void RemoveNode(NodeButton* node);
    void SelectNode(NodeButton* node);
    // The bounds of a node's left edge: between the handles' inner edges,
    // each corrected by half a node width.
    std::pair<int, int> GetNodeMoveRange() const;
    void ShowTimeToolTip(NodeButton* node, qint64 time);
    void HideTimeToolTip();
    // Leaves range-cut mode; the editor has none yet.
    void ExitClipPartMode();

public slots:
    void on_nodePosChanged(int movePos);
    void on_nodeMoveFinished();

private:
    QString m_filePath;
    QWidget* m_pMainWidget;
    QLabel* m_pTimeTip;
    std::vector<NodeButton*> nodes;
    int m_iLeftHandleX = 0;
    int m_iLeftHandleWidth = 10;
    int m_iRightHandleX = 1014;
};

// The clip editor its constructor stored; null before one exists and after it
// was destroyed.
ClipDialog* GetClipDialog();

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
