#include "solve/SolverBackend.h"

#include "solve/DenseBackend.h"
#include "solve/SparseBackend.h"

#include <stdexcept>

namespace nexal {

const char* solverKindName(SolverKind kind) {
    switch (kind) {
    case SolverKind::Dense: return "dense";
    case SolverKind::Sparse: return "sparse";
    }
    return "unknown";
}

std::uint64_t solverStorageBytes(SolverKind kind, std::int64_t pointCount) {
    switch (kind) {
    case SolverKind::Dense: return DenseBackend::storageBytes(pointCount);
    case SolverKind::Sparse: return SparseBackend::storageBytes(pointCount);
    }
    throw std::logic_error("unknown solver kind");
}

std::unique_ptr<SolverBackend> makeSolverBackend(SolverKind kind, int pointCount) {
    switch (kind) {
    case SolverKind::Dense: return std::make_unique<DenseBackend>(pointCount);
    case SolverKind::Sparse: return std::make_unique<SparseBackend>(pointCount);
    }
    throw std::logic_error("unknown solver kind");
}

} // namespace nexal
