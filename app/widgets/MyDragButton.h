#pragma once

#include <QPixmap>
#include <QPushButton>

// A push button drawn as a near-transparent rectangle, with the move-handle
// picture on top while the show flag is set.
class MyDragButton : public QPushButton {
    Q_OBJECT
public:
    explicit MyDragButton(QWidget* parent = nullptr);

    void setShowPixmap(bool show);
    bool isShowPixmap() const { return m_bShowPixmap; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap bgMap;
    bool m_bShowPixmap = false;
};
