// Which solver back end a run takes, and what it does with NEXAL.KOV.
//
// Requested Dense or Sparse: that back end. Requested Auto (no choice):
// the dense back end up to kDenseAutoPointLimit network points, the sparse
// one above. The limit (bench/README.md): at 2,000 points the dense run
// takes about 5 s and 0.3 GB and writes the full NEXAL.KOV (0.8 GB of text);
// at 3,000 points 13-16 s, 0.7 GB and 1.8 GB of text, where the sparse path
// needs about 1 s. Up to the limit the default keeps the complete outputs of
// the dense path; above it the sparse path writes no NEXAL.KOV.
//
// Constraints: the literal reference kernels work on the dense matrix, and
// a full cofactor file needs every row of Qxx. With either, Auto takes the
// dense back end and an explicit Sparse is refused (InputFailure).
#pragma once

#include "run/RunDriver.h"

#include <string>

namespace nexal {

inline constexpr int kDenseAutoPointLimit = 2000;

SolverKind chooseSolver(std::optional<SolverKind> requested, int pointCount,
                        CofactorFile cofactorFile, bool referenceKernels);

// The one line that names the choice, e.g. "solver: sparse (auto, 3000
// points above 2000)". Shown on standard error by the phase times
// (NEXAL_PHASE_TIMES=1) and given to the progress observer as a phase of
// its own (the command line prints it with --progress).
std::string solverChoiceText(std::optional<SolverKind> requested, SolverKind chosen,
                             int pointCount);
// The note of a run that wrote no NEXAL.KOV.
std::string cofactorFileNote(CofactorFile choice, SolverKind solver);

void announceSolver(const std::string& text, ProgressObserver* progress, bool phaseTimes);

} // namespace nexal
