#pragma once

// The program's debug lines on Qt's debug output, in the category "lumora".
// Its debug messages are off unless a logging rule turns them on
// (QT_LOGGING_RULES="lumora.debug=true"), so a normal run keeps its console
// quiet:
//
//   qCDebug(lcLumoraDebug, "pressed (%d, %d)", x, y);

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLumoraDebug)
