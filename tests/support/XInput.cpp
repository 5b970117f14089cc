/*
 * Runs xdotool as a child process and waits for it.
 */
#include "tests/support/XInput.h"

#include <QProcess>

namespace testsupport {

int Xdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args); }

}  // namespace testsupport
