#include "CovarianceSpill.h"

#include "SinexError.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace nexal::sinex {

namespace {

std::string reason() { return std::strerror(errno); }

// Moves `size` bytes between `data` and the file at byte `at` through
// `transfer` (pwrite or pread), which may move fewer at a time; a failure
// says `doing` ("cannot be written") and why (`shortText` when it moved
// nothing: the disk took nothing, the file ended).
template <class Transfer, class Byte>
void transferAll(Transfer transfer, int fd, Byte* data, std::size_t size, std::uint64_t at,
                 const std::filesystem::path& path, const char* doing, const char* shortText) {
    while (size > 0) {
        const ssize_t n = transfer(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw sinexError(path.string(), 0,
                             std::string("the scratch file of the covariances ") + doing + ": " +
                                 (n == 0 ? std::string(shortText) : reason()));
        data += n;
        size -= static_cast<std::size_t>(n);
        at += static_cast<std::uint64_t>(n);
    }
}

} // namespace

CovarianceSpill::CovarianceSpill(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw sinexError(path_.string(), 0, "the scratch file of the covariances cannot be created: " + reason());
}

CovarianceSpill::~CovarianceSpill() { remove(); }

void CovarianceSpill::remove() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

CovarianceSpill::Span CovarianceSpill::put(const std::vector<double>& values) {
    const Span span{end_, values.size()};
    transferAll(::pwrite, fd_, reinterpret_cast<const char*>(values.data()),
                values.size() * sizeof(double), end_, path_, "cannot be written", "nothing written");
    end_ += values.size() * sizeof(double);
    return span;
}

void CovarianceSpill::take(const Span& span, std::vector<double>& values) const {
    values.resize(span.count);
    transferAll(::pread, fd_, reinterpret_cast<char*>(values.data()), span.count * sizeof(double),
                span.offset, path_, "cannot be read back", "it ends early");
}

} // namespace nexal::sinex
