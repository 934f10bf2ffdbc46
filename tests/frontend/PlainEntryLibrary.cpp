// A stand-in for a computation library that exports only the plain entry
// NEXAL: it writes the argument text it was given (all `length` bytes) into
// the report file, the text between its first and second comma.
#include <cstdio>
#include <string>

extern "C" __attribute__((visibility("default"))) void NEXAL(const char* text, int length) {
    const std::string argument(text, static_cast<std::size_t>(length));
    const std::size_t first = argument.find(',');
    if (first == std::string::npos) return;
    const std::size_t second = argument.find(',', first + 1);
    if (second == std::string::npos) return;
    const std::string report = argument.substr(first + 1, second - first - 1);
    if (std::FILE* file = std::fopen(report.c_str(), "wb")) {
        std::fwrite(argument.data(), 1, argument.size(), file);
        std::fclose(file);
    }
}
