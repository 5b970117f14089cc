#pragma once

#include <QWidget>

class QPushButton;
class ShadowLabel;

// The one-time hint "鼠标移入录制框出现拖动按钮" in the middle of the screen,
// shown when the recording frame is built until the user dismisses it; the
// dismissal is stored as "showDragTip" = "false" in UserInfo.json. Only that
// exact text counts; a tip whose dismissal could not be stored is due again
// at the next start. GUI thread.
class DragTipWidget : public QWidget {
    Q_OBJECT
public:
    explicit DragTipWidget(QWidget* parent = nullptr);

    // Stores the dismissal and hides the tip.
    void disableDragTip();

    // The tip's place on an available area: the middle by the area's lengths
    // alone (its left and top not added), 90 pixels below the centre line.
    static QPoint PlaceOn(const QRect& available, int width);

protected:
    // Without a compositing manager the see-through tip would be a black
    // box: it is drawn on a dark panel of its own instead.
    void paintEvent(QPaintEvent* event) override;

private slots:
    void on_knowDrag();

private:
    ShadowLabel* m_pLabel = nullptr;
    QPushButton* m_pButton = nullptr;
};
