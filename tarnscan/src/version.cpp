// The version of the library, as its header states it.
#include "tarnscan.h"

const char *TSCVersion(void)
{
    return TARNSCAN_VERSION_STRING;
}
