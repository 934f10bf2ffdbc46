#include "run/SolverChoice.h"

#include "textio/RunFailure.h"

#include <cstdio>

namespace nexal {

SolverKind chooseSolver(std::optional<SolverKind> requested, int pointCount,
                        CofactorFile cofactorFile, bool referenceKernels) {
    const bool needsDense = referenceKernels || cofactorFile == CofactorFile::Full;
    if (!requested)
        return needsDense || pointCount <= kDenseAutoPointLimit ? SolverKind::Dense
                                                                : SolverKind::Sparse;
    if (*requested == SolverKind::Sparse) {
        if (referenceKernels)
            throw InputFailure("the sparse solver was requested, but the reference kernels "
                               "(NEXAL_REFERENCE_KERNELS) need the dense solver");
        if (cofactorFile == CofactorFile::Full)
            throw InputFailure("the sparse solver was requested, but the full cofactor file "
                               "NEXAL.KOV (--cofactor full) needs the dense solver");
    }
    return *requested;
}

std::string solverChoiceText(std::optional<SolverKind> requested, SolverKind chosen,
                             int pointCount) {
    std::string text = std::string("solver: ") + solverKindName(chosen);
    if (requested) return text + " (requested)";
    text += " (auto, " + std::to_string(pointCount) + " points";
    if (chosen == SolverKind::Sparse)
        return text + " above " + std::to_string(kDenseAutoPointLimit) + ")";
    return text + (pointCount <= kDenseAutoPointLimit ? " up to " : ", needed above ") +
           std::to_string(kDenseAutoPointLimit) + ")";
}

std::string cofactorFileNote(CofactorFile choice, SolverKind solver) {
    if (choice == CofactorFile::None) return "NEXAL.KOV not written (cofactor file: none)";
    return std::string("NEXAL.KOV not written: the ") + solverKindName(solver) +
           " solver keeps only the cofactor blocks the report needs (--cofactor full takes the "
           "dense solver)";
}

void announceSolver(const std::string& text, ProgressObserver* progress, bool phaseTimes) {
    if (phaseTimes) std::fprintf(stderr, "nexal %s\n", text.c_str());
    if (progress != nullptr) progress->phase(text.c_str());
}

} // namespace nexal
