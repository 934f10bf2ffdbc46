// Where the observation equations of the sessions go: the normal equations
// N x = n of the network, received as 3 x 3 blocks of point pairs and
// 3-vectors of points.
//
// Unknowns 3k-2, 3k-1, 3k are dX, dY, dZ of network point k (1-based). A
// back end may store N as it likes (dense, sparse by blocks, distributed);
// it must add every contribution as given, in the order given: the dense
// back end adds each element into its matrix exactly as the accumulation
// did before the seam existed, so that its sums, and the report, keep their
// bits.
#pragma once

namespace nexal {

class NormalEquationSink {
public:
    virtual ~NormalEquationSink() = default;

    // N(3k-3+r, 3l-3+c) += block[r + 3c], r, c = 0..2 (one addition per
    // element, so the order within the block does not matter).
    virtual void addBlock(int k, int l, const double* block) = 0;
    // N(3k-3+r, 3l-3+c) -= block[r + 3c] (the -I of a baseline's reference
    // point; x - w is x + (-w) to the bit, but a back end need not negate).
    virtual void subtractBlock(int k, int l, const double* block) = 0;
    // n(3k-3+r) += v[r], r = 0..2.
    virtual void addRhs(int k, const double* v) = 0;
    // n(3k-3+r) -= v[r], r = 0..2.
    virtual void subtractRhs(int k, const double* v) = 0;

    // A full-width contribution of the literal reference kernels:
    // n(j) += rhs(j), then N(i, j) += block(i, j) for i = 1..columns, for
    // j = 1..columns in turn (block column-major, leading dimension ld).
    virtual void addFullWidth(const double* block, int ld, const double* rhs, int columns) = 0;
};

} // namespace nexal
