// White-space skipping and trimming, the first white-space byte, and the
// case-insensitive search for one byte. Every result points into the
// caller's text; only chopspace writes to it (one NUL).
#include <tarnstr.h>

#include <string.h>

#include "chars.h"

using tarn::str::fold;
using tarn::str::is_line_break;
using tarn::str::is_space;

char *_skipspace(const char *text, const char *stop_set)
{
    if (text == nullptr)
        return nullptr;
    bool stops = stop_set != nullptr && stop_set[0] != '\0';
    while (*text != '\0' && is_space(*text) && !(stops && strchr(stop_set, *text) != nullptr))
        ++text;
    return const_cast<char *>(text);
}

char *chopspace(char *text)
{
    if (text == nullptr)
        return nullptr;
    char *end = text + strlen(text);
    while (end > text && is_space(end[-1]))
        --end;
    *end = '\0';
    if (end == text)
        return text;
    // The trimmed text ends in a non-space byte, so this walk stops inside it.
    while (is_space(*text) && !is_line_break(*text))
        ++text;
    return text;
}

char *strspace(const char *text)
{
    if (text == nullptr)
        return nullptr;
    for (; *text != '\0'; ++text)
        if (is_space(*text))
            return const_cast<char *>(text);
    return nullptr;
}

char *strichr(const char *text, int32_t ch)
{
    if (text == nullptr)
        return nullptr;
    int wanted = fold(static_cast<char>(ch & 0xFF));
    for (; *text != '\0'; ++text)
        if (fold(*text) == wanted)
            return const_cast<char *>(text);
    return nullptr;
}
