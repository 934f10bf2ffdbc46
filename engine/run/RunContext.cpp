#include "run/RunContext.h"

#include "run/RunFailure.h"

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace nexal {

namespace {

std::uint64_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// Asks the kernel to back a large array with 2 MB pages. The first touch
// of every 4 KB page is a page fault, which costs about 12 us in a virtual
// machine: zero-filling the 288 MB normal matrix of 2,000 points took 0.75 s
// that way and 0.03 s with 2 MB pages (transparent huge pages in "madvise"
// mode; where the kernel does not offer them the advice is ignored). The
// inversion and the cofactor reads profit from the fewer TLB misses.
void adviseLargePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

int sessionMatrixOrder(int pointCount) {
    return (pointCount >= 0 && pointCount <= kSessionPointCapacity) ? 3 * pointCount : 0;
}

} // namespace

std::uint64_t requiredStorageBytes(std::int64_t pointCount, const std::vector<int>& sessionSizes) {
    // Saturating arithmetic: a first line announcing 10^12 points must give a
    // huge number, not an overflowed small one.
    const long double u = 3.0L * static_cast<long double>(pointCount) + 3.0L;
    long double bytes = 8.0L * u * u + 8.0L * 3.0L * u;           // NormalMatrix, rhs, solution
    bytes += static_cast<long double>(pointCount) * sizeof(NetworkPoint);
    bytes += 8.0L * kSessionCoordinateCapacity * kSessionCoordinateCapacity;
    for (int n : sessionSizes) {
        const long double order = sessionMatrixOrder(n);
        bytes += sizeof(SessionRecord) + 8.0L * order * order;
    }
    if (bytes >= static_cast<long double>(std::numeric_limits<std::uint64_t>::max()))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

namespace {

std::string storageRefusal(std::int64_t pointCount, const std::vector<int>& sessionSizes) {
    return "STORAGE CANNOT BE OBTAINED: " + std::to_string(pointCount) + " NETWORK POINTS AND " +
           std::to_string(sessionSizes.size()) + " SESSIONS NEED " +
           std::to_string(requiredStorageBytes(pointCount, sessionSizes)) +
           " BYTES, THE MACHINE HAS " + std::to_string(physicalMemoryBytes());
}

} // namespace

void ensureStorageAvailable(std::int64_t pointCount, const std::vector<int>& sessionSizes) {
    if (pointCount < 0)
        throw RunStop("NUMBER OF NETWORK POINTS IS NEGATIVE: " + std::to_string(pointCount));
    // Linux hands out address space freely and kills the process when the
    // pages are touched, so a request beyond the machine's memory is refused
    // here, before anything is written to the report.
    if (requiredStorageBytes(pointCount, sessionSizes) > physicalMemoryBytes())
        throw RunStop(storageRefusal(pointCount, sessionSizes));
}

void sizeRunContext(RunContext& run, int pointCount, const std::vector<int>& sessionSizes) {
    ensureStorageAvailable(pointCount, sessionSizes);
    try {
        run.pointCapacity = pointCount;
        run.sessionCapacity = static_cast<int>(sessionSizes.size());
        run.points.assign(static_cast<std::size_t>(pointCount), NetworkPoint{});
        run.sessions.assign(sessionSizes.size(), SessionRecord{});
        for (std::size_t s = 0; s < sessionSizes.size(); ++s) {
            const int order = sessionMatrixOrder(sessionSizes[s]);
            run.sessions[s].matrixLd = order > 0 ? order : 1;
            run.sessions[s].sessionMatrix.assign(static_cast<std::size_t>(order) * order, 0.0);
        }
        run.unknownCapacity = 3 * pointCount + 3;
        const auto u = static_cast<std::size_t>(run.unknownCapacity);
        // Reserved first (no page touched yet), advised, then zero-filled.
        run.NormalMatrix.reserve(u * u);
        adviseLargePages(run.NormalMatrix.data(), u * u * sizeof(double));
        run.NormalMatrix.assign(u * u, 0.0);
        run.NormalRhs.assign(u, 0.0);
        run.Solution.assign(u, 0.0);
        run.SessionWeight.assign(static_cast<std::size_t>(kSessionCoordinateCapacity) *
                                     kSessionCoordinateCapacity,
                                 0.0);
    } catch (const std::bad_alloc&) {
        run.points.clear();
        run.sessions.clear();
        run.NormalMatrix = {};
        run.NormalRhs = {};
        run.Solution = {};
        run.SessionWeight = {};
        throw RunStop(storageRefusal(pointCount, sessionSizes));
    }
    run.SigmaPrior = 0.001;
    run.SigmaPosterior = 0.001;
    run.WeightedSquareSum = 0.0;
}

} // namespace nexal
