// A C++ program built against an installed NEXAL through its CMake package
// (find_package(Nexal CONFIG REQUIRED), Nexal::nexal): runs the control file
// given through the entry NEXALOutcome and writes the report given; refuses
// a library of another major version than its header's.
//   consumer-cxx CONTROL REPORT      exit 0 when the run completed
#include <nexal/nexal.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: consumer-cxx CONTROL REPORT\n");
        return 2;
    }
    int major = 0;
    const std::string version = NEXALVersion(&major, nullptr, nullptr);
    if (major != NEXAL_VERSION_MAJOR) {
        std::fprintf(stderr, "library %s, header %s\n", version.c_str(), NEXAL_VERSION_STRING);
        return 2;
    }
    const std::string text = std::string(argv[1]) + "," + argv[2] + ",";
    char message[512] = "";
    const int status =
        NEXALOutcome(text.c_str(), static_cast<int>(text.size()), message, sizeof message);
    std::printf("NEXAL %s: status %d %s\n", version.c_str(), status, message);
    return status == NEXAL_COMPLETED ? 0 : 1;
}
