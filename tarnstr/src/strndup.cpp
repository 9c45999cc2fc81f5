// strndup: a copy of at most `length` bytes of a text in a new block of
// exactly length + 1 bytes, NUL from the end of the text to the last byte.
//
// This file deliberately does not include <string.h> and is compiled with
// -fno-builtin-strndup: the C library declares the source argument
// non-null, and the compiler would otherwise delete the null check below,
// turning strndup(NULL, n) into a crash. The declaration is repeated here
// for the same reason (tarnstr.h includes <string.h>).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "libc_names.h"

extern "C" __attribute__((visibility("default"))) char *strndup(const char *source,
                                                                size_t length)
    TARNSTR_LIBC_NOEXCEPT;

char *strndup(const char *source, size_t length) TARNSTR_LIBC_NOEXCEPT
{
    if (source == nullptr || length == SIZE_MAX)
        return nullptr;
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy == nullptr)
        return nullptr;
    size_t text = 0;
    while (text < length && source[text] != '\0')
        ++text;
    __builtin_memcpy(copy, source, text);
    __builtin_memset(copy + text, 0, length + 1 - text);
    return copy;
}
