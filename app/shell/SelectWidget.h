#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

namespace Ui {
class SelectWidget;
}

// The area selector: a frameless top-level window over the primary screen that
// shows a frozen, darkened picture of it. The user drags a rectangle, or clicks
// to take the window under the cursor; a magnifier beside the cursor shows the
// pixels around it; Esc cancels. Coordinates are the screen's logical pixels.
// GUI thread only.
class SelectWidget : public QWidget {
    Q_OBJECT
public:
    using AreaSelectedHandler = std::function<void(int left, int top, int width, int height)>;
    using AreaSelectCanceledHandler = std::function<void()>;

    explicit SelectWidget(QWidget* parent = nullptr);
    ~SelectWidget() override;

    // Receivers of the outcome (the main window's OnAreaSelected and
    // OnAreaSelectCanceled). The selector hides itself before calling either.
    void SetResultHandlers(AreaSelectedHandler onSelected, AreaSelectCanceledHandler onCanceled);

    // Freezes the screen into the desktop picture and ends any earlier drag.
    void initShowMap();
    // Shows the selector and gives it the keyboard.
    void ShowAndFocus();
    // Window rectangle = the window under the screen point, clipped to the screen.
    void FindWindowRectAt(int x, int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Edges as the system keeps a window's rectangle.
    struct WindowRect {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
    };

    void TakeMagnifierPicture(const QPoint& cursor);
    void PaintMagnifier(class QPainter& painter) const;

    Ui::SelectWidget* ui;
    QRect m_screenRect;
    QRect m_availableRect;
    QPixmap m_desktopPicture;
    QPixmap m_magnifierPicture;
    QPoint m_cursorPoint;
    int m_magnifierRadius = 8;
    int m_magnifierSize = 100;
    QPoint m_startPoint;
    QPoint m_endPoint;
    WindowRect m_windowRect;
    bool m_dragging = false;

    AreaSelectedHandler m_onSelected;
    AreaSelectCanceledHandler m_onCanceled;
};
