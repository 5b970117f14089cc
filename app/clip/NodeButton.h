#pragma once

#include <QPoint>
#include <QPushButton>

class QTimer;

// The marker of a cut point on the clip editor's timeline, 12 x 16. It is
// selected by a left press, reports drags within the editor's bounds (the
// editor moves it), asks to be removed on Delete and asks for its time tip
// after one second of hover. States: 0 normal, 1 selected, 2 disabled (no
// presses or drags; tip and Delete still work).
class NodeButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 12;
    static constexpr int kHeight = 16;
    static constexpr int kDefaultMaxX = 1004;

    explicit NodeButton(QWidget* parent = nullptr);
    // A copy for the editor's undo step: state, place, time and slider value
    // of other, in other's parent; the move range is the default one.
    explicit NodeButton(const NodeButton* other);

    void setMoveRange(int minX, int maxX);
    int minX() const { return m_iMinX; }
    int maxX() const { return m_iMaxX; }
    // 0, 1 and 2 set their picture; other values are stored alone.
    void setState(int state);
    int state() const { return m_iState; }
    bool isSelected() const { return m_iState == 1; }
    bool isDisabled() const { return m_iState == 2; }
    void setTime(qint64 time) { m_iTime = time; }
    qint64 getTime() const { return m_iTime; }
    void setSliderValue(int value) { m_iSliderValue = value; }
    int getSliderValue() const { return m_iSliderValue; }

signals:
    // The wanted left edge in parent coordinates, during a drag.
    void posChanged(int movePos);
    // A release of any button while the node is selected.
    void moveFinished();

public slots:
    void on_showTimeToolTip();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void InitLook();

    QPoint m_pressPos;
    int m_iMinX = 0;
    int m_iMaxX = kDefaultMaxX;
    int m_iState = 0;
    qint64 m_iTime = 0;
    int m_iSliderValue = 0;
    QTimer* m_pTipTimer = nullptr;
};
