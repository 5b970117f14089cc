#pragma once

#include <QPixmap>
#include <QWidget>

// Paints one picture: centred at natural size along the side where it is
// smaller than the widget, stretched when it is at least as large both ways.
class MyFrameWidget : public QWidget {
    Q_OBJECT
public:
    explicit MyFrameWidget(QWidget* parent = nullptr);

    void setPixmap(const QPixmap& pixmap);
    QPixmap pixmap() const { return m_pixmap; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
};
