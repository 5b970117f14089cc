#pragma once

// Marks a name that libTessel.so exports.
#define TESSEL_API __attribute__((visibility("default")))
#define TESSEL_CAPI extern "C" __attribute__((visibility("default")))
