// The result outputs' view of a completed run: OutputNetwork (plain values)
// from the network as read, the adjustment, the observation analysis and the
// cofactor matrix.
//
//  - Points: control-file order, name without its trailing blanks, the
//    adjusted X, Y, Z, datum flag 0 as datum point, the number of sessions
//    that observe the point, the absolute accuracies (1 sigma, with sigma0
//    and with s0).
//  - Tests of a point: the 3-D tests of the groups that test it, i.e. the
//    point of an absolute session and the baseline ending at the point in a
//    relative session (the report names a baseline's group after its end
//    point; the reference point is in every baseline of its session and is
//    not marked by them). Worst TPRIO and TPOST over the controlled groups
//    (NaN when none was controlled), rejected when any of them rejected.
//  - MAX-DP: every point named as the largest displacement of a rejected
//    group.
//  - Pairs (analysis/RelativeAccuracy.h, sessionPairs): the baselines of
//    relative sessions carry their group's TPRIO/TPOST and rejection (the
//    largest over sessions that repeat a baseline). A pair of an absolute
//    session is not tested as a difference: its tests stay NaN.
//  - The network: control file as named (trailing blanks removed), connected
//    or free, sigma0, s0, f, Omega, T, the critical value and the verdict.
//
//  - With a CRS transform: PROJ's operation is chosen for the extent of the
//    points (longitude and latitude, WGS 84) and every point and pair gets
//    its grid values (computeAccuracies).
//
// Cost: each 3 x 3 cofactor block needed is read once (computeAccuracies).
#pragma once

#include "analysis/RelativeAccuracy.h"
#include "analysis/SessionAnalysis.h"
#include "export/OutputNetwork.h"
#include "export/OutputPairs.h"
#include "model/Network.h"
#include "solve/CofactorMatrix.h"
#include "solve/NetworkAdjustment.h"

#include <memory>

namespace nexal {

// The block callable of the writers over the run's Qxx (0-based points).
CofactorBlock cofactorBlocks(const CofactorMatrix& qxx);

// The run's network without its pairs, and the pairs computed one at a time
// (export/OutputPairs.h) from the sessions and `qxx`, which must outlive it.
// Memory beyond the network: the pair list, the diagonal blocks and the
// tests of the tested baselines.
class RunOutputNetwork {
public:
    RunOutputNetwork(const NetworkInput& input, const AdjustmentResult& adjustment,
                     const AnalysisResult& analysis, const CofactorMatrix& qxx,
                     crs::CrsTransform* transform = nullptr);
    const OutputNetwork& network() const { return *network_; }
    const ComputedPairs& pairs() const { return *pairs_; }
    // The network with every pair in OutputNetwork::pairs (for the outputs
    // that draw or store them all: the plot, the results file).
    OutputNetwork withPairs() const;

private:
    std::unique_ptr<OutputNetwork> network_;  // a stable address for pairs_
    std::unique_ptr<ComputedPairs> pairs_;
};

// RunOutputNetwork(...).withPairs().
OutputNetwork outputNetworkFromRun(const NetworkInput& input, const AdjustmentResult& adjustment,
                                   const AnalysisResult& analysis, const CofactorMatrix& qxx,
                                   crs::CrsTransform* transform = nullptr);

} // namespace nexal
