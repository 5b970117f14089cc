#pragma once

// The teacher list of a second-platform user, asked for a recording start and
// answered on the GUI thread within a bound. GUI thread.

#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "app/portal/PlatformRecords.h"

// Asks the platform for userId's teachers. done runs once, on the GUI thread
// and only while context lives: with the list when the platform answered
// "10000", with an empty list when the request failed or was refused, or when
// no answer came within limitMs. An answer after that is dropped.
void RequestTeacherList(QObject* context, const std::string& userId, int limitMs,
                        std::function<void(const std::vector<TeacherInfo>&)> done);
