#include "export/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace nexal {

std::string renderOutput(const OutputRenderer& render) {
    std::ostringstream buffer;
    render(buffer);
    return std::move(buffer).str();
}

void writeOutputFile(const std::filesystem::path& path, const OutputRenderer& render) {
    std::string bytes;
    try {
        bytes = renderOutput(render);
    } catch (const OutputFileError& unfit) {
        throw OutputFileError("cannot write " + path.string() + ": " + unfit.what());
    }
    // stdio rather than std::ofstream: errno after fopen / fwrite / fclose is
    // the system's reason, which the message must give.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw OutputFileError("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (written != bytes.size() || !closed) {
        const int reason = written != bytes.size() ? writeErrno : errno;
        throw OutputFileError("cannot write " + path.string() + ": " +
                              std::strerror(reason != 0 ? reason : EIO));
    }
}

} // namespace nexal
