#pragma once

// What the settings and the watermark overlays ask of the recording frame:
// its geometry, the selected watermark placements and the move tip. The
// frame implements it and hands it to the windows that work on its marks; a
// window without one (null) skips these calls. GUI thread.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <string>
#include <vector>

#include "app/portal/PlatformRecords.h"

class IMarkBoard {
public:
    // The frame window itself (position, size, lifetime).
    virtual QWidget* MarkBoardWidget() = 0;
    // The part of the screen a recording takes; the overlays stay inside it.
    virtual QRect RecordedRect() const = 0;

    // The placements of the selected schemes.
    virtual void SetSelectedMarks(const std::vector<UsrSettingInfo>& marks) = 0;
    virtual std::vector<UsrSettingInfo> GetSelectedMarks() const = 0;
    virtual void RestoreSelectedMarks() = 0;
    // Lays the overlays out from the placements.
    virtual void ShowSelectedMarks() = 0;
    virtual void FindSelectedMark(const std::string& id, UsrSettingInfo* record, bool* found) const = 0;
    virtual bool IsMarkSelected(const std::string& id) const = 0;
    virtual void SetMarkSize(const std::string& id, int w, int h) = 0;
    virtual void RemoveSelectedMark(const std::string& id) = 0;
    virtual void SetMarkNeedFit(int index, bool needFit) = 0;
    virtual void UpdateMarkGeometry(int index, const std::string& markPos, int markDisW, int markDisH,
                                    int markWidth, int markHeight) = 0;
    // Takes the placement at index off the frame.
    virtual void DeleteMarkAt(int index) = 0;
    // Sends the placements to the platform.
    virtual void updateMarkSettingInfo() = 0;

    // The move tip under the first overlay.
    virtual bool IsNeedTip() const = 0;
    virtual void SetNeedTip(bool needTip) = 0;
    // false also hides the tip.
    virtual void EnableNeedTip(bool needTip) = 0;

protected:
    ~IMarkBoard() = default;
};

// A board kept by a window that may outlive it: reads null once the frame
// window is destroyed.
class MarkBoardRef {
public:
    MarkBoardRef() = default;
    explicit MarkBoardRef(IMarkBoard* board) : m_board(board), m_widget(board ? board->MarkBoardWidget() : nullptr) {}
    IMarkBoard* get() const { return m_widget ? m_board : nullptr; }

private:
    IMarkBoard* m_board = nullptr;
    QPointer<QWidget> m_widget;
};
