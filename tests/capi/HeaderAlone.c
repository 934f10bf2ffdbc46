/* The public header on its own: compiled as C99 and as C++17 with every
 * warning an error (tests/CMakeLists.txt, HeaderAlone.*), including nothing
 * before it. The function below spells a caller of the names before 2.3 and
 * one of the names of 2.3, so that both keep compiling (the string.h of
 * memset comes after the header). */
#include "nexal.h"

#include <string.h>

#if !defined(NEXAL_VERSION_MAJOR) || !defined(NEXAL_VERSION_STRING) || NEXAL_VERSION < 20300
#error "nexal.h does not give the version"
#endif
#if !defined(NEXAL_COMPLETED) || !defined(NEXAL_SOLVER_SPARSE) || !defined(NEXAL_OUTPUT_CSV)
#error "a constant of the names before 2.3 is not defined"
#endif

static int ask(void* user) {
    return user != NULL;
}

int nexalHeaderAlone(const char* text, int length);

int nexalHeaderAlone(const char* text, int length) {
    /* A caller written before 2.3. */
    NexalRunRequest old;
    NexalResultsSink oldSink;
    NexalCancelCallback oldCancel = ask;
    char message[64];
    int status;
    memset(&old, 0, sizeof old);
    memset(&oldSink, 0, sizeof oldSink);
    old.structSize = (unsigned)sizeof old;
    old.text = text;
    old.length = length;
    old.solver = NEXAL_SOLVER_DENSE;
    old.cofactorFile = NEXAL_COFACTOR_NONE;
    old.cancel = oldCancel;
    oldSink.structSize = (unsigned)sizeof oldSink;
    status = NEXALRun(&old, message, (int)sizeof message);
    if (status == NEXAL_STOPPED || status == NEXAL_INPUT_FAILURE) return status;
    status = NEXALReadResults("NET.nxr", &oldSink, message, (int)sizeof message);

    /* A caller of 2.3. */
    {
        NEXALRunRequest request;
        NEXALSolver solver = NEXAL_SOLVER_SPARSE;
        NEXALStatus outcome;
        size_t needed;
        int major = 0;
        request = old; /* the same type under both names */
        request.solver = solver;
        request.varianceGrouping = NEXAL_VARIANCE_TYPE;
        outcome = NEXALCompute(&request);
        needed = NEXALMessage(NULL, 0);
        if (outcome == NEXAL_CANCELLED || outcome == NEXAL_BAD_ARGUMENT) return (int)needed;
        (void)NEXALVersion(&major, NULL, NULL);
        return major + (int)NEXALWriteResultOutput("NET.nxr", NEXAL_OUTPUT_CSV, "NET.csv");
    }
}
