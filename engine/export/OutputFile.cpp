#include "export/OutputFile.h"

#include <algorithm>
#include <exception>
#include <ios>
#include <sstream>
#include <streambuf>
#include <vector>

namespace nexal {

namespace {

// The bytes of a renderer on their way into an AtomicFile: gathered in a
// buffer of kChunk bytes, each full buffer handed to the file. A file that
// outgrows one buffer is streamed to the disk from then on
// (AtomicFile::streamToDisk), so its memory stays that of the buffers
// whatever its size. A failing write is kept and rethrown by rethrowFailure.
class AtomicFileBuffer final : public std::streambuf {
public:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;  // a multiple of 4096

    explicit AtomicFileBuffer(AtomicFile& file) : file_(file), buffer_(kChunk) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

    // Hands the buffered bytes to the file.
    void flush() {
        if (pptr() != pbase()) {
            if (streamed_) file_.streamToDisk();
            file_.write(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

    void rethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

protected:
    int_type overflow(int_type c) override {
        try {
            streamed_ = true;
            flush();
        } catch (...) {
            failure_ = std::current_exception();
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n) {
            const std::streamsize room = epptr() - pptr();
            if (room == 0) {
                if (traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof()))
                    return done;
                continue;
            }
            const std::streamsize take = std::min(room, n - done);
            std::copy_n(s + done, take, pptr());
            pbump(static_cast<int>(take));
            done += take;
        }
        return done;
    }

private:
    AtomicFile& file_;
    std::vector<char> buffer_;
    bool streamed_ = false;  // the file has outgrown one buffer
    std::exception_ptr failure_;
};

} // namespace

std::string renderOutput(const OutputRenderer& render) {
    std::ostringstream buffer;
    render(buffer);
    return std::move(buffer).str();
}

void writeOutputFile(const std::filesystem::path& path, const OutputRenderer& render,
                     OutputFaults* faults) {
    AtomicFile file(path.string(), faults);
    AtomicFileBuffer buffer(file);
    std::ostream out(&buffer);
    out.exceptions(std::ios_base::badbit);  // a failing disk stops the renderer
    try {
        render(out);
    } catch (const std::ios_base::failure&) {
        buffer.rethrowFailure();
        throw;
    } catch (const OutputFileError& unfit) {
        buffer.rethrowFailure();  // the disk's failure, if that stopped the renderer
        if (!unfit.path().empty()) throw;
        throw OutputFileError("cannot write " + path.string() + ": " + unfit.what());
    }
    buffer.rethrowFailure();
    buffer.flush();
    file.commit();
}

} // namespace nexal
