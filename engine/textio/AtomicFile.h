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
// Large outputs (the cofactor file: hundreds of MB) can be streamed to the
// disk while they are written, see streamToDisk().
//
// A final name that is a symbolic link is written through the link (the
// link's target is replaced), as opening the link for writing would do. An
// existing final file keeps its permission bits.
#pragma once

#include "textio/OutputFaults.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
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

    // Appends bytes to the temporary file (unbuffered unless streamed:
    // callers hand over large pieces). Each call is one write of the fault
    // hook.
    void write(std::string_view bytes);
    // For a large file written in one sequential pass: from now on write()
    // gathers the bytes in one aligned buffer of `blockBytes` (a multiple of
    // kDirectAlignment) and hands each full buffer to the disk past the page
    // cache (O_DIRECT), and every `syncBytes` the data written so far is made
    // durable (fdatasync), so that the disk works while the caller goes on
    // and commit()'s fsync has little left. Why past the page cache: on a
    // virtual machine that returns freed memory to its host, every fresh page
    // of the page cache costs the host a fault on first touch; 800 MB written
    // through the cache took 2.2-2.5 s there, straight from one reused buffer
    // 0.6-0.9 s. A file system that refuses O_DIRECT (or a write it rejects)
    // gets the same bytes through the page cache. The rest of the buffer is
    // written by commit(); a file that is not committed is removed as ever.
    static constexpr std::size_t kDirectAlignment = 4096;
    void streamToDisk(std::size_t blockBytes = std::size_t{8} << 20,
                      std::size_t syncBytes = std::size_t{64} << 20);
    // For a library that creates and writes the file itself, by its name
    // (GDAL refuses to create a GeoPackage over an existing file): removes
    // the empty temporary file and leaves its name to the library, which
    // writes temporaryPath() and closes it. commit() then syncs what the
    // library left there and renames it into place; an uncommitted file is
    // removed as ever. write() may not be called after it.
    void handOver();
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
    void writeOut(const char* data, std::size_t size);
    void writeStagedBlock();
    void setDirect(bool on);

    struct FreeDeleter {
        void operator()(char* p) const { std::free(p); }
    };

    std::string path_;       // the final name as given (messages)
    std::string target_;     // the name replaced on commit (a link resolved)
    std::string temporary_;
    OutputFaults* faults_;
    std::string role_;
    int fd_ = -1;
    bool committed_ = false;
    bool handedOver_ = false;
    // Streaming (streamToDisk): the aligned buffer, its size and fill, the
    // bytes written since the last fdatasync, and whether O_DIRECT is on.
    std::unique_ptr<char, FreeDeleter> stage_;
    std::size_t stageSize_ = 0;
    std::size_t staged_ = 0;
    std::size_t syncBytes_ = 0;
    std::size_t unsynced_ = 0;
    std::size_t written_ = 0;  // bytes handed to the kernel (the file offset)
    bool direct_ = false;
    bool directRefused_ = false;
};

} // namespace nexal
