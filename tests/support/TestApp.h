#pragma once

// The test process's application and folders.

#include <QApplication>
#include <QString>

namespace testsupport {

// The test's scratch folder (LUMORA_TEST_TMP, else a folder named after the
// test program under the system's temporary folder), created.
QString TestTmpDir();

// The application of the test process, made on first use: its data, config
// and runtime folders under the scratch folder, the program's font names
// mapped to installed fonts, the program's default font.
QApplication* TestApp();

}  // namespace testsupport
