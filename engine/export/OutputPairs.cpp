/*
 * Serves session pairs to the writers one at a time. ComputedPairs builds the pair list on first
 * use behind a once_flag and makes each pair from the stored diagonal blocks plus one off-diagonal
 * read, adding the baseline tests the run's adapter set; SelectedPairs narrows any OutputPairs to
 * all, rejected or no pairs by keeping indices rather than pairs. The option text and the
 * dropped-pairs note sit alongside.
 */
#include "export/OutputPairs.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace nexal {

namespace {

std::vector<SessionPoints> sessionPointsOf(const OutputNetwork& network) {
    std::vector<SessionPoints> sessions;
    sessions.reserve(network.sessions.size());
    for (const OutputSession& session : network.sessions) sessions.push_back(session.points);
    return sessions;
}

} // namespace

ComputedPairs::ComputedPairs(const OutputNetwork& network, CofactorBlock block,
                             std::vector<CofactorBlock3> diagonal)
    : network_(network), block_(std::move(block)), diagonal_(std::move(diagonal)) {}

const SessionPairList& ComputedPairs::list() const {
    // call_once lets concurrent first calls build the list once; later calls only read it.
    std::call_once(listed_, [this] { list_ = sessionPairList(sessionPointsOf(network_)); });
    return list_;
}

std::uint64_t ComputedPairs::key(int a, int b) {
    // Smaller index in the high 32 bits, larger in the low, so key(5, 2) == key(2, 5) == (2 << 32)
    // | 5.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::min(a, b))) << 32) |
           static_cast<std::uint32_t>(std::max(a, b));
}

void ComputedPairs::setBaselineTest(int a, int b, double prior, double posterior,
                                    bool rejected) {
    // A second call for the same pair overwrites the first.
    tests_[key(a, b)] = BaselineTest{prior, posterior, rejected};
}

const ComputedPairs::BaselineTest* ComputedPairs::test(std::size_t i) const {
    const SessionPairList& pairs = list();
    // Pairs of absolute sessions never carry tests; an empty map skips the hash lookup.
    if (!pairs.baseline[i] || tests_.empty()) return nullptr;
    const auto found = tests_.find(key(pairs.pairs[i].first, pairs.pairs[i].second));
    return found == tests_.end() ? nullptr : &found->second;
}

OutputPair ComputedPairs::at(std::size_t i) const {
    const auto [from, to] = list().pairs[i];
    double qkl[9];
    // The one cofactor read per pair; Q_kk and Q_ll come from diagonal_.
    block_(from, to, qkl);
    OutputPair pair = outputPair(network_, from, to, diagonal_[static_cast<std::size_t>(from)].data(),
                                 qkl, diagonal_[static_cast<std::size_t>(to)].data());
    pair.baseline = list().baseline[i] != 0;
    if (const BaselineTest* t = test(i)) {
        pair.testPrior = t->prior;
        pair.testPosterior = t->posterior;
        pair.rejected = t->rejected;
    }
    return pair;
}

bool ComputedPairs::rejected(std::size_t i) const {
    // No block is read here, so a Rejected selection can scan every pair cheaply.
    const BaselineTest* t = test(i);
    return t != nullptr && t->rejected;
}

const char* pairSelectionName(PairSelection selection) {
    switch (selection) {
    case PairSelection::All: return "all";
    case PairSelection::Rejected: return "rejected";
    case PairSelection::None: return "none";
    case PairSelection::Default: break;
    }
    return "";
}

PairSelection parsePairSelection(const std::string& text) {
    for (const PairSelection s : {PairSelection::All, PairSelection::Rejected, PairSelection::None})
        if (text == pairSelectionName(s)) return s;
    // Empty text means Default; any other unmatched text throws.
    if (text.empty()) return PairSelection::Default;
    throw std::invalid_argument("--output-pairs " + text +
                                ": must be none, rejected or all");
}

SelectedPairs::SelectedPairs(const OutputPairs& all, PairSelection selection) : all_(all) {
    // E.g. Default with 300,000 pairs of which 12 are rejected: limited, so 12 indices are kept
    // and dropped_ = 299,988; at 250,000 pairs or fewer Default means All.
    const bool limited = selection == PairSelection::Default && all.size() > kDefaultPairLimit;
    if (selection == PairSelection::Default)
        selection = limited ? PairSelection::Rejected : PairSelection::All;
    // None takes neither branch: no indices, so size() is 0.
    if (selection == PairSelection::All) {
        every_ = true;
    } else if (selection == PairSelection::Rejected) {
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all.rejected(i)) kept_.push_back(i);
    }
    // Only a limited Default counts drops; an explicit Rejected or None leaves 0.
    if (limited) dropped_ = all.size() - kept_.size();
}

std::size_t SelectedPairs::size() const { return every_ ? all_.size() : kept_.size(); }

// Index i goes through kept_ unless every pair is kept.
OutputPair SelectedPairs::at(std::size_t i) const { return all_.at(every_ ? i : kept_[i]); }

std::string droppedPairsNote(const SelectedPairs& selected) {
    // No note unless the default limit dropped pairs.
    if (selected.droppedByDefault() == 0) return {};
    return "note: the network has more than " + std::to_string(kDefaultPairLimit) +
           " pairs of points observed together; the GeoJSON and GeoPackage carry only the " +
           std::to_string(selected.size()) + " rejected one(s), " +
           std::to_string(selected.droppedByDefault()) +
           " left out (--output-pairs all writes every pair)";
}

} // namespace nexal
