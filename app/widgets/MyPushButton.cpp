/*
 * Constructs the button; its row data is handled inline in the header.
 */
#include "app/widgets/MyPushButton.h"

MyPushButton::MyPushButton(QWidget* parent) : QPushButton(parent) {}
