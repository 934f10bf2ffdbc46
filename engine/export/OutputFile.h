// Writing one result output to its file.
//
// Every writer renders into a std::ostream; writeOutputFile renders into a
// memory buffer first and writes the file only from a complete rendering, so
// a failing writer leaves no half file behind, and a caller that commits
// files atomically (write to a temporary name, rename) can take the buffer
// from renderOutput instead. (For the largest output, a full SINEX
// covariance of thousands of points, the buffer is of the file's size; a
// committing writer that streams to a temporary file can hand the writers
// its std::ostream directly.)
//
// Errors: OutputFileError, whose text names the file and the system's
// reason ("cannot write NET.geojson: No such file or directory"). A renderer
// that finds the network unfit for its format throws OutputFileError with
// the reason; writeOutputFile puts the file's name in front.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace nexal {

class OutputFileError : public std::runtime_error {
public:
    explicit OutputFileError(const std::string& text) : std::runtime_error(text) {}
};

using OutputRenderer = std::function<void(std::ostream&)>;

// The bytes `render` writes.
std::string renderOutput(const OutputRenderer& render);

// Renders, then writes the bytes to `path` (created or truncated).
void writeOutputFile(const std::filesystem::path& path, const OutputRenderer& render);

} // namespace nexal
