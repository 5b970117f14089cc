#pragma once

// Pieces of form the four watermark scheme dialogs share: the 640 x 477
// window with its panel, title bar, body and 245 x 245 preview square, the
// opacity slider, the footer and the centring of their tips. GUI thread.

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

struct MarkFrame {
    QWidget* centralWidget;
    QWidget* titleWidget;
    QPushButton* closeButton;
    QWidget* mainWidget;
    QWidget* markWidget;
};

// Names and sizes the dialog, and builds its panel with the title text.
MarkFrame BuildMarkFrame(QDialog* dialog, const QString& formName, const QString& title);

QLabel* MarkLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text,
                  const char* sheet);
// A push button with the pointing-hand cursor that is never a default button.
QPushButton* MarkButton(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text,
                        const char* sheet);
// The opacity slider 0..100 at value, its percent label and, below them, the
// opacity note.
QSlider* MarkOpacitySlider(QWidget* mainWidget, int value, QLabel** transLabel);
// A note at x, y shown only while no compositing manager runs: the overlays
// are then drawn, and recorded, fully opaque whatever opacity is set.
QLabel* AddOpacityNote(QWidget* parent, int x, int y, int width);
// The separator line and the hint "录制前可手动拖水印位置" with its icon.
void AddMarkFooter(QWidget* mainWidget, const char* iconName, const char* hintName);
// Moves tip to the centre of over's frame and runs it.
void RunTipCentred(QWidget* over, QDialog* tip);

extern const char kMarkCaptionSheet[];
