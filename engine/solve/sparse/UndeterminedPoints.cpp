#include "solve/sparse/UndeterminedPoints.h"

#include <algorithm>
#include <sstream>

namespace nexal::sparse {

namespace {

std::string describe(const std::vector<PivotFailure>& failures, double tinyPivotRatio,
                     const std::vector<std::string>& names) {
    static const char* const kAxis[3] = {"X", "Y", "Z"};
    std::ostringstream text;
    text.precision(3);
    // At most a handful of lines: a disconnected group names its first points.
    const std::size_t shown = std::min<std::size_t>(failures.size(), 6);
    for (std::size_t i = 0; i < shown; ++i) {
        const PivotFailure& f = failures[i];
        if (i > 0) text << "; ";
        text << "point ";
        if (f.point >= 1 && static_cast<std::size_t>(f.point) <= names.size() &&
            !names[static_cast<std::size_t>(f.point - 1)].empty())
            text << names[static_cast<std::size_t>(f.point - 1)] << " (number " << f.point << ")";
        else
            text << f.point;
        text << " is not determined: the Cholesky pivot of its " << kAxis[f.coordinate % 3]
             << " unknown is ";
        if (!(f.pivot > 0.0))
            text << "not positive (the normal matrix is not positive definite there)";
        else
            text << f.pivot << ", below " << tinyPivotRatio << " times its diagonal " << f.diagonal;
    }
    if (failures.size() > shown) text << "; and " << failures.size() - shown << " more unknowns";
    return text.str();
}

}  // namespace

UndeterminedPoints::UndeterminedPoints(std::vector<PivotFailure> failures, double tinyPivotRatio,
                                       const std::vector<std::string>& names)
    : std::runtime_error(describe(failures, tinyPivotRatio, names)),
      failures_(std::move(failures)) {}

std::vector<int> UndeterminedPoints::points() const {
    std::vector<int> result;
    for (const PivotFailure& f : failures_)
        if (std::find(result.begin(), result.end(), f.point) == result.end())
            result.push_back(f.point);
    return result;
}

}  // namespace nexal::sparse
