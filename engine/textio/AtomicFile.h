// AtomicFile: an output file that is complete or absent.
//
// The exchange files and every other output consumed by other programs are
// written under a temporary name in the folder of the final file, flushed to
// the disk (fsync) and renamed over the final name only when complete
// (rename(2) replaces the name atomically within one file system). Until
// commit() the final name keeps whatever it held before, so a failed,
// cancelled or killed run leaves either the previous good file or no file.
//
// Temporary name: "<final name>.nexal-tmp-<pid>-<6 hex digits>" in the same
// folder. A run that is killed (SIGKILL, power cut) cannot remove its
// temporary file; the next AtomicFile for the same final name removes every
// such leftover whose process no longer exists (a concurrent run's file, whose
// process is alive, is left alone).
//
// The destructor of an uncommitted file removes the temporary file, so every
// error path that unwinds the stack cleans up. Failures throw
// OutputFileError with the final path and the system's reason.
//
// A final name that is a symbolic link is written through the link (the
// link's target is replaced), as opening the link for writing would do. An
// existing final file keeps its permission bits.
#pragma once

#include "textio/OutputFaults.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace nexal {

class OutputFileError : public std::runtime_error {
public:
    // "<path>: <what> (<the system's reason for error>)"
    OutputFileError(const std::string& path, const std::string& what, int error);
    // A reason that is not the system's (e.g. a network unfit for a format).
    explicit OutputFileError(const std::string& text) : std::runtime_error(text), error_(0) {}
    const std::string& path() const { return path_; }
    int error() const { return error_; }

private:
    std::string path_;
    int error_;
};

class AtomicFile {
public:
    // Creates the temporary file beside `path` (after removing leftovers of
    // dead runs). `faults` (may be null) is the test hook of the run; `role`
    // names the file in messages: "<path>: <role> cannot be written (<reason>)".
    explicit AtomicFile(std::string path, OutputFaults* faults = nullptr,
                        std::string role = "the output file");
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends bytes to the temporary file (unbuffered: callers hand over
    // large pieces).
    void write(std::string_view bytes);
    // fsync, close, rename over the final name, fsync the folder.
    void commit();
    // Closes and removes the temporary file; the final name is untouched.
    void discard() noexcept;

    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporary_; }
    bool committed() const { return committed_; }

    // The prefix of every temporary file for `finalPath` (tests look for
    // leftovers with it).
    static std::string temporaryPrefix(const std::string& finalPath);

private:
    std::string path_;       // the final name as given (messages)
    std::string target_;     // the name replaced on commit (a link resolved)
    std::string temporary_;
    OutputFaults* faults_;
    std::string role_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace nexal
