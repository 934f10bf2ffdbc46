/*
 * Turns the matrix block of a SINEX solution into a dense column-major covariance, strips a-priori
 * constraints by subtracting information matrices, and cuts out marginals. Every inversion goes
 * through factorSpd, which runs a lower Cholesky (dpotrf) and then a condition estimate (dpocon).
 * checkSpd runs it on a copy; invertSpd follows with dpotri and mirrors the result. covarianceOf
 * converts one matrix form, and the solution builders pair it with parameter values. Failures
 * carry LAPACK's 1-based info index, which is turned into a parameter name for the thrown
 * SinexError.
 */
#include "SinexCovariance.h"

#include "SinexError.h"

#include <lapacke.h>

#include <cmath>
#include <cstdio>

namespace nexal::sinex {

namespace {

// Only unconstrainedSolution compares against this, on the reciprocal condition number of N_free.
constexpr double kSingular = 1e-13;

// Maximum absolute column sum, the 1-norm that dpocon needs. For column-major {1,3,-2,4} the
// column sums are 4 and 6, giving 6.
double norm1(const std::vector<double>& a, std::size_t n) {
    double best = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += std::fabs(a[j * n + i]);
        best = std::max(best, sum);
    }
    return best;
}

void mirrorLower(std::vector<double>& a, std::size_t n) {
    // Column-major lower triangle filled by LAPACK ('L'): copy to the upper.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = j + 1; i < n; ++i)
            a[i * n + j] = a[j * n + i];
}

// Numbers are 1-based for messages, so k=4 gives "parameter 5". The type and station code are
// added only when k indexes into params.
std::string parameterName(const std::vector<SinexParameter>& params, std::size_t k) {
    if (k >= params.size())
        return "parameter " + std::to_string(k + 1);
    const SinexParameter& p = params[k];
    std::string s = "parameter " + std::to_string(k + 1) + " (" + p.type;
    if (!p.station.code.empty())
        s += " " + p.station.code;
    return s + ")";
}

} // namespace

// Cholesky factor (lower, in place) with the reciprocal condition number.
SpdOutcome factorSpd(std::vector<double>& a, std::size_t n) {
    // With n == 0 the result is info 0 and rcond 0.
    SpdOutcome out;
    if (n == 0)
        return out;
    // Taken before dpotrf overwrites the lower triangle with the factor, because dpocon needs the
    // norm of the original matrix.
    const double anorm = norm1(a, n);
    const lapack_int nn = static_cast<lapack_int>(n);
    out.info = LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', nn, a.data(), nn);
    // On failure rcond stays 0 and `a` holds a partial factor.
    if (out.info == 0)
        LAPACKE_dpocon(LAPACK_COL_MAJOR, 'L', nn, a.data(), nn, anorm, &out.rcond);
    return out;
}

SpdOutcome checkSpd(const std::vector<double>& a, std::size_t n) {
    // The copy is factored, so the caller's matrix is left as it was.
    std::vector<double> l = a;
    return factorSpd(l, n);
}

SpdOutcome invertSpd(std::vector<double>& a, std::size_t n) {
    SpdOutcome out = factorSpd(a, n);
    if (out.info != 0 || n == 0)
        return out;
    const lapack_int nn = static_cast<lapack_int>(n);
    // The inverse is formed in the lower triangle only. rcond is kept from the factorization, and
    // a matrix and its inverse have the same condition number.
    out.info = LAPACKE_dpotri(LAPACK_COL_MAJOR, 'L', nn, a.data(), nn);
    // dpotri with 'L' leaves the upper triangle holding the original matrix, so without this copy
    // the two triangles would disagree.
    mirrorLower(a, n);
    return out;
}

std::vector<double> covarianceOf(const SinexMatrix& m, std::size_t n, const std::string& file,
                                 const std::vector<SinexParameter>& params) {
    std::vector<double> c = m.values;
    switch (m.form) {
    case MatrixForm::Covariance:
        break;
    // The diagonal holds standard deviations. With s=(2,3) and r_01=0.5 this gives C_00=4, C_11=9
    // and C_01=0.5·2·3=3. s is saved first because the loop overwrites the diagonal.
    case MatrixForm::Correlation: {
        std::vector<double> s(n);
        for (std::size_t i = 0; i < n; ++i)
            s[i] = c[i * n + i];
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i)
                c[j * n + i] = i == j ? s[i] * s[i] : c[j * n + i] * s[i] * s[j];
        break;
    }
    case MatrixForm::Information: {
        const SpdOutcome o = invertSpd(c, n);
        // LAPACK's 1-based info is made 0-based here; parameterName adds the one back.
        if (o.info != 0)
            throw sinexError(file, m.line,
                             "the normal matrix (INFO) is not positive definite at " +
                                 parameterName(params, static_cast<std::size_t>(o.info) - 1) +
                                 "; it cannot be inverted to a covariance");
        break;
    }
    }
    return c;
}

ParameterSolution publishedSolution(const SinexFile& f) {
    ParameterSolution s;
    const std::size_t n = f.size();
    s.x.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        s.x[i] = f.estimate[i].value;
    s.cov = covarianceOf(f.matrixEstimate, n, f.name, f.estimate);
    return s;
}

ParameterSolution aprioriSolution(const SinexFile& f) {
    if (f.apriori.empty())
        throw sinexError(f.name, 0, "no SOLUTION/APRIORI block for the a-priori session");
    if (!f.matrixApriori.present)
        throw sinexError(f.name, 0, "no SOLUTION/MATRIX_APRIORI block for the a-priori session");
    ParameterSolution s;
    const std::size_t n = f.size();
    s.x.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        s.x[i] = f.apriori[i].present ? f.apriori[i].value : f.estimate[i].value;
    s.cov = covarianceOf(f.matrixApriori, n, f.name, f.estimate);
    return s;
}

