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

} // namespace nexal::test
