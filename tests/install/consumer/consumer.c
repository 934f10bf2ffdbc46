/* A C program built against an installed NEXAL through pkg-config
 * (cc consumer.c $(pkg-config --cflags --libs nexal)): runs the control
 * file given through NEXALCompute and writes the report given.
 *   consumer-c CONTROL REPORT      exit 0 when the run completed */
#include <nexal/nexal.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    char text[2 * NEXAL_PATH_LENGTH + 3];
    char message[512];
    NEXALRunRequest request;
    NEXALStatus status;
    if (argc != 3) {
        fprintf(stderr, "usage: consumer-c CONTROL REPORT\n");
        return 2;
    }
    snprintf(text, sizeof text, "%s,%s,", argv[1], argv[2]);
    memset(&request, 0, sizeof request);
    request.structSize = (unsigned)sizeof request;
    request.text = text;
    request.length = (int)strlen(text);
    status = NEXALCompute(&request);
    NEXALMessage(message, sizeof message);
    printf("NEXAL %s: status %d %s\n", NEXALVersion(NULL, NULL, NULL), (int)status, message);
    return status == NEXAL_COMPLETED ? 0 : 1;
}
