/*
 * Holds a snapshot of the editor from before a cut and hands it back on undo, which works once
 * because the node copies then belong to the editor.
 */
#include "app/clip/ClipUndoCommand.h"

#include "app/clip/ClipDialog.h"
#include "app/clip/NodeButton.h"

ClipUndoCommand::ClipUndoCommand(ClipDialog* editor, const ClipRangeList& ranges,
                                 const std::vector<NodeButton*>& nodes, qint64 leftVal, int leftSliderPos,
                                 qint64 rightVal, int rightSliderPos)
    : m_editor(editor),
      m_ranges(ranges),
      m_leftVal(leftVal),
      m_leftSliderPos(leftSliderPos),
      m_rightVal(rightVal),
      m_rightSliderPos(rightSliderPos) {
    for (NodeButton* node : nodes) m_nodes.emplace_back(new NodeButton(node));
}

ClipUndoCommand::~ClipUndoCommand() {
    // The copies also have a parent widget that may delete them first; QPointer is then null, and
    // deleting null does nothing.
    for (QPointer<NodeButton>& node : m_nodes) delete node.data();
}

void ClipUndoCommand::undo() {
    m_editor->RestoreClipTimeList(m_ranges);
    std::vector<NodeButton*> nodes;
    for (QPointer<NodeButton>& node : m_nodes) {
        if (node) nodes.push_back(node.data());
    }
    // Dropped before the editor takes over, so the destructor does not delete nodes now in use.
    m_nodes.clear();
    m_editor->RestoreNodes(nodes);
    m_editor->RestoreHandles(m_leftVal, m_leftSliderPos, m_rightVal, m_rightSliderPos);
}
