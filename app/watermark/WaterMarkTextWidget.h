#pragma once

// A selected text watermark shown over the recording area: a frameless,
// always-on-top window with one label in the scheme's font, colour and
// opacity. The screen capture records it with the rest of the screen. The
// user drags it inside the recording-area frame (never resizes it); a click
// gives it the keyboard focus and its outline, Delete takes the scheme off
// the area. Every release reports its placement to the frame (board; none
// when null). GUI thread.

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <string>

#include "app/settings/MarkBoard.h"

class QLabel;

class WaterMarkTextWidget : public QWidget {
    Q_OBJECT
public:
    explicit WaterMarkTextWidget(QWidget* parent = nullptr, IMarkBoard* board = nullptr);

    // Slot of this overlay in the frame (0 or 1).
    void SetIndex(int index) { m_index = index; }
    int GetIndex() const { return m_index; }

    // Applies a text scheme (text in the local code page) and sizes the
    // window to the label: 2 px on every side of it.
    void SetMarkInfo(int transparency, std::string text, std::string color, int fontType, int fontSize, bool isBold);
    void MoveTo(int x, int y) { move(x, y); }
    // Reports the placement (corner, distances, size) to the frame.
    void UpdateMarkPos();
    // Moves back inside the frame after the frame's geometry changed.
    void KeepInsideRecordArea();

    // Six hex digits, or seven with a leading character; each pair read as
    // its longest hexadecimal prefix (none: 0). Any other length is black.
    static QColor ParseMarkColor(const std::string& color);
    // The alpha of transparency percent: 100 gives 255, 50 gives 127.
    static int MarkAlpha(int transparency) { return transparency * 255 / 100; }

    QLabel* label = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The label's colour and font rendering for the current composition.
    void ApplyLook();

    MarkBoardRef m_board;
    QPoint m_dragOffset;
    int m_index = 0;
    int m_transparency = 100;
    QColor m_color{0, 0, 0};
};
