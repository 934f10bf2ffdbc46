// A session's contribution to the normal equations: A^T P A and A^T P l,
// handed to a NormalEquationSink block by block.
//
// A is the session's +-I pattern (model/SessionDesign.h); P the leading
// m x m block of `weight` (leading dimension ldp), l the m reduced
// observations. The sums are those of the literal full-width products (P
// taken as written, transposed in A^T P A and as is in A^T P l, as the
// reference kernels ATPA/ATPL do), formed only where A is non-zero: for the
// observation groups p, q (rows 3p-2..3p, 3q-2..3q) the block W(r, c) =
// P(3q-3+c, 3p-3+r) couples point k_p with k_q (+W), k_p with the reference
// k_r and k_r with k_q (-W), and k_r with itself (+W), in this order. Every
// element of N therefore receives its additions in the order of the
// observation rows, as in the element-wise form: the same bits.
#pragma once

#include "model/SessionDesign.h"
#include "solve/NormalEquationSink.h"

namespace nexal {

//
// The work is cut in two so that sessions can be prepared on several threads
// and handed to the sink in session order: weightedObservations forms P l
// of the observation rows (m values: the sums over b of P(a, b) l(b), in the
// order of b), addSessionToSink then hands the blocks and the right-hand
// sides to the sink. accumulateSession does both.
void weightedObservations(const SessionDesign& design, const double* weight, int ldp,
                          const double* reduced, double* weighted);
void addSessionToSink(const SessionDesign& design, const double* weight, int ldp,
                      const double* weighted, NormalEquationSink& sink);
void accumulateSession(const SessionDesign& design, const double* weight, int ldp,
                       const double* reduced, NormalEquationSink& sink);

} // namespace nexal
