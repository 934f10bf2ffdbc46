// A stand-in for a computation library whose NEXALRun writes the fields of
// the run request that the Options dialog sets into the report file (the
// text between the argument text's first and second comma), one
// "name=value" line each, and completes. Plain C I/O only: nothing that would
// keep the library resident after it is unloaded.
#include "run/nexal.h"

#include <cstdio>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int NEXALRun(const NexalRunRequest* request,
                                                               char* message, int capacity) {
    if (capacity > 0) message[0] = '\0';
    const char* first = static_cast<const char*>(std::memchr(request->text, ',', request->length));
    if (first == nullptr) return NEXAL_INPUT_FAILURE;
    const char* end = request->text + request->length;
    const char* second = static_cast<const char*>(std::memchr(first + 1, ',', end - first - 1));
    if (second == nullptr) return NEXAL_INPUT_FAILURE;
    char report[NEXAL_PATH_LENGTH + 1];
    std::snprintf(report, sizeof report, "%.*s", static_cast<int>(second - first - 1), first + 1);
    std::FILE* file = std::fopen(report, "wb");
    if (file == nullptr) return NEXAL_INPUT_FAILURE;
    auto text = [](const char* value) { return value != nullptr ? value : "(null)"; };
    std::fprintf(file,
                 "frame=%s\nepoch=%.17g\ncrs=%s\ncrsFrame=%s\nmaxSessionPoints=%d\n"
                 "varianceComponents=%s\n",
                 text(request->frame), request->epoch, text(request->crs), text(request->crsFrame),
                 request->maxSessionPoints, text(request->varianceComponents));
    std::fclose(file);
    return NEXAL_COMPLETED;
}
