// CofactorMatrix over a dense column-major array held elsewhere (the dense
// back end's inverted normal matrix, or a test's matrix): element (i, j),
// 1-based, at data[(i - 1) + (j - 1) * ld], order 3 NP.
#pragma once

#include "solve/CofactorMatrix.h"

#include <cstddef>

namespace nexal {

class DenseCofactorView final : public CofactorMatrix {
public:
    DenseCofactorView() = default;
    // `symmetric`: the array is exactly symmetric, so a row may be read as
    // the column from contiguous memory.
    DenseCofactorView(const double* data, int ld, int order, bool symmetric = false)
        : data_(data), ld_(static_cast<std::size_t>(ld)), order_(order), symmetric_(symmetric) {}
    void setSymmetric(bool symmetric) { symmetric_ = symmetric; }

    int order() const override { return order_; }
    double element(int i, int j) const override { return data_[at(i, j)]; }
    void block(int k, int l, double* out) const override;
    void multiplySparse(const double* z, std::span<const int> columns,
                        double* dx) const override;
    bool hasAllRows() const override { return true; }
    std::span<const double> row(int i, std::vector<double>& buffer) const override;
    const double* dense(int& ld) const override;

private:
    std::size_t at(int i, int j) const {
        return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * ld_;
    }
    const double* data_ = nullptr;
    std::size_t ld_ = 1;
    int order_ = 0;
    bool symmetric_ = false;
};

} // namespace nexal
