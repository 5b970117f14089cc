#pragma once

#include <QPointer>
#include <QUndoCommand>

#include <vector>

#include "app/clip/ClipTimeline.h"

class ClipDialog;
class NodeButton;

// One cut of the clip editor, undone by putting back the kept ranges, the
// clip nodes and the range handles as they were before it. There is no redo.
class ClipUndoCommand : public QUndoCommand {
public:
    // Copies the nodes (hidden, in their parent) and takes the values.
    ClipUndoCommand(ClipDialog* editor, const ClipRangeList& ranges, const std::vector<NodeButton*>& nodes,
                    qint64 leftVal, int leftSliderPos, qint64 rightVal, int rightSliderPos);
    // Frees the node copies not handed back by undo.
    ~ClipUndoCommand() override;

    void undo() override;
    void redo() override {}

private:
    ClipDialog* m_editor;
    ClipRangeList m_ranges;
    std::vector<QPointer<NodeButton>> m_nodes;
    qint64 m_leftVal;
    int m_leftSliderPos;
    qint64 m_rightVal;
    int m_rightSliderPos;
};
