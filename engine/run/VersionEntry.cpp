// C entry NEXALVersion (declared in nexal.h): the version this library was
// built as, from the same generated macros a caller's header holds.
#include "run/nexal.h"

extern "C" const char* NEXALVersion(int* major, int* minor, int* patch) {
    if (major != nullptr) *major = NEXAL_VERSION_MAJOR;
    if (minor != nullptr) *minor = NEXAL_VERSION_MINOR;
    if (patch != nullptr) *patch = NEXAL_VERSION_PATCH;
    return NEXAL_VERSION_STRING;
}
