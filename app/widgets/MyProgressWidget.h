#pragma once

#include <QColor>
#include <QWidget>

// A level meter of 25 vertical bars, lit from the left. Levels are clamped to
// 0..10; the meter keeps its last level until set again. Needs 250 x 40.
class MyProgressWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBars = 25;

    explicit MyProgressWidget(QWidget* parent = nullptr);

    void setValue(int level);
    int litBars() const { return m_iLitBars; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_activeColor{1, 185, 0, 255};
    QColor m_idleColor{102, 102, 102, 255};
    double m_dMinimum = 0.0;
    double m_dMaximum = 10.0;
    int m_iLitBars = 0;
};
