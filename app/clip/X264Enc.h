#pragma once

// Free helpers around x264: a picture wrapper, an encoder context with a
// fixed settings block, encoding one picture into one Annex B access unit;
// and two small byte/console helpers.

#include <stdint.h>
#include <stddef.h>

// Index of the first zero byte among the first n, else n.
size_t bounded_strlen(const uint8_t* bytes, size_t n);
// Formatted text to stdout; the character count.
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
