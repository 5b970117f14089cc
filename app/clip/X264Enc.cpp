#include "app/clip/X264Enc.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

size_t bounded_strlen(const uint8_t* bytes, size_t n) {
    if (!bytes) return 0;
    const void* zero = memchr(bytes, 0, n);
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : n;
}

int console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    return n;
}
