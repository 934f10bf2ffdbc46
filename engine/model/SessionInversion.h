// The weight matrix of a session: its covariance (in cofactor units, the
// leading `order` x `order` block of SessionData::sessionMatrix, order 3n, or
// 3n - 3 for a relative session) replaced in place by its inverse.
//
// Sessions within the default capacity of 50 points, and every session when
// `referenceKernels`, go through MINV (Gauss-Jordan with complete pivoting,
// (order)^3 operations, one PivotEvent per pivot below 1e-10). A larger one
// goes through invertNormalMatrix (linalg/NetworkInversion.h: Cholesky, with
// MINV's own result and events wherever a pivot of MINV could fall below its
// reporting limit), the same inverse to rounding in a fraction of the time
// (order 900: a few hundredths of a second). The choice is
// blockedSessionKernels (model/Network.h). No failure: a singular matrix
// gives MINV's events, as it always did.
#pragma once

#include "linalg/MatrixKernels.h"
#include "model/Network.h"

namespace nexal {

void invertSessionCovariance(SessionData& session, int order, bool referenceKernels,
                             PivotWork& pivots, PivotEvents& events);

}  // namespace nexal
