#pragma once

// The looks and pen values that both drawing tool bars (the doodle layer's
// and the whiteboard's) share: the eight pen colours by popup id, the size
// dot per pen width, the line button per line type and the button style
// sheets over the pictures under ":/toolbar/images/". GUI thread.

#include <QColor>
#include <QString>

// The colour of popup id 11-18 (alpha 255); false for any other id.
bool PenColorForId(int id, QColor* color);
// The first id of 11-18 whose colour equals color (alpha ignored), else 0.
int PenColorId(const QColor& color);
// "border-radius:2px;\nbackground-color: rgb(r, g, b);": the look of the
// colour swatch.
QString SwatchStyle(const QColor& color);
// The swatch's colour read back from its style sheet; black when it holds none.
QColor SwatchColor(const QString& style);

// The size dot of pen width 2, 4, 6 or 8: side W and corner radius R
// (4/2, 6/3, 8/4, 10/5); false for other widths.
bool SizeDotLook(int penWidth, int* side, int* radius);
// The grey round dot of side W and radius R.
QString SizeDotStyle(int side, int radius);

// The line button for line type 0-3 (solid, dashed, arrow, wave); empty for
// other types.
QString LinesButtonStyle(int lineType);
// A radio tool button drawn as its 24 x 24 indicator: normal, and selected
// for hover and checked.
QString RadioToolStyle(const char* normal, const char* selected);
// A push tool button: border image, hover and checked images.
QString PushToolStyle(const char* normal, const char* selected);
// The clear button: border image, hover and pressed images.
QString ClearButtonStyle(const char* normal, const char* selected);
// ":/toolbar/images/" + name.
QString ToolBarPicture(const char* name);

// The panel look of a tool bar: rgb(70, 70, 70), white 1 px border, 5 px
// radius, for the object of that name only.
QString ToolPanelStyle(const char* objectName);