ParameterSolution unconstrainedSolution(const SinexFile& f, double& rcond) {
    if (!f.matrixApriori.present)
        throw sinexError(f.name, 0,
                         "no SOLUTION/MATRIX_APRIORI block: there are no constraints to remove");
    const std::size_t n = f.size();
    const ParameterSolution est = publishedSolution(f);

    // N_est = C_est^-1
    std::vector<double> nEst = est.cov;
    const SpdOutcome oe = invertSpd(nEst, n);
    if (oe.info != 0)
        throw sinexError(f.name, f.matrixEstimate.line,
                         "SOLUTION/MATRIX_ESTIMATE is not positive definite at " +
                             parameterName(f.estimate, static_cast<std::size_t>(oe.info) - 1));

    // N_apr: the a-priori information, zero for unconstrained parameters.
    std::vector<double> nApr(n * n, 0.0);
    // An INFO block is already N_apr, zeros included, so no inversion is needed.
    if (f.matrixApriori.form == MatrixForm::Information) {
        nApr = f.matrixApriori.values;
    } else {
        const std::vector<double> cApr = covarianceOf(f.matrixApriori, n, f.name, f.estimate);
        // Only parameters with a nonzero a-priori variance are inverted; the others keep zero rows
        // and columns in nApr. For example, n=4 with held={0,2} inverts the 2×2 block of rows and
        // columns 0 and 2.
        std::vector<std::size_t> held;
        for (std::size_t i = 0; i < n; ++i)
            if (cApr[i * n + i] != 0.0)
                held.push_back(i);
        const std::size_t m = held.size();
        std::vector<double> sub(m * m);
        for (std::size_t j = 0; j < m; ++j)
            for (std::size_t i = 0; i < m; ++i)
                sub[j * m + i] = cApr[held[j] * n + held[i]];
        // If m is 0 this returns info 0 and nApr stays all zero.
        const SpdOutcome oa = invertSpd(sub, m);
        // info indexes `sub`, so it is mapped back through `held` to the parameter row.
        if (oa.info != 0)
            throw sinexError(f.name, f.matrixApriori.line,
                             "SOLUTION/MATRIX_APRIORI is not positive definite at " +
                                 parameterName(f.estimate, held[static_cast<std::size_t>(oa.info) - 1]));
        for (std::size_t j = 0; j < m; ++j)
            for (std::size_t i = 0; i < m; ++i)
                nApr[held[j] * n + held[i]] = sub[j * m + i];
    }

    // N_free = N_est - N_apr, C_free = N_free^-1
    ParameterSolution free;
    free.cov.resize(n * n);
    for (std::size_t k = 0; k < n * n; ++k)
        free.cov[k] = nEst[k] - nApr[k];
    // free.cov holds N_free until this call replaces it with C_free.
    const SpdOutcome of = invertSpd(free.cov, n);
    if (of.info != 0)
        throw sinexError(f.name, f.matrixApriori.line,
                         "removing the constraints leaves a normal matrix that is not positive "
                         "definite (at " +
                             parameterName(f.estimate, static_cast<std::size_t>(of.info) - 1) +
                             "): the constraints carried the datum of the solution; keep them");
    // rcond is written before the singularity check, so a caller that catches the error still
    // receives the value.
    rcond = of.rcond;
    // Below ~1000 eps the Cholesky factor exists by rounding alone: the
    // free solution has a datum defect (a constraint removed that defined
    // the frame) and C_free would hold noise of arbitrary size.
    if (rcond < kSingular) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1e", rcond);
        throw sinexError(f.name, f.matrixApriori.line,
                         std::string("removing the constraints leaves a numerically singular normal "
                                     "matrix (reciprocal condition number ") +
                             text + "): the constraints carried the datum of the solution; keep them");
    }

    // x_free = x_apr + C_free N_est (x_est - x_apr)
    std::vector<double> d(n), t(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // Parameters without an a-priori value get d=0, so their estimate does not feed into the
        // correction.
        const double apr = f.apriori.empty() || !f.apriori[i].present ? est.x[i] : f.apriori[i].value;
        d[i] = est.x[i] - apr;
    }
    // t = N_est·d; nEst already holds C_est⁻¹ from the inversion above.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i)
            t[i] += nEst[j * n + i] * d[j];
    free.x.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double apr = f.apriori.empty() || !f.apriori[i].present ? est.x[i] : f.apriori[i].value;
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            sum += free.cov[j * n + i] * t[j];
        // x_free = x_apr + C_free·t, with the same fallback to the estimate as in d.
        free.x[i] = apr + sum;
    }
    return free;
}

// The output follows the order of `rows`: with rows={5,6,7}, out.cov[j*3+i] is
// s.cov[rows[j]*n+rows[i]].
ParameterSolution marginal(const ParameterSolution& s, const std::vector<std::size_t>& rows) {
    const std::size_t n = s.size();
    const std::size_t m = rows.size();
    ParameterSolution out;
    out.x.resize(m);
    out.cov.resize(m * m);
    for (std::size_t j = 0; j < m; ++j) {
        out.x[j] = s.x[rows[j]];
        for (std::size_t i = 0; i < m; ++i)
            out.cov[j * m + i] = s.cov[rows[j] * n + rows[i]];
    }
    return out;
}

} // namespace nexal::sinex
