// "AUS ALLEN SESSIONS BERECHNETE WERTE": the closing summary of the
// observation analysis.
//
// omegaSum and redundancySum are the sums of the sessions' omega shares
// (v^T P v) and redundancy shares (traces of Qvv P). For a correctly solved
// network they reproduce the weighted square sum Omega and the total
// redundancy f of the adjustment, up to rounding; printing them next to each
// other in the report is a check of the whole computation.
#pragma once

namespace nexal {

// sigma0, or sqrt(omegaSum / redundancySum) when redundancySum > 1. The
// bound is one, not zero: a network with at most one redundant observation
// gets no variance estimate of its own.
double globalSigma(double omegaSum, double redundancySum, double sigmaPrior);

}  // namespace nexal
