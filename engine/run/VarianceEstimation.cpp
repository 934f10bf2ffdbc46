#include "run/VarianceEstimation.h"

#include "analysis/VarianceBalance.h"
#include "import/ControlFileReader.h"
#include "import/SessionDataReader.h"
#include "linalg/MatrixKernels.h"
#include "model/SessionInversion.h"
#include "run/RunStorage.h"
#include "run/SolverFallback.h"
#include "solve/NetworkAdjustment.h"
#include "solve/ObservationEquations.h"
#include "textio/ReportWriter.h"
#include "textio/RunFailure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

namespace nexal {

namespace {

std::size_t index(int oneBased) { return static_cast<std::size_t>(oneBased - 1); }

int observationCount(const SessionData& session) {
    const int n = session.pointCount;
    return session.relative() ? (n > 0 ? 3 * n - 3 : 0) : 3 * n;
}

// The groups of the request for the sessions as read (control-file order).
std::vector<VarianceGroup> initialGroups(const VarianceComponentsRequest& request,
                                         const NetworkInput& input) {
    switch (request.grouping) {
        case VarianceGrouping::File: return request.fileGroups;
        case VarianceGrouping::Type: {
            VarianceGroup absolute{"absolute", {}};
            VarianceGroup relative{"relative", {}};
            for (int s = 1; s <= input.SessionCount; ++s)
                (input.sessions[index(s)].absolute() ? absolute : relative).sessions.push_back(s);
            std::vector<VarianceGroup> groups;
            for (VarianceGroup* group : {&absolute, &relative})
                if (!group->sessions.empty()) groups.push_back(std::move(*group));
            return groups;
        }
        case VarianceGrouping::Session: {
            std::vector<VarianceGroup> groups;
            for (int s = 1; s <= input.SessionCount; ++s)
                groups.push_back({"session " + std::to_string(s), {s}});
            return groups;
        }
        case VarianceGrouping::All:
        case VarianceGrouping::None: break;
    }
    VarianceGroup all{"all", {}};
    for (int s = 1; s <= input.SessionCount; ++s) all.sessions.push_back(s);
    return {all};
}

// Every session alone, but those whose redundancy share (of the first
// iteration) is below kSessionGroupMinimumRedundancy together as "rest".
std::vector<VarianceGroup> sessionGroups(const std::vector<double>& sessionRedundancy) {
    std::vector<VarianceGroup> groups;
    VarianceGroup rest{kRestGroupName, {}};
    for (std::size_t s = 0; s < sessionRedundancy.size(); ++s) {
        const int number = static_cast<int>(s) + 1;
        if (sessionRedundancy[s] < kSessionGroupMinimumRedundancy)
            rest.sessions.push_back(number);
        else
            groups.push_back({"session " + std::to_string(number), {number}});
    }
    if (!rest.sessions.empty()) groups.push_back(std::move(rest));
    return groups;
}

std::string factorLine(int iteration, const std::vector<VarianceGroupResult>& groups) {
    std::string line = "variance factors after iteration " + std::to_string(iteration) + ":";
    for (const VarianceGroupResult& group : groups) {
        char value[32];
        std::snprintf(value, sizeof value, " %.6g", group.factor);
        line += " " + group.group.name + value;
    }
    return line;
}

} // namespace

std::string scaledAccuracyFactorText(double accuracyFactor, double theta) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", accuracyFactor * std::sqrt(theta));
    return text;
}

