// The dense back end: N in full (order u = 3 NP + 3, leading dimension u,
// room for the datum border of a free network), inverted in place into Qxx.
//
// Inversion: invertNormalMatrix (LAPACK Cholesky, or the bordered inverse of
// a free network; accepted only when MINV could have written no pivot line,
// NetworkInversion.h), or MINV itself for the reference kernels and as the
// fallback. Storage 8 u^2 + 16 u bytes. The cofactor matrix is exactly
// symmetric after a LAPACK path (lower triangle mirrored), so a row is read
// as a column from contiguous memory; after MINV it is gathered.
#pragma once

#include "solve/DenseCofactorView.h"
#include "solve/SolverBackend.h"

#include <vector>

namespace nexal {

class DenseBackend final : public SolverBackend {
public:
    explicit DenseBackend(int pointCount);

    // NormalEquationSink
    void addBlock(int k, int l, const double* block) override;
    void subtractBlock(int k, int l, const double* block) override;
    void addRhs(int k, const double* v) override;
    void subtractRhs(int k, const double* v) override;
    void addFullWidth(const double* block, int ld, const double* rhs, int columns) override;

    // SolverBackend
    SolverKind kind() const override { return SolverKind::Dense; }
    void solve(const DatumDefinition& datum, const RunControl& control,
               PivotEvents& pivots) override;
    const CofactorMatrix& cofactor() const override { return view_; }
    std::span<const double> solution() const override;
    std::span<const double> rightHandSide() const override;

    static std::uint64_t storageBytes(std::int64_t pointCount);

private:
    std::size_t at(int i, int j) const {  // 1-based
        return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * ld_;
    }

    int coordinates_;  // 3 NP
    std::size_t ld_;   // u = 3 NP + 3
    std::vector<double> normal_;  // N, then Qxx (bordered inverse for a free network)
    std::vector<double> rhs_;
    std::vector<double> solution_;
    DenseCofactorView view_;  // Qxx: the leading 3 NP block of normal_
};

} // namespace nexal
