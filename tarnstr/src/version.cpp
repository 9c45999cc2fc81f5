// The version of the library, as its header states it.
#include "tarnstr.h"

const char *tarnstr_version(void)
{
    return TARNSTR_VERSION_STRING;
}
