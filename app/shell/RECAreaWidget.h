#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/portal/PlatformRecords.h"
#include "app/settings/MarkBoard.h"

class DoodleWidget;
class DragTipWidget;
class QGridLayout;
class QPropertyAnimation;
class QPushButton;
class WaterMarkImageDialog;
class WaterMarkTextWidget;
class WaterMarkTipWidget;
class WhiteBlackBoardWidget;

// The frame that marks the rectangle of the screen to record: a frameless,
// always-on-top, translucent tool window with blue corner brackets and dashed
// edges, resized by its edges and corners and moved by the button in its
// middle. Only its 10-pixel border band (and the move button while movable)
// takes the mouse; the inside lets every click through to the windows below.
// Without a compositing manager the see-through band would be drawn black:
// the window is then cut to its marks alone (4-pixel brackets and dashes,
// opaque, outside the recorded rectangle), which also take the mouse; the
// form follows a compositing manager that starts or stops.
// It owns the whiteboard, the doodle layer and the watermark overlays (two
// text, two image, each a window of its own over the frame) with their move
// tip, and keeps the selected watermark placements. Keeps the main window
// beside itself. GUI thread.
class RECAreaWidget : public QWidget, public IMarkBoard {
    Q_OBJECT
public:
    enum ResizeRegion { Up = 0, Down, Left, Right, LeftTop, LeftBottom, RightBottom, RightTop, None };

    explicit RECAreaWidget(QWidget* parent);
    ~RECAreaWidget() override;

    // Geometry.
    void PlaceMainWindow();
    void PlaceMainWindowAndMiniBar();
    void MoveDrawingLayers(const QPoint& p);
    void MoveToolBars();
    // Lays the overlays (and a visible whiteboard) out after a geometry change.
    void UpdateMarkOverlays();
    void SetMovable(bool movable);
    // Where the frame lies on the screen: the X server's place of its window
    // while it is shown, which Qt's own idea of it may lag behind when a
    // window manager has just (re)taken it (see plat::ScreenPlace); its
    // geometry while it is hidden or not followed. The window is frameless:
    // nothing of a window manager's frame lies around it.
    QRect ScreenRect() const;
    // The part of the screen a recording takes from this frame (inside its
    // band); the overlays are kept inside it.
    QRect RecordedRect() const override;
    // While a recording runs nothing of the frame lies inside the recorded
    // rectangle: the window is cut to the band outside it (no resizing then
    // anyway), without the move button; afterwards the whole resize band is
    // back.
    void KeepOutOfRecording(bool recording);
    bool IsMovable() const { return m_bMovable; }
    void UpdateMoveButton(bool cursorInside);
    void SetFlashAlpha(int alpha);
    void DismissDragTip();
    ResizeRegion GetRegion() const { return m_region; }
    // The region of a screen point for the current geometry (also sets the cursor).
    void UpdateResizeRegion(const QPoint& p);

    // Drawing layers. SwitchWhiteBoard opens or closes the whiteboard with a
    // 200 ms geometry animation and reports in *on whether it is open now; a
    // switch while the animation runs turns it round.
    void SwitchWhiteBoard(bool* on);
    void SwitchDoodle();
    void RaiseWhiteBoard();
    void RaiseDoodle();
    bool IsWhiteBoardVisible() const;
    bool IsWhiteBoardActive() const;
    // Closes the open popup of the active drawing layer.
    void ClosePopups();
    void UpdateDoodleToolBar(bool boardShown);
    // A recording ended: the doodle layer goes off, the whiteboard keeps its
    // first page only.
    void OnRecordEnded();
    // Hides the whiteboard, the doodle layer and the watermark overlays (each
    // when visible); RestoreLayers shows again those that are active.
    void HideLayers();
    void HideDrawLayersAndMarks() { HideLayers(); }
    void RestoreLayers();

