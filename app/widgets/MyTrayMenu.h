#pragma once

#include <QMenu>

// The tray icon's menu: a release on an action whose property "canHideMenu"
// reads "false" neither triggers it nor closes the menu. Other actions behave
// as in QMenu.
class MyTrayMenu : public QMenu {
    Q_OBJECT
public:
    explicit MyTrayMenu(QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
