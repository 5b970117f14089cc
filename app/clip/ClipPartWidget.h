#pragma once

#include <QWidget>

// The cut bar between the clip editor's range handles. In cut mode (when the
// play slider above lets the mouse through) it highlights the part between
// the nodes under the mouse, and a left press cuts that part.
class ClipPartWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNoPart = -3;
    explicit ClipPartWidget(QWidget* parent = nullptr);
    int hoverLeftIndex() const { return m_iHoverLeftIndex; }
    int hoverRightIndex() const { return m_iHoverRightIndex; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void UpdateHover(int x, bool always);

    int m_iHoverLeftIndex = kNoPart;
    int m_iHoverRightIndex = kNoPart;
    int m_iHoverLeftX = 0;
    int m_iHoverRightX = 0;
};