    // Watermark placements.
    QWidget* MarkBoardWidget() override { return this; }
    void SetSelectedMarks(const std::vector<UsrSettingInfo>& marks) override { m_selectedMarks = marks; }
    // Lays the watermark overlays out from the placements and the settings
    // dialog's schemes: entry i on slot i of its kind. A scheme whose picture
    // cannot be read shows nothing; a placement outside the frame is pulled
    // inside; one of no size takes the picture's (or the text's) own.
    void ShowSelectedMarks() override;
    std::vector<UsrSettingInfo> GetSelectedMarks() const override { return m_selectedMarks; }
    void BackupSelectedMarks() { m_backupMarks = m_selectedMarks; }
    void RestoreSelectedMarks() override { m_selectedMarks = m_backupMarks; }
    void SetMarkNeedFit(int index, bool needFit) override;
    void UpdateMarkGeometry(int index, const std::string& markPos, int markDisW, int markDisH, int markWidth,
                            int markHeight) override;
    // Sends the user's settings with the placements to the platform; the
    // reply is only logged, nothing waits for it.
    void updateMarkSettingInfo() override;
    void FindSelectedMark(const std::string& id, UsrSettingInfo* record, bool* found) const override;
    bool IsMarkSelected(const std::string& id) const override;
    void SetMarkSize(const std::string& id, int w, int h) override;
    void RemoveSelectedMark(const std::string& id) override;
    // Position of mark index in screen coordinates (a fitted mark's size is
    // stored back into the entry).
    QPoint CalcMarkPosition(int index, bool fit);
    // Takes the entry off the area (and its scheme's tick off the settings
    // dialog) and lays the others out again.
    void DeleteMarkAt(int index) override;
    // Overlays let the mouse through while a recording runs (they stay
    // visible and take no keyboard focus); the ones that showed their edit
    // outline are painted without it at once and returned.
    std::vector<QWidget*> SetMarksMouseTransparent();
    void ClearMarksMouseTransparent();
    bool IsMarksMouseTransparent() const { return m_bMarksTransparent; }
    // The overlays (and the move button) hidden while an area is selected;
    // ShowMarks shows again the overlays in use.
    void HideMarks();
    void ShowMarks();
    bool IsNeedTip() const override { return m_bNeedTip; }
    void SetNeedTip(bool needTip) override { m_bNeedTip = needTip; }
    // false also hides the move tip.
    void EnableNeedTip(bool needTip) override;
    // The move tip under the overlay at x, y of w x h.
    void ShowMarkTip(int x, int y, int w, int h);

    WaterMarkTextWidget* textMark(int slot) const { return m_pTextMark[slot]; }
    WaterMarkImageDialog* imageMark(int slot) const { return m_pImageMark[slot]; }
    WaterMarkTipWidget* markTip() const { return m_pMarkTip; }

    WhiteBlackBoardWidget* whiteBoard() const { return m_pWBBoardWidget; }
    DoodleWidget* doodle() const { return m_pDoodleWidget; }
    DragTipWidget* dragTip() const { return m_pDragTipWidget; }
    QPushButton* moveButton() const { return m_pMoveButton; }

