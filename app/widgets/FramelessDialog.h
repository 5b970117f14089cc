#pragma once

// Base of the program's frameless dialogs. The window is a frameless,
// translucent Qt::Dialog whose visible part is a panel widget of the form,
// usually inset by a transparent margin that carries the panel's drop shadow
// (see UseTranslucentFrame for desktops without a compositing manager). A
// left-button press in the area the dialog declares starts a drag: the window
// then follows the cursor at the offset taken at the press. Escape is
// swallowed, so that only the dialog's own buttons close it, unless the
// dialog says Escape closes it. A dialog that runs others over itself may
// declare a dark mask that is stretched over its panel meanwhile. GUI thread.

#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QPointer>

class FramelessDialog : public QDialog {
    Q_OBJECT
public:
    // The panel's drop shadow: black at this alpha with this blur radius,
    // offset 0. A blur radius of 0 means no shadow.
    struct DropShadow {
        int alpha;
        int blurRadius;
    };
    static constexpr DropShadow kNoShadow{0, 0};
    // Login, platform address, consent and the other large windows.
    static constexpr DropShadow kWindowShadow{102, 50};
    // The small tips.
    static constexpr DropShadow kTipShadow{128, 10};

    // The window's own transparent background. Inherited: the style sheet
    // "background-color: transparent;", which the form's widgets without a
    // background of their own inherit. DialogOnly: a sheet that names only
    // the dialog (by its object name), leaving its widgets' look alone.
    enum class WindowSheet { Inherited, DialogOnly };

    // Where a left-button press starts a drag.
    enum class DragArea {
        Nowhere,   // the dialog is not dragged
        Anywhere,  // any press that reaches the dialog, margin included
        Panel,     // inside the panel
        Band,      // inside the band widget given (a title bar)
    };

    explicit FramelessDialog(QWidget* parent = nullptr);
    ~FramelessDialog() override;

    // The mask given to SetMaskWidget: stretched to the panel's width, or
    // shrunk to width 0; its height is kept. Nothing without a mask.
    void ShowMaskWidget();
    void HideMaskWidget();

    QWidget* panel() const { return m_panel; }
    DragArea dragArea() const { return m_dragArea; }
    bool closesOnEscape() const { return m_closesOnEscape; }

protected:
    // Once, after the form is built: the panel, its corner radius, its shadow
    // and the window's background sheet. kind: Qt::Dialog, or Qt::Tool with
    // Qt::WindowStaysOnTopHint for a menu or an overlay; frameless either way.
    // A null panel: a window that paints its opaque parts itself.
    void SetPanel(QWidget* panel, int radius, DropShadow shadow, WindowSheet sheet = WindowSheet::Inherited,
                  Qt::WindowFlags kind = Qt::Dialog);
    // Nowhere unless set; band only with DragArea::Band.
    void SetDragArea(DragArea area, QWidget* band = nullptr);
    // The window follows a move only while the left button alone is held
    // (another button held with it stops it there); false unless set: while
    // the left button is held.
    void SetDragsWithLeftButtonAlone(bool alone);
    // Escape closes the dialog (rejects it) as QDialog does; false unless set.
    void SetClosesOnEscape(bool closes);
    // A dark cover of the form lying over the panel, kept at width 0 until
    // ShowMaskWidget.
    void SetMaskWidget(QWidget* mask);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool InDragArea(const QPoint& pos) const;
    // pos (dialog coordinates) inside area, a widget of the dialog.
    bool Contains(const QWidget* area, const QPoint& pos) const;

    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_band;
    QPointer<QWidget> m_mask;
    DragArea m_dragArea = DragArea::Nowhere;
    bool m_closesOnEscape = false;
    bool m_leftButtonAlone = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
