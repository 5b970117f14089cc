/*
 * Builds a radio button whose indicator shows a picture.
 */
#include "app/widgets/MyTableWidgetItem.h"

MyTableWidgetItem::MyTableWidgetItem() : QRadioButton(nullptr) {}

// Call it after setImagePath, which does not refresh the style by itself. Both states use the same
// picture; the blue background alone marks the checked one.
void MyTableWidgetItem::updateIndicatorStyle() {
    setStyleSheet(QStringLiteral("QRadioButton::indicator { width:30px;height:30px;border-radius:3px; }"
                                 "QRadioButton::indicator::unchecked{ margin-left: 5px; image: url(") +
                  m_imagePath +
                  QStringLiteral("); }QRadioButton::indicator::checked{ margin-left: 5px; "
                                 "background-color: rgb(10, 158, 242); image: url(") +
                  m_imagePath + QStringLiteral("); }"));
}
