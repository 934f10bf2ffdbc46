#include "model/SessionInversion.h"

#include "linalg/NetworkInversion.h"

namespace nexal {

void invertSessionCovariance(SessionData& session, int order, bool referenceKernels,
                             PivotWork& pivots, PivotEvents& events) {
    if (order <= 0) return;
    if (blockedSessionKernels(session.pointCount, referenceKernels))
        // a covariance is positive definite
        invertNormalMatrix(session.sessionMatrix.data(), session.matrixLd, order, true, pivots,
                           events);
    else
        MINV(session.sessionMatrix.data(), session.matrixLd, order, pivots, events);
}

}  // namespace nexal
