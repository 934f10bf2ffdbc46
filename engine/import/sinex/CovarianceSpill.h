// Scratch store of the import's session covariances: raw doubles appended
// to one file while the files are read, taken back one session at a time
// when the input set is written, so that the import holds one session's
// covariance at a time however many files it reads (520 weekly files of
// 1,000 stations are 37 GB of covariance).
//
// The file lives inside the import's temporary output folder and is removed
// by remove() or the destructor, so it never outlives the import. Cost: one
// sequential write and one read of 8 bytes per element, through the page
// cache. Failures (disk full, a short read) are SinexError naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace nexal::sinex {

class CovarianceSpill {
public:
    // Where one put() landed: byte offset and number of doubles.
    struct Span {
        std::uint64_t offset = 0;
        std::size_t count = 0;
    };

    // Creates `path` (which must not exist). Throws SinexError.
    explicit CovarianceSpill(std::filesystem::path path);
    ~CovarianceSpill();
    CovarianceSpill(const CovarianceSpill&) = delete;
    CovarianceSpill& operator=(const CovarianceSpill&) = delete;

    // Appends `values`; throws SinexError when they cannot be written.
    Span put(const std::vector<double>& values);
    // Reads back what put() returned as `span` into `values` (resized).
    void take(const Span& span, std::vector<double>& values) const;
    // Closes and deletes the file; later calls do nothing.
    void remove();

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t end_ = 0;
};

} // namespace nexal::sinex
