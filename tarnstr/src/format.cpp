// Bounded formatted printing: vstrcatf appends to the string in a
// fixed-size buffer, all or nothing; strprintf empties the buffer first.
//
// The C library's vsnprintf() reports the full length of the text even
// when it truncates, so one formatting pass both writes and measures. The
// buffer's string is kept intact on every refusal: a text that does not fit
// and a formatting error both leave the NUL at the append position.
#include <tarnstr.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

uint64_t vstrcatf(char *buffer, uint64_t size, uint64_t *length_out, const char *format,
                  va_list arguments)
{
    if (format == nullptr)
        return 0;
    const char *end = buffer != nullptr && size != 0
                          ? static_cast<const char *>(memchr(buffer, '\0', size))
                          : nullptr;
    uint64_t position = end != nullptr ? static_cast<uint64_t>(end - buffer) : 0;
    uint64_t room = size - position;
    int formatted = end != nullptr ? vsnprintf(buffer + position, room, format, arguments)
                                   : vsnprintf(nullptr, 0, format, arguments);
    uint64_t appended = 0;
    if (formatted < 0) {
        if (end != nullptr)
            buffer[position] = '\0';
        if (length_out != nullptr)
            *length_out = position - 1;
        return 0;
    }
    uint64_t length = static_cast<uint64_t>(formatted);
    if (end != nullptr) {
        if (length < room)
            appended = length;
        else
            buffer[position] = '\0';
    } else if (buffer != nullptr && size != 0) {
        // No NUL among the buffer's bytes: treat it as full.
        buffer[size - 1] = '\0';
        position = size - 1;
    }
    if (length_out != nullptr)
        *length_out = position + length;
    return appended;
}

uint64_t strprintf(char *buffer, uint64_t size, uint64_t *length_out, const char *format, ...)
{
    if (buffer != nullptr && size != 0)
        buffer[0] = '\0';
    va_list arguments;
    va_start(arguments, format);
    uint64_t appended = vstrcatf(buffer, size, length_out, format, arguments);
    va_end(arguments);
    return appended;
}
