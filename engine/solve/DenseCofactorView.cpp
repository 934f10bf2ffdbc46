#include "solve/DenseCofactorView.h"

#include <algorithm>

namespace nexal {

void DenseCofactorView::block(int k, int l, double* out) const {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[r + 3 * c] = data_[at(3 * k - 2 + r, 3 * l - 2 + c)];
}

void DenseCofactorView::multiplySparse(const double* z, std::span<const int> columns,
                                       double* dx) const {
    std::fill(dx, dx + order_, 0.0);
    for (const int j : columns) {
        const double zj = z[j - 1];
        const double* column = data_ + at(1, j);
        for (int i = 0; i < order_; ++i) dx[i] += column[i] * zj;
    }
}

std::span<const double> DenseCofactorView::row(int i, std::vector<double>& buffer) const {
    const auto n = static_cast<std::size_t>(order_);
    // Row i is column i when the matrix is exactly symmetric.
    if (symmetric_) return {data_ + at(1, i), n};
    buffer.resize(n);
    for (int j = 1; j <= order_; ++j) buffer[static_cast<std::size_t>(j - 1)] = data_[at(i, j)];
    return {buffer.data(), n};
}

const double* DenseCofactorView::dense(int& ld) const {
    ld = static_cast<int>(ld_);
    return data_;
}

} // namespace nexal
