#include "analysis/AnalysisSummary.h"

#include <cmath>

namespace nexal {


double globalSigma(double omegaSum, double redundancySum, double sigmaPrior) {
    if (redundancySum > 1.0) return std::sqrt((1.0 / redundancySum) * omegaSum);
    return sigmaPrior;
}

}  // namespace nexal
