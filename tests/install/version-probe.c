/* Prints what NEXALVersion of the library it runs with says, and the
 * header's version it was compiled with: "2.3.0 2 3 0 2.3.0". */
#include "run/nexal.h"

#include <stdio.h>

int main(void) {
    int major = -1, minor = -1, patch = -1;
    const char* version = NEXALVersion(&major, &minor, &patch);
    printf("%s %d %d %d %s\n", version, major, minor, patch, NEXAL_VERSION_STRING);
    return 0;
}
