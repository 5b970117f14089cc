#pragma once

// Builds the controls of a skin file below a window. A skin is XML:
//
//   <Window size="w,h">            the window's client size
//     <VBox|HBox ...> ... </VBox>  one root box, any depth of children
//   </Window>
//
// Elements: VBox, HBox, Control, Label, Button, Progress. Attributes (all
// optional): name, width, height, padding="l,t,r,b", inset="l,t,r,b" (boxes),
// childalign="center" (boxes), visible="false", bkcolor, bkimage (a picture
// file beside the skin), borderround, text, tooltip, font (an id of the
// global fonts), textcolor, align="left|center|right", hotcolor, pushedcolor,
// hottextcolor (buttons), forecolor and value (progress). Colours are
// "#AARRGGBB", "#RRGGBB" or global colour names. Anything else is an error of
// the skin. GUI thread only.

#include <QSize>
#include <QString>

class QWidget;

namespace ui {

class Box;

struct SkinResult {
    Box* root = nullptr;  // owned by the host widget
    QSize size;           // from <Window size>
    QString error;        // empty on success
};

// Reads the skin file and builds its controls as children of host.
SkinResult BuildSkin(const QString& skinFile, QWidget* host);

}  // namespace ui
