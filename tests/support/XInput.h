#pragma once

// Pointer and keys on the test's X display, through xdotool.

#include <QStringList>

namespace testsupport {

// Runs xdotool with args; its exit code.
int Xdotool(const QStringList& args);

}  // namespace testsupport