std::optional<VarianceEstimate> estimateVarianceComponents(const VarianceComponentsRequest& request,
                                                           const FreeFormatReader& control,
                                                           const VarianceRunSetup& setup,
                                                           const RunControl& runControl) {
    // ---- read: the input as the ordinary run reads it, echo discarded ----
    NetworkInput input;
    input.controlFilePath = setup.controlFilePath;
    input.sessionPointCapacity = setup.sessionPointCapacity;
    std::unique_ptr<SolverBackend> solver;
    std::vector<std::vector<double>> processor;  // C (S F / sigma0)^2 per session
    std::vector<std::vector<double>> centring;   // the known part Q_c (empty: none)
    std::string discarded;
    ReportWriter quiet(&discarded);
    try {
        solver = sizeRun(input, setup.solver, setup.scan.pointCount, setup.scan.sessionPointCounts,
                         setup.sparseBackend);
        FreeFormatReader reading = control;
        reading.rewind();
        readControlFile(input, reading, quiet);
        readSessionData(input, quiet, runControl, {setup.centring, &processor, &centring});
    } catch (const RunStop& stop) {
        if (std::string(stop.what()) == kCancelledMessage) throw;
        return std::nullopt;
    } catch (const InputFailure&) {
        return std::nullopt;
    }
    discarded.clear();
    discarded.shrink_to_fit();

    std::vector<VarianceGroupResult> groups;
    for (VarianceGroup& group : initialGroups(request, input)) groups.push_back({std::move(group)});
    std::vector<int> groupOf(static_cast<std::size_t>(input.SessionCount), 0);
    auto assignSessions = [&] {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            groups[g].observations = 0;
            for (int s : groups[g].group.sessions) {
                groupOf[index(s)] = static_cast<int>(g);
                groups[g].observations += observationCount(input.sessions[index(s)]);
            }
        }
    };
    assignSessions();

    VarianceEstimate estimate;
    PivotWork pivots(input.largestSessionOrder());
    std::vector<double> work;
    const double sigma2 = input.SigmaPrior * input.SigmaPrior;
    for (int iteration = 1; iteration <= kVarianceMaximumIterations; ++iteration) {
        runControl.phase(("variance components: iteration " + std::to_string(iteration)).c_str());
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t startCpu = std::clock();
        // ---- weights: P = (theta_k Q_p + Q_c)^-1 (the first iteration's are the reading's) ----
        if (iteration > 1) {
            for (int s = 1; s <= input.SessionCount; ++s) {
                runControl.checkCancelled();
                SessionData& session = input.sessions[index(s)];
                const int m = observationCount(session);
                const double theta = groups[static_cast<std::size_t>(groupOf[index(s)])].factor;
                const std::vector<double>& qp = processor[index(s)];
                const std::vector<double>& qc = centring[index(s)];
                for (int c = 0; c < m; ++c)
                    for (int r = 0; r < m; ++r) {
                        const std::size_t at =
                            static_cast<std::size_t>(r) +
                            static_cast<std::size_t>(c) * static_cast<std::size_t>(m);
                        session.matrix(r + 1, c + 1) = theta * qp[at] + (qc.empty() ? 0.0 : qc[at]);
                    }
                PivotEvents events;
                invertSessionCovariance(session, m, runControl.referenceKernels, pivots, events);
            }
            solver.reset();
            solver = setup.solver == SolverKind::Sparse && setup.sparseBackend
                         ? setup.sparseBackend(input.NetworkPointCount)
                         : makeSolverBackend(setup.solver, input.NetworkPointCount);
        }
        // ---- the adjustment ----
        ObservationEquationsResult observations;
        AdjustmentResult adjustment;
        try {
            formObservationEquations(input, *solver, runControl, observations);
            adjustment = adjustWithFallback(input, observations, solver,
                                            setup.scan.sessionPointCounts, runControl);
        } catch (const RunStop& stop) {
            if (iteration == 1 && std::string(stop.what()) != kCancelledMessage)
                return std::nullopt;
            if (std::string(stop.what()) == kCancelledMessage) throw;
            throw RunStop("variance components, iteration " + std::to_string(iteration) + ": " +
                          stop.what());
        }
        // ---- the two sides of every group's equation ----
        std::vector<double> sessionOmega(static_cast<std::size_t>(input.SessionCount), 0.0);
        std::vector<double> sessionRedundancy(static_cast<std::size_t>(input.SessionCount), 0.0);
        for (int s = 1; s <= input.SessionCount; ++s) {
            runControl.checkCancelled();
            const VarianceBalance balance = sessionVarianceBalance(
                input.sessions[index(s)], adjustment.adjusted, solver->cofactor(),
                processor[index(s)].data(),
                groups[static_cast<std::size_t>(groupOf[index(s)])].factor, work,
                runControl.referenceKernels);
            sessionOmega[index(s)] = balance.omega;
            sessionRedundancy[index(s)] = balance.redundancy;
        }
        if (iteration == 1 && request.grouping == VarianceGrouping::Session) {
            // Every factor is still 1, so the sessions' sums serve the new groups.
            groups.clear();
            for (VarianceGroup& group : sessionGroups(sessionRedundancy))
                groups.push_back({std::move(group)});
            assignSessions();
            if (!groups.empty() && groups.back().group.name == kRestGroupName)
                estimate.joinedRest = groups.back().group.sessions;
        }
        std::vector<double> omega(groups.size(), 0.0);
        std::vector<double> redundancy(groups.size(), 0.0);
        for (int s = 1; s <= input.SessionCount; ++s) {
            const std::size_t g = static_cast<std::size_t>(groupOf[index(s)]);
            omega[g] += sessionOmega[index(s)];
            redundancy[g] += sessionRedundancy[index(s)];
        }
        // ---- the update ----
        double largestChange = 0.0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            VarianceGroupResult& group = groups[g];
            group.omega = omega[g];
            group.redundancy = redundancy[g];
            group.noRedundancy = !(redundancy[g] > kVarianceMinimumRedundancy);
            if (group.noRedundancy) {
                group.factor = 1.0;
                continue;
            }
            const double updated = group.factor * (omega[g] / sigma2) / redundancy[g];
            // No factor can follow from a group that fits its observations
            // exactly (omega 0) or from values that are not numbers.
            if (!(updated > 0.0) || !std::isfinite(updated))
                throw RunStop("variance components, iteration " + std::to_string(iteration) +
                              ": the group " + group.group.name +
                              " gives no variance factor (omega " + std::to_string(omega[g]) +
                              ", redundancy " + std::to_string(redundancy[g]) + ")");
            largestChange = std::max(largestChange, std::abs(updated / group.factor - 1.0));
            group.factor = updated;
        }
        runControl.phase(factorLine(iteration, groups).c_str());
        if (setup.phaseTimes) {
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
            // CPU time of the process (all its threads) beside the wall time:
            // on a shared machine the wall time says more about the others.
            const double cpu = static_cast<double>(std::clock() - startCpu) / CLOCKS_PER_SEC;
            std::fprintf(stderr, "nexal variance iteration %-14d %10.3f s (cpu %.3f s)\n",
                         iteration, seconds.count(), cpu);
        }
        estimate.iterations = iteration;
        if (!(largestChange >= kVarianceTolerance)) {
            estimate.converged = largestChange < kVarianceTolerance;
            break;
        }
    }

    estimate.groups = std::move(groups);
    for (int s = 1; s <= input.SessionCount; ++s) {
        const double theta = estimate.groups[static_cast<std::size_t>(groupOf[index(s)])].factor;
        const std::string text =
            scaledAccuracyFactorText(input.sessions[index(s)].accuracyFactor, theta);
        estimate.accuracyFactorTexts.push_back(text);
        estimate.accuracyFactors.push_back(std::strtod(text.c_str(), nullptr));
    }
    return estimate;
}

} // namespace nexal
