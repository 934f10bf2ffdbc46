// The covariance algebra of a SINEX solution: the published matrix turned
// into a covariance, the a-priori constraints removed, the marginal of a
// subset of parameters. Dense symmetric n x n arrays (both triangles held),
// LAPACK Cholesky throughout; nothing here knows files or text.
//
// Constraint removal (the solution's normal equations were augmented by the
// a-priori information N_apr = C_apr^-1 around x_apr):
//   N_free = C_est^-1 - C_apr^-1,  C_free = N_free^-1,
//   x_free = x_apr + C_free C_est^-1 (x_est - x_apr).
// Parameters absent from the a-priori matrix (zero diagonal) carry no
// a-priori information; their a-priori value then does not enter x_free.
#pragma once

#include "SinexModel.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nexal::sinex {

// Parameter values and their covariance (n x n, both triangles).
struct ParameterSolution {
    std::vector<double> x;
    std::vector<double> cov;
    std::size_t size() const { return x.size(); }
};

// Outcome of a Cholesky-based step: info > 0 names the 1-based order of the
// leading minor that is not positive definite; rcond is LAPACK's estimate of
// the reciprocal condition number in the 1-norm.
struct SpdOutcome {
    int info = 0;
    double rcond = 0.0;
};

// Inverts the symmetric positive definite matrix `a` (n x n) in place.
SpdOutcome invertSpd(std::vector<double>& a, std::size_t n);

// Cholesky test of positive definiteness (a is not changed).
SpdOutcome checkSpd(const std::vector<double>& a, std::size_t n);

// The covariance the matrix stands for: COVA as given, CORR with the
// standard deviations on its diagonal (C_ij = r_ij s_i s_j), INFO inverted.
// Throws SinexError (naming the file, the block line and the parameter) when
// an INFO matrix is not positive definite.
std::vector<double> covarianceOf(const SinexMatrix& m, std::size_t n, const std::string& file,
                                 const std::vector<SinexParameter>& params);

// The published solution: SOLUTION/ESTIMATE with MATRIX_ESTIMATE.
ParameterSolution publishedSolution(const SinexFile& f);

// The a-priori block as a solution: SOLUTION/APRIORI with MATRIX_APRIORI.
ParameterSolution aprioriSolution(const SinexFile& f);

// The solution with the a-priori constraints removed; `rcond` receives the
// reciprocal condition number of N_free. Throws SinexError when N_free is
// not positive definite or numerically singular (reciprocal condition number
// below 1e-13): the constraints carried the datum.
ParameterSolution unconstrainedSolution(const SinexFile& f, double& rcond);

// x and C of the parameters `rows` (0-based): the sub-block of the
// covariance, i.e. the marginal distribution.
ParameterSolution marginal(const ParameterSolution& s, const std::vector<std::size_t>& rows);

} // namespace nexal::sinex
