// The version of the library, as its header states it.
#include "tarnemit.h"

const char *TEMVersion(void)
{
    return TARNEMIT_VERSION_STRING;
}
