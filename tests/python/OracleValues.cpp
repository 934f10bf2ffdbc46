// Writes the independent adjustment of an input set (tests/support) for the
// Python tests, which derive every further number from it:
//
//   oracle-values FOLDER CONTROL OUT
//
// OUT (text): "points NP", "redundancy f", "omega", "s0", "condition K"
// (the double path's estimate of kappa_1 of its normal matrix; 0 for the
// long-double reference), then one line per point "NAME|X Y Z|dX dY dZ" (the
// name's 11 columns, the adjusted coordinates, their change by the
// adjustment). Values with 21 significant digits,
// so that the results reach Python's doubles with nothing lost beyond their
// rounding. OUT.qxx: Qxx as 3NP x 3NP doubles in the machine's byte order
// (symmetric, so row- and column-major alike; numpy maps it without reading
// 648 MB of text at NP = 3,000).
//
// Networks up to kLongDoubleOraclePoints points take the long-double
// reference, larger ones the double path (see IndependentAdjustment.h).
#include "IndependentAdjustment.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

int countPoints(const char* folder, const char* control) {
    const std::string path = std::string(folder) + "/" + control;
    std::FILE* in = std::fopen(path.c_str(), "r");
    int np = 0;
    if (in == nullptr || std::fscanf(in, "%d", &np) != 1) np = 0;
    if (in != nullptr) std::fclose(in);
    return np;
}

template <class Result>
int write(const Result& result, double condition, const std::string& out) {
    std::FILE* text = std::fopen(out.c_str(), "w");
    if (text == nullptr) {
        std::perror(out.c_str());
        return 2;
    }
    const auto ld = [](auto v) { return static_cast<long double>(v); };
    std::fprintf(text, "points %d\nredundancy %d\nomega %.21Lg\ns0 %.21Lg\ncondition %.6g\n",
                 result.pointCount, result.redundancy, ld(result.omega), ld(result.sigmaPosterior),
                 condition);
    for (int k = 0; k < result.pointCount; ++k)
        std::fprintf(text, "%s|%.21Lg %.21Lg %.21Lg|%.21Lg %.21Lg %.21Lg\n", result.names[k].c_str(),
                     ld(result.adjusted[3 * k]), ld(result.adjusted[3 * k + 1]),
                     ld(result.adjusted[3 * k + 2]), ld(result.changes[3 * k]),
                     ld(result.changes[3 * k + 1]), ld(result.changes[3 * k + 2]));
    if (std::fclose(text) != 0) return 2;

    const std::string qPath = out + ".qxx";
    std::FILE* binary = std::fopen(qPath.c_str(), "wb");
    if (binary == nullptr) {
        std::perror(qPath.c_str());
        return 2;
    }
    const std::size_t u = 3 * static_cast<std::size_t>(result.pointCount);
    std::vector<double> column(u);
    bool ok = true;
    for (std::size_t j = 0; j < u && ok; ++j) {
        for (std::size_t i = 0; i < u; ++i) column[i] = static_cast<double>(result.qxx[i + j * u]);
        ok = std::fwrite(column.data(), sizeof(double), u, binary) == u;
    }
    return std::fclose(binary) == 0 && ok ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: oracle-values FOLDER CONTROL OUT\n", stderr);
        return 2;
    }
    try {
        if (countPoints(argv[1], argv[2]) <= nexal::test::kLongDoubleOraclePoints)
            return write(nexal::test::adjustIndependently(argv[1], argv[2]), 0.0, argv[3]);
        const auto result = nexal::test::adjustIndependentlyInDouble(argv[1], argv[2]);
        return write(result, result.condition, argv[3]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "oracle-values: %s\n", failure.what());
        return 2;
    }
}
