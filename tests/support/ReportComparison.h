// Comparison of two reports (or exchange files) written from results that
// agree to rounding but not to the bit, as the dense and the sparse solver
// give them (their sums are formed in different orders; they agree to about
// 1e-12 relative on the test networks).
//
// Tolerance: the texts must have the same lines, and each line the same
// blank-separated fields; a field may differ only when both are numbers
// with the same number of printed decimals (and the same exponent form) and
// they differ by at most one unit in the last printed digit. That is the
// case where the unrounded values lie within rounding of a digit boundary
// (x.xx5): one rounds up, the other down. A value that is wrong by more
// than its last printed digit, any changed text, a missing or extra line,
// fails.
#pragma once

#include <string>

namespace nexal::test {

// Empty when the texts agree within the tolerance; else the first
// difference: line number and both lines.
std::string differenceBeyondRounding(const std::string& expected, const std::string& actual);

// Comparison of a file written with full-precision numbers (GeoJSON, CSV,
// results file dumps) with one stored from an earlier run, on any processor.
// The last bits of such numbers follow the BLAS kernel that OpenBLAS picks
// for the processor (its sums run in other orders), so a stored file cannot
// be matched byte for byte across machines.
//
// Tolerance: every byte outside the numbers must be equal (names, keys,
// separators, layout, the count and order of the numbers); a number is a run
// of digits with an optional sign, point and exponent that does not continue
// a name ("P0007" is text). Two numbers agree when
//     |a − b| ≤ relative · max(|a|, |b|) + absolute,
// both given by the caller for the file's quantities (`kKernelTolerance`
// below for the run's results); NaN agrees only with NaN, and two integers
// (counts, point numbers, flags) must be equal.
struct NumberTolerance {
    double relative = 0;
    double absolute = 0;
};

// The bound on the difference of a run's results between BLAS kernels.
// Measured on the example network's GeoJSON and CSV with a map grid under
// OpenBLAS's Haswell, SkylakeX, Cooperlake, Zen, Sandybridge and Prescott
// kernels: at most 1.5e-13 relative (the grid accuracies and the test
// values, which pass through the inverse of the normal matrix; coordinates
// far less), and no difference at all in values below 1e-6. 1e-10 leaves a
// factor of 700 for other processors, compilers and networks and still
// fails a change of any result in its tenth digit; the absolute 1e-14 lets
// a value that is zero in exact arithmetic come out as rounding noise.
inline constexpr NumberTolerance kKernelTolerance{1e-10, 1e-14};

// Empty when the texts agree within `tolerance`; else the first difference:
// line number, both lines and the numbers that differ.
std::string differenceBeyondTolerance(const std::string& expected, const std::string& actual,
                                      NumberTolerance tolerance);

} // namespace nexal::test
