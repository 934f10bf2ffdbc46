/*
 * Writes an output file under a temporary name beside its final target and renames it into place
 * on commit, so the final name holds either its old content or the complete new file. The
 * constructor resolves a symbolic link, removes leftovers of dead processes and creates the
 * temporary file exclusively with a random suffix. write() appends directly, or after
 * streamToDisk() through an aligned buffer whose full blocks go out with O_DIRECT when the offset
 * allows, falling back to the page cache when refused. commit() writes the buffer rest, fsyncs,
 * closes, renames and syncs the folder; the destructor discards an uncommitted file.
 */
#include "textio/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <random>
#include <stdexcept>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nexal {

namespace {

constexpr char kTemporaryMark[] = ".nexal-tmp-";

// "a/b" gives "a", "b" gives "." and "/b" gives "/", so a bare name still yields a folder that
// opendir and the folder fsync can open.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Leftovers "<base>.nexal-tmp-<pid>-<hex>" of processes that no longer
// exist. Best effort: a folder that cannot be read is simply not cleaned.
void removeDeadLeftovers(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = baseName(target) + kTemporaryMark;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return;
    while (const dirent* entry = readdir(directory)) {
        const std::string_view name(entry->d_name);
        // For target "out.txt" the prefix is "out.txt.nexal-tmp-", matched by
        // "out.txt.nexal-tmp-4182-a0f3c1"; the name must be strictly longer than the prefix.
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        const std::string rest(name.substr(prefix.size()));
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(rest.c_str(), &end, 10);
        // The pid must be decimal digits ending at '-', positive and within int; any other name is
        // left alone.
        if (errno != 0 || end == rest.c_str() || *end != '-' || pid <= 0 || pid > INT_MAX) continue;
        // Signal 0 only probes: success or EPERM means a process with that pid exists, so only
        // ESRCH marks the file as a dead run's leftover.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        unlink((folder + "/" + std::string(name)).c_str());
    }
    closedir(directory);
}

// The file a write to `path` lands in: the target of a symbolic link.
std::string resolvedTarget(const std::string& path) {
    struct stat status {};
    // lstat, not stat: only a link itself is resolved, and a regular file or a missing name is
    // used as given.
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;  // a dangling link: replaced like a file
    std::string target(resolved);
    std::free(resolved);
    return target;
}

} // namespace

OutputFileError::OutputFileError(const std::string& path, const std::string& what, int error)
    : std::runtime_error(path + ": " + what + " (" + std::strerror(error) + ")"), path_(path),
      error_(error) {}

std::string AtomicFile::temporaryPrefix(const std::string& finalPath) {
    return finalPath + kTemporaryMark;
}

AtomicFile::AtomicFile(std::string path, OutputFaults* faults, std::string role)
    : path_(std::move(path)), target_(resolvedTarget(path_)), faults_(faults),
      role_(std::move(role) + " ") {
    removeDeadLeftovers(target_);
    struct stat existing {};
    const bool exists = stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw OutputFileError(path_, role_ + "cannot be opened for writing", EISDIR);
    // Only an existing regular file passes on its permission bits, copied with the 07777 mask
    // after creation.
    const bool keepMode = exists && S_ISREG(existing.st_mode);

    std::random_device entropy;
    // The pid in the name is what lets a later run's removeDeadLeftovers tell whether the creator
    // is still alive.
    const std::string prefix = temporaryPrefix(target_) + std::to_string(getpid()) + "-";
    // O_EXCL turns a name collision into EEXIST, which draws a new 24-bit suffix; any other error
    // throws at once, and 100 collisions in a row throw EEXIST.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(entropy()) & 0xffffffu);
        temporary_ = prefix + suffix;
        // 0666 less the umask, as fopen would create it.
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            throw OutputFileError(path_, role_ + "cannot be opened for writing", errno);
    }
    if (fd_ < 0) throw OutputFileError(path_, role_ + "cannot be opened for writing", EEXIST);
    if (keepMode) fchmod(fd_, existing.st_mode & 07777);
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

void AtomicFile::write(std::string_view bytes) {
    // handOver, commit and discard set fd_ to -1, so a write after any of them throws EBADF.
    if (fd_ < 0) throw OutputFileError(path_, role_ + "cannot be written, it is closed", EBADF);
    if (faults_ != nullptr) {
        if (const int error = faults_->next(OutputFaults::Operation::Write); error != 0)
            throw OutputFileError(path_, role_ + "cannot be written", error);
    }
    if (!stage_) {
        writeOut(bytes.data(), bytes.size());
        return;
    }
    while (!bytes.empty()) {
        // With an 8 MiB buffer holding 5 MiB, a 4 MiB write copies 3 MiB, sends the full block,
        // then stages the last 1 MiB.
        const std::size_t piece = std::min(bytes.size(), stageSize_ - staged_);
        std::memcpy(stage_.get() + staged_, bytes.data(), piece);
        staged_ += piece;
        bytes.remove_prefix(piece);
        if (staged_ == stageSize_) writeStagedBlock();
    }
}

