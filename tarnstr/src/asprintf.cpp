// asprintf: formats into a new block of exactly the size needed.
//
// The name and signature are the C library's, so this file sees only the C
// library's declaration and defines the function to match it exactly (with
// glibc, C++ declares it noexcept); tarnstr.h redeclares it, and compilers
// differ in whether such a redeclaration keeps the noexcept.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "libc_names.h"

extern "C" {

__attribute__((visibility("default"))) int asprintf(char **text_out, const char *format, ...)
    TARNSTR_LIBC_NOEXCEPT
{
    if (text_out == nullptr)
        return -1;
    *text_out = nullptr;
    if (format == nullptr)
        return -1;
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int length = vsnprintf(nullptr, 0, format, arguments);
    char *text = length >= 0 ? static_cast<char *>(malloc(static_cast<size_t>(length) + 1))
                             : nullptr;
    int written = text != nullptr
                      ? vsnprintf(text, static_cast<size_t>(length) + 1, format, again)
                      : -1;
    va_end(again);
    va_end(arguments);
    if (written < 0 || written != length) {
        free(text);
        return -1;
    }
    *text_out = text;
    return written;
}

} // extern "C"
