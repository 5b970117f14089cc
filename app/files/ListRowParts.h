#pragma once

// What the rows of the recordings panel's two lists share: their font, the
// check box at their start and the frame around their content (a separator
// line above the content layout). GUI thread.

#include <QFont>
#include <QString>

class QCheckBox;
class QHBoxLayout;
class QWidget;

// "微软雅黑" at 10 points.
QFont ListRowFont();

// A 16-pixel check box drawn with the list's select pictures.
QCheckBox* NewListRowCheckBox(QWidget* rowWidget, const QString& objectName);

// The content layout, margins left 8 and right 18, spacing 6.
QHBoxLayout* NewListRowContent();

// Puts the separator and then the content into the row widget.
void FinishListRow(QWidget* rowWidget, QHBoxLayout* content);
