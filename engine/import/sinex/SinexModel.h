// What the importer keeps of one SINEX 2.x file: the parameters of
// SOLUTION/ESTIMATE and SOLUTION/APRIORI by their matrix index, the two
// matrices as full symmetric n x n arrays in the form the file stores them
// (COVA, CORR or INFO), and the variance factor of SOLUTION/STATISTICS.
//
// Units are those of the file: metres for STAX/STAY/STAZ, metres per year for
// VELX/VELY/VELZ, squares of them in the matrices. Epochs are decimal years.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace nexal::sinex {

// A station of a solution: site code, point code and solution number. The
// solution number is kept as a number when it is one ("0001" and "1" are the
// same solution), else as written.
struct StationKey {
    std::string code;
    std::string point;
    std::string solution;
    bool operator==(const StationKey&) const = default;
    auto operator<=>(const StationKey&) const = default;
};

struct SinexParameter {
    bool present = false;
    std::string type;        // STAX, VELY, XPO, ...
    StationKey station;      // blank code for non-station parameters
    double epoch = NAN;      // reference epoch, decimal year (NaN: not given)
    double value = 0.0;
    double sigma = 0.0;
    int constraint = -1;     // 0 tight, 1 significant, 2 unconstrained, -1 blank
    long line = 0;
};

enum class MatrixForm { Covariance, Correlation, Information };

struct SinexMatrix {
    bool present = false;
    MatrixForm form = MatrixForm::Covariance;
    char triangle = 'L';
    long line = 0;                 // line of the block title
    std::vector<double> values;    // n x n, both triangles filled
};

// A frame named in the file's descriptive text: the header line, comment
// lines, FILE/REFERENCE, FILE/COMMENT and INPUT/ACKNOWLEDGMENTS. A hint for
// messages only: SINEX states the frame of its coordinates nowhere in a
// form a reader could rely on.
struct FrameMention {
    std::string name;  // as written, blanks removed: "IGS14", "ITRF2014"
    long line = 0;     // of its first mention
};

struct SinexFile {
    std::string name;                       // as given, for messages
    std::string version;                    // "2.02"
    std::vector<SinexParameter> estimate;   // position index - 1
    std::vector<SinexParameter> apriori;    // same indices
    long estimateLine = 0;
    long aprioriLine = 0;
    SinexMatrix matrixEstimate;
    SinexMatrix matrixApriori;
    double varianceFactor = NAN;
    // SOLUTION/EPOCHS: mean epoch of each station's data (decimal year), the
    // reference epoch of a station whose estimates do not give one.
    std::map<StationKey, double> meanEpoch;
    // Distinct frame names in the order of their first mention (the first
    // five).
    std::vector<FrameMention> frameMentions;

    std::size_t size() const { return estimate.size(); }
};

} // namespace nexal::sinex
