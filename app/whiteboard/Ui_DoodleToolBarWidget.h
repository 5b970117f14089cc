#pragma once

// The form "DoodleToolBarWidget" of the doodle tool bar: the exit button
// above a dark panel of tool buttons, the colour swatch with the size dot
// at its foot.

#include <QFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace Ui {

class DoodleToolBarWidget {
public:
    QWidget* ToolBarWidget = nullptr;
    QPushButton* ExitButton = nullptr;
    QWidget* ToolBarWidget_2 = nullptr;
    QRadioButton* ChoosedRadioButton_2 = nullptr;
    QRadioButton* RectRadioButton_2 = nullptr;
    QRadioButton* CircualRadioButton_2 = nullptr;
    QRadioButton* PaintRadioButton_2 = nullptr;
    QRadioButton* NitePenRadioButton_2 = nullptr;
    QPushButton* LinesPushButton_2 = nullptr;
    QRadioButton* TextRadioButton_2 = nullptr;
    QPushButton* DxfPushButton_2 = nullptr;
    QFrame* line_2 = nullptr;
    QPushButton* EraserPushButton_2 = nullptr;
    QPushButton* ClearPushButton_2 = nullptr;
    QWidget* widget = nullptr;
    QPushButton* OpenWidgetButton_2 = nullptr;
    QPushButton* pushButton = nullptr;

    void setupUi(QWidget* form);
};

}  // namespace Ui
