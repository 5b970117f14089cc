#pragma once

// The skin layer's global resources: the resource folder ("themes/default"
// beside the program) and its "global.xml" with the named fonts and colours
// that the skins refer to. One per process, GUI thread only.
//
// global.xml:
//   <Global>
//     <Font id="..." name="family" size="pixels" bold="true" default="true"/>
//     <Color name="..." value="#AARRGGBB"/>
//   </Global>

#include <QColor>
#include <QFont>
#include <QString>

namespace ui {

class GlobalManager {
public:
    // Reads resourceFolder + "/global.xml". False (with a log line) when the
    // folder or the file is missing or the file is not well-formed.
    static bool Startup(const QString& resourceFolder);
    static void Shutdown();

    // The folder given to Startup, without a trailing '/'.
    static QString ResourcePath();

    // The font of that id; the default font for an empty or unknown id.
    static QFont GetFont(const QString& id);
    // A colour written "#AARRGGBB" / "#RRGGBB", or the name of a global colour.
    // Invalid when it is neither.
    static QColor GetColor(const QString& text);

    // The main monitor's dots per inch, as the window found it (96 default).
    static void SetDpi(int dpi);
    static int Dpi();
};

}  // namespace ui
