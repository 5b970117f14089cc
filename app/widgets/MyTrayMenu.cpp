/*
 * Filters mouse releases so that marked actions keep the menu open.
 */
#include "app/widgets/MyTrayMenu.h"

#include <QAction>
#include <QMouseEvent>

MyTrayMenu::MyTrayMenu(QWidget* parent) : QMenu(parent) {}

void MyTrayMenu::mouseReleaseEvent(QMouseEvent* event) {
    QAction* action = actionAt(event->pos());
    // Compared as text, so a bool false matches too; an action without the property gives an empty
    // string and behaves normally.
    if (action && action->property("canHideMenu").toString() == QLatin1String("false")) {
        event->accept();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}
