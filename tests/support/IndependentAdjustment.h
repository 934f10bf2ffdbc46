// An independent adjustment of an input set, for checking the engine's
// numbers: its own file parsing (std::istream, no engine code), long double
// arithmetic, and another formulation of the least-squares problem.
//
// Connected network: each session is whitened with the Cholesky factor of
// its cofactor matrix C' = C (S F / sigma0)^2 (or of its leading 3n-3 block
// for a relative session), the whitened observation equations are stacked
// and solved by Householder QR; Omega is the squared norm of the whitened
// residuals, Qxx = R^-1 R^-T. Free network: the same whitened equations
// form the normal matrix, bordered with the datum conditions, solved and
// inverted by Gauss-Jordan elimination with partial pivoting.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nexal::test {

struct IndependentResult {
    int pointCount = 0;
    int redundancy = 0;
    long double omega = 0;
    long double sigmaPosterior = 0.001L;
    std::vector<std::string> names;
    std::vector<long double> adjusted;  // 3 NP: X, Y, Z per point
    std::vector<long double> qxx;       // 3NP x 3NP, column-major
};

IndependentResult adjustIndependently(const std::filesystem::path& folder,
                                      const std::string& control = "NET.EIN");

} // namespace nexal::test
