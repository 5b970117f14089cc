/*
 * Fixed tables and style sheet templates turn ids, pen widths and picture names into the looks of
 * the tool bar buttons. The swatch's style sheet doubles as storage for the chosen colour:
 * SwatchStyle writes it and SwatchColor parses it back, so the two must keep the same rgb(...)
 * form.
 */
#include "app/whiteboard/ToolBarLooks.h"

#include <QRegularExpression>

namespace {

struct PenColor {
    int id;
    int r, g, b;
};

// No two rows share a colour, so an id survives the trip through PenColorForId and PenColorId.
const PenColor kPenColors[] = {
    {11, 255, 0, 9},   {12, 255, 125, 0},   {13, 255, 218, 0}, {14, 0, 155, 64},
    {15, 0, 200, 246}, {16, 186, 0, 255}, {17, 0, 0, 0},     {18, 255, 255, 255},
};

struct LinesLook {
    const char* normal;
    const char* selected;
};

// The row number is the line type, so the order of the rows matters.
const LinesLook kLines[] = {
    {"icon_zhix.png", "icon_zk_zhix_sel.png"},
    {"icon_xux.png", "icon_zk_xux_sel.png"},
    {"icon_jiant.png", "icon_zk_jiant_sel.png"},
    {"icon_bolx.png", "icon_zk_bolx_sel.png"},
};

}  // namespace

// An unknown id leaves *color untouched.
bool PenColorForId(int id, QColor* color) {
    for (const PenColor& c : kPenColors) {
        if (c.id == id) {
            *color = QColor(c.r, c.g, c.b, 255);
            return true;
        }
    }
    return false;
}

// Alpha is not compared, so a translucent version of a table colour still finds its id.
int PenColorId(const QColor& color) {
    for (const PenColor& c : kPenColors) {
        if (color.red() == c.r && color.green() == c.g && color.blue() == c.b) return c.id;
    }
    return 0;
}

QString SwatchStyle(const QColor& color) {
    return QStringLiteral("border-radius:2px;\nbackground-color: rgb(%1, %2, %3);")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue());
}

QColor SwatchColor(const QString& style) {
    // Matches the first rgb(...) with or without spaces after the commas: "rgb(255, 125, 0)" gives
    // 255, 125 and 0. An rgba(...) value does not match and ends as black.
    static const QRegularExpression rgb(QStringLiteral("rgb\\((\\d+),\\s*(\\d+),\\s*(\\d+)\\)"));
    const QRegularExpressionMatch m = rgb.match(style);
    if (!m.hasMatch()) return QColor(0, 0, 0, 255);
    return QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), 255);
}

// The radius is half the side, which makes the dot round. For other widths the outputs stay
// unwritten, so the result must be checked first.
bool SizeDotLook(int penWidth, int* side, int* radius) {
    if (penWidth != 2 && penWidth != 4 && penWidth != 6 && penWidth != 8) return false;
    *side = penWidth + 2;
    *radius = *side / 2;
    return true;
}

// arg replaces each occurrence of its marker, so one side fills both width and height.
QString SizeDotStyle(int side, int radius) {
    return QStringLiteral("background-color: rgb(144, 144, 144);\nborder-width:1px;\nwidth:%1px;\nheight:%1px;\n"
                          "border-radius:%2px;")
        .arg(side)
        .arg(radius);
}

QString ToolBarPicture(const char* name) { return QStringLiteral(":/toolbar/images/") + QLatin1String(name); }

QString LinesButtonStyle(int lineType) {
    // Guards the table index below.
    if (lineType < 0 || lineType > 3) return QString();
    return PushToolStyle(kLines[lineType].normal, kLines[lineType].selected);
}

// The two-string arg fills both markers in one pass, so a percent sign in a path is not taken for
// a marker.
QString RadioToolStyle(const char* normal, const char* selected) {
    return QStringLiteral("QRadioButton::indicator{width:24px;height:24px;}\n"
                          "QRadioButton::indicator:unchecked{image: url(%1);}\n"
                          "QRadioButton::indicator:unchecked:hover{image: url(%2);}\n"
                          "QRadioButton::indicator:checked{image: url(%2);}")
        .arg(ToolBarPicture(normal), ToolBarPicture(selected));
}

// The checked rule takes effect only on a checkable button.
QString PushToolStyle(const char* normal, const char* selected) {
    return QStringLiteral("QPushButton{border-image: url(%1);}\n"
                          "QPushButton:hover{border-image: url(%2);}\n"
                          "QPushButton:checked{border-image: url(%2);}")
        .arg(ToolBarPicture(normal), ToolBarPicture(selected));
}

// Uses pressed where PushToolStyle uses checked, so the selected picture shows on hover or while
// the button is held and does not stay afterwards.
QString ClearButtonStyle(const char* normal, const char* selected) {
    return QStringLiteral("QPushButton{border-image: url(%1);}\n"
                          "QPushButton:hover{border-image: url(%2);}\n"
                          "QPushButton:pressed{border-image: url(%2);}")
        .arg(ToolBarPicture(normal), ToolBarPicture(selected));
}

// The #name selector keeps the border and background off child widgets, so the widget's object
// name must equal the one given here.
QString ToolPanelStyle(const char* objectName) {
    return QStringLiteral("QWidget#%1{background-color: rgb(70, 70, 70);border-color: rgb(255, 255, 255);"
                          "border-style:solid;border-width:1px;border-radius:5px;}")
        .arg(QLatin1String(objectName));
}
