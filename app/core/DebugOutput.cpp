/*
 * Defines the category, enabled from info level upwards by default.
 */
#include "app/core/DebugOutput.h"

Q_LOGGING_CATEGORY(lcLumoraDebug, "lumora", QtInfoMsg)
