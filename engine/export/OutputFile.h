// Writing one result output to its file.
//
// Every writer renders into a std::ostream; writeOutputFile hands the bytes
// on to the file through AtomicFile (temporary name, fsync, rename) while
// they are rendered, in chunks of 1 MB, and streams a file larger than that
// to the disk (AtomicFile::streamToDisk): its memory does not grow with the
// file. A failing writer or a failing disk leaves the previous file or none,
// never half a file. Each chunk handed over is one write of the fault hook
// (textio/OutputFaults.h): a file under 1 MB is one write, as it always was.
//
// Errors: OutputFileError (textio/AtomicFile.h), whose text names the file
// and the system's reason. A renderer that finds the network unfit for its
// format throws OutputFileError with the reason; writeOutputFile puts the
// file's name in front ("cannot write NET.geojson: point 'X' ...").
#pragma once

#include "textio/AtomicFile.h"
#include "textio/OutputFaults.h"

#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace nexal {

using OutputRenderer = std::function<void(std::ostream&)>;

// The bytes `render` writes.
std::string renderOutput(const OutputRenderer& render);

// Renders, then writes the bytes to `path` through AtomicFile; `faults` is
// the run's test hook (may be null).
void writeOutputFile(const std::filesystem::path& path, const OutputRenderer& render,
                     OutputFaults* faults = nullptr);

} // namespace nexal
