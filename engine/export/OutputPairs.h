// The pairs of points observed together in a session (analysis/
// RelativeAccuracy.h, sessionPairs) as the result outputs give them, one at
// a time: a network of 200,000 points in sessions of 8 to 12 has about 1.5
// million pairs, so the run's writers compute each pair when they write it
// instead of holding them all.
//
//  - StoredPairs: the pairs an OutputNetwork holds (read back from a GeoJSON
//    or results file, or made by computeAccuracies).
//  - ComputedPairs: a run's pairs from its sessions and cofactor blocks;
//    holds the pair list (8 bytes and a flag a pair; made when first asked
//    for, so that a run with only a CSV never makes it), the diagonal 3 x 3
//    blocks (72 bytes a point) and the tests of the tested baselines; each
//    at(i) reads one off-diagonal block.
//  - SelectedPairs: what --output-pairs keeps of either (all, the rejected
//    ones, none).
//
// Every at(i) may be called from several threads at once (the cofactor
// reads may, solve/CofactorMatrix.h); results do not depend on the order.
#pragma once

#include "export/OutputNetwork.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace nexal {

class OutputPairs {
public:
    virtual ~OutputPairs() = default;
    virtual std::size_t size() const = 0;
    // The i-th pair, 0 <= i < size(), in sessionPairs order.
    virtual OutputPair at(std::size_t i) const = 0;
    // Whether the i-th pair is a rejected baseline (cheaper than at(i)).
    virtual bool rejected(std::size_t i) const { return at(i).rejected; }
};

class StoredPairs final : public OutputPairs {
public:
    explicit StoredPairs(const OutputNetwork& network) : pairs_(network.pairs) {}
    std::size_t size() const override { return pairs_.size(); }
    OutputPair at(std::size_t i) const override { return pairs_[i]; }

private:
    const std::vector<OutputPair>& pairs_;
};

using CofactorBlock3 = std::array<double, 9>;  // column-major, as CofactorBlock fills it

class ComputedPairs final : public OutputPairs {
public:
    // `network` (points with positions and, with a CRS, grid Jacobians;
    // sessions; sigma0, s0) and `block` must outlive this object;
    // `diagonal` holds Q_kk of every point (computePointAccuracies).
    ComputedPairs(const OutputNetwork& network, CofactorBlock block,
                  std::vector<CofactorBlock3> diagonal);

    // The group tests of the baseline between points a and b (either
    // order): TPRIO, TPOST and the rejection, as the run's adapter finds them.
    void setBaselineTest(int a, int b, double prior, double posterior, bool rejected);

    std::size_t size() const override { return list().pairs.size(); }
    OutputPair at(std::size_t i) const override;
    bool rejected(std::size_t i) const override;

private:
    struct BaselineTest {
        double prior;
        double posterior;
        bool rejected;
    };
    static std::uint64_t key(int a, int b);
    const SessionPairList& list() const;
    const BaselineTest* test(std::size_t i) const;

    const OutputNetwork& network_;
    CofactorBlock block_;
    std::vector<CofactorBlock3> diagonal_;
    mutable std::once_flag listed_;
    mutable SessionPairList list_;
    std::unordered_map<std::uint64_t, BaselineTest> tests_;
};

// --output-pairs: which pairs the GeoJSON and GeoPackage carry.
enum class PairSelection {
    Default,   // All up to kDefaultPairLimit pairs, Rejected above it
    All,
    Rejected,  // the baselines whose group a 3-D test rejected
    None,
};

// Above this many pairs the default keeps only the rejected ones. A pair is
// about 1 kB of GeoJSON and, in the GeoPackage, one row and one R-tree entry
// (GDAL 3.6 fills the R-tree row by row: about 12 us a pair on this project's
// 2-core machine, bench/README.md): 250,000 pairs are a 250 MB GeoJSON and
// a few seconds of writing, a network of some 25,000 points in sessions of
// 8-12. The user who wants more says --output-pairs all.
inline constexpr std::size_t kDefaultPairLimit = 250'000;

// The option's text ("all", "rejected", "none"; "" for Default) and back;
// parsePairSelection throws std::invalid_argument naming the value.
const char* pairSelectionName(PairSelection selection);
PairSelection parsePairSelection(const std::string& text);

class SelectedPairs final : public OutputPairs {
public:
    // Rejected looks at every pair once (rejected(i)) and keeps the indices.
    SelectedPairs(const OutputPairs& all, PairSelection selection);
    std::size_t size() const override;
    OutputPair at(std::size_t i) const override;

    // Default only: the pairs it dropped (above kDefaultPairLimit), else 0.
    std::size_t droppedByDefault() const { return dropped_; }

private:
    const OutputPairs& all_;
    bool every_ = false;
    std::vector<std::size_t> kept_;
    std::size_t dropped_ = 0;
};

// The note for standard error when the default dropped pairs; "" when not.
std::string droppedPairsNote(const SelectedPairs& selected);

} // namespace nexal