    // Where the main window (size w x h) goes beside frame f on screen s.
    static QPoint MainWindowPosFor(const QRect& f, int w, int h, const QRect& s);
    // Mark e's position inside a frame of w x h (fit: at most 60% of it, centred;
    // textLength and fontSize only for a text mark).
    static QPoint MarkPositionIn(UsrSettingInfo* e, int w, int h, bool fit, bool isText, int fontSize,
                                 int textLength);
    // Where a newly placed mark of rectangle wanted goes (frame coordinates):
    // as wanted when it is clear of keepClear (the move button) and of the
    // marks in taken; else the nearest place straight below or, failing
    // that, above them that lies inside area; wanted when neither does.
    static QPoint FreeMarkPlace(const QRect& wanted, const QRect& area, const QRect& keepClear,
                                const std::vector<QRect>& taken);
    // The marks of a frame of size as drawn without a compositing manager
    // (window coordinates): corner brackets 100 pixels long and dashes of 8
    // with gaps of 5 between them, all 4 pixels thick on the window's edge.
    static QRegion OpaqueMarks(const QSize& size);
    // Whether the frame has its composited form (see-through band).
    bool IsComposited() const { return m_bComposited; }

signals:
    void SetDoodleEnable(bool bVisible);

public slots:
    void on_editSelectdMark();
    // The doodle tool bar's exit button: the layer goes off (a hidden one
    // would come on), the mini bar's doodle button is unchecked, the drawing
    // is dropped.
    void ExitDoodle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The frame stays while a recording runs or is paused: a close (a window
    // manager's close request) is refused then, without a tip.
    void closeEvent(QCloseEvent* event) override;

private:
    void ReleaseResource();
    void CreateChildWidgets();
    void PaintMarks(QPainter* painter, const QColor& color);
    void PaintDashedEdge(QPainter* painter, const QColor& color, bool horizontal, int along, int length);
    // The frame and the visible overlays put back above the whiteboard and
    // the doodle layer where no window manager keeps them there by their
    // layer (the layers are no stays-on-top windows).
    void RaiseMarksOverLayers();
    // The board's height animated from where it stands to to.
    void AnimateWhiteBoard(const QRect& to);
    void OnWhiteBoardAnimationFinished();
    // The window's shape, which is also where it takes the mouse: the border
    // band (its marks alone without a compositing manager), plus the move
    // button while movable (under a compositing manager its place stays in
    // the shape while hidden, but takes no mouse); while recording, nothing
    // inside the recorded rectangle.
    void UpdateInputShape();
    // The move button's rectangle in the frame, shown or not.
    QRect MoveButtonPlace() const;
    // What of the move button's place the main window and its own windows
    // (panels, dialogs) cover (frame coordinates): the frame lies above
    // them, so this part is left out of the button's shape, and the button is
    // neither drawn over them nor takes their clicks.
    QRegion MainWindowsOverButton() const;
    // FreeMarkPlace for a mark at wanted on the screen, clear of the move
    // button and of the marks placed (frame coordinates); on the screen.
    QPoint FreePlaceOnScreen(const QRect& wanted, const std::vector<QRect>& placed) const;
    void SetComposited(bool composited);
    void CreateMarkWidgets();
    void ReleaseMarkWidgets();
    // Keep-inside of the four overlays (image 0, text 0, image 1, text 1).
    void KeepMarksInside();
    // Each visible overlay reports its placement.
    void ReportMarkPlacements();
    // Offsets of the overlays from the frame, taken when the move button is
    // pressed; MoveMarksWithFrame keeps them with the frame at framePos.
    void TakeMarkOffsets();
    void MoveMarksWithFrame(const QPoint& framePos);
    void HideMarkWindows();
    void ShowMarkWindows();

    ResizeRegion m_region = None;
    QRect m_screenRect;
    QRect m_availableRect;
    QPoint m_dragOffset;
    bool m_bPressed = false;
    QGridLayout* m_pGridLayout = nullptr;
    QPushButton* m_pMoveButton = nullptr;
    WhiteBlackBoardWidget* m_pWBBoardWidget = nullptr;
    DoodleWidget* m_pDoodleWidget = nullptr;
    DragTipWidget* m_pDragTipWidget = nullptr;
    WaterMarkImageDialog* m_pImageMark[2] = {nullptr, nullptr};
    WaterMarkTextWidget* m_pTextMark[2] = {nullptr, nullptr};
    WaterMarkTipWidget* m_pMarkTip = nullptr;
    bool m_bTextMarkVisible[2] = {false, false};
    bool m_bImageMarkVisible[2] = {false, false};
    QPoint m_imageMarkOffset[2];
    QPoint m_textMarkOffset[2];
    QColor m_frameColor{0, 145, 255, 255};
    int m_iFlashAlpha = 0;
    std::vector<UsrSettingInfo> m_selectedMarks;
    std::vector<UsrSettingInfo> m_backupMarks;
    bool m_bNeedTip = true;
    bool m_bMovable = true;
    bool m_bOutOfRecording = false;
    bool m_bComposited = true;
    bool m_bMarksTransparent = false;
    bool m_bButtonDragging = false;
    // MainWindowsOverButton when the button was last shown.
    QRegion m_buttonCut;
    QPoint m_buttonGrip;
    QPropertyAnimation* m_pBoardAnimation = nullptr;
    // The whiteboard's state after the last switch (open, or closing/closed).
    bool m_bBoardOpen = false;
    std::shared_ptr<int> m_lifeToken;
};

// The frame its constructor stored; null before one exists and after it was
// destroyed.
RECAreaWidget* GetRECAreaWidget();