void AtomicFile::streamToDisk(std::size_t blockBytes, std::size_t syncBytes) {
    // A second call keeps the first buffer and its sizes.
    if (stage_) return;
    if (blockBytes == 0 || blockBytes % kDirectAlignment != 0)
        throw std::invalid_argument("AtomicFile::streamToDisk: a block of " +
                                    std::to_string(blockBytes) + " bytes is not a multiple of " +
                                    std::to_string(kDirectAlignment));
    stage_.reset(static_cast<char*>(std::aligned_alloc(kDirectAlignment, blockBytes)));
    if (!stage_) throw std::bad_alloc();
    stageSize_ = blockBytes;
    syncBytes_ = syncBytes;
}

void AtomicFile::setDirect(bool on) {
    const int flags = fcntl(fd_, F_GETFL);
    // A failed attempt to turn O_DIRECT on only marks it refused so later blocks stop trying;
    // failing to turn it off throws, since the cached path is the fallback for every unaligned
    // write.
    if (flags >= 0 && fcntl(fd_, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0) {
        direct_ = on;
        return;
    }
    if (on) {
        directRefused_ = true;  // the file system keeps every write in its cache
        return;
    }
    throw OutputFileError(path_, role_ + "cannot be written", errno);
}

void AtomicFile::writeStagedBlock() {
    // O_DIRECT needs the file offset, the address and the length aligned:
    // the buffer is, and so is the offset when every earlier write was a
    // whole buffer.
    if (!direct_ && !directRefused_ && written_ % kDirectAlignment == 0) setDirect(true);
    writeOut(stage_.get(), staged_);
    unsynced_ += staged_;
    staged_ = 0;
    // syncBytes_ of 0 disables the periodic sync; with the defaults (8 MiB blocks, 64 MiB)
    // fdatasync runs after every eighth block.
    if (syncBytes_ > 0 && unsynced_ >= syncBytes_) {
        if (fdatasync(fd_) != 0) throw OutputFileError(path_, role_ + "cannot be written", errno);
        unsynced_ = 0;
    }
}

void AtomicFile::writeOut(const char* data, std::size_t left) {
    while (left > 0) {
        // A short write advances data and loops for the rest; EINTR retries the same call.
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            // The same bytes are retried through the cache, and directRefused_ keeps
            // writeStagedBlock from switching O_DIRECT back on.
            if (errno == EINVAL && direct_) {
                // A write the file system takes only through its cache (or
                // the unaligned rest of a short direct write).
                setDirect(false);
                directRefused_ = true;
                continue;
            }
            throw OutputFileError(path_, role_ + "cannot be written", errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
        written_ += static_cast<std::size_t>(written);
    }
}

void AtomicFile::handOver() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    // temporary_ keeps the name, so the library can create it and commit() or discard() find it.
    unlink(temporary_.c_str());
    handedOver_ = true;
}

void AtomicFile::commit() {
    if (committed_) return;
    // The library has written and closed the file; a read-only descriptor is enough for the fsync
    // below.
    if (handedOver_ && fd_ < 0) {
        fd_ = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw OutputFileError(path_, role_ + "cannot be written", errno);
    }
    if (fd_ < 0) throw OutputFileError(path_, role_ + "cannot be written, it is closed", EBADF);
    if (stage_ && staged_ > 0) {
        // The rest of a streamed file: its length need not be aligned.
        if (direct_) setDirect(false);
        writeOut(stage_.get(), staged_);
        staged_ = 0;
    }
    if (fsync(fd_) != 0) throw OutputFileError(path_, role_ + "cannot be written", errno);
    // fd_ is cleared before close so that discard() never closes the descriptor a second time,
    // whether close succeeds or fails.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temporary_.c_str());
        // With temporary_ cleared, discard() from the destructor does not unlink the name again.
        temporary_.clear();
        throw OutputFileError(path_, role_ + "cannot be written", error);
    }
    // The fault hook can make the rename fail without calling rename at all.
    int error = faults_ != nullptr ? faults_->next(OutputFaults::Operation::Rename) : 0;
    if (error == 0 && std::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temporary_.c_str());
        temporary_.clear();
        throw OutputFileError(path_, role_ + "cannot be renamed into place", error);
    }
    // committed_ is set before the folder sync, so the destructor leaves the renamed file alone
    // even if the sync below fails, which is ignored.
    committed_ = true;
    // Make the rename itself durable; a folder that cannot be synced (some
    // network file systems) leaves the file complete all the same.
    const int folder = open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    // After a commit the temporary name no longer exists, and the guard leaves the final file
    // untouched.
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

} // namespace nexal
