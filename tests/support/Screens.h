#pragma once

// Screenshots of the tests, kept as artefacts: every test program saves them
// as <name>.png in one folder, "screens" beside the tests' scratch folders.

#include <QImage>
#include <QString>

class QWidget;

namespace testsupport {

// The screenshot folder, created.
QString ScreensDir();

// Saves widget->grab() as <name>.png in the screenshot folder; the image.
QImage SaveScreen(QWidget* widget, const QString& name);

// Saves the whole X screen (ImageMagick's import) as <name>.png in the
// screenshot folder; false when import fails.
bool SaveRootScreen(const QString& name);

}  // namespace testsupport
