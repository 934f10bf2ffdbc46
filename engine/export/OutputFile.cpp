#include "export/OutputFile.h"

#include <sstream>

namespace nexal {

std::string renderOutput(const OutputRenderer& render) {
    std::ostringstream buffer;
    render(buffer);
    return std::move(buffer).str();
}

void writeOutputFile(const std::filesystem::path& path, const OutputRenderer& render,
                     OutputFaults* faults) {
    std::string bytes;
    try {
        bytes = renderOutput(render);
    } catch (const OutputFileError& unfit) {
        throw OutputFileError("cannot write " + path.string() + ": " + unfit.what());
    }
    AtomicFile file(path.string(), faults);
    file.write(bytes);
    file.commit();
}

} // namespace nexal
