// Matrix kernels against naive products written out here, and MINV against
// known inverses.
#include "linalg/MatrixKernels.h"
#include "TestSupport.h"

#include "textio/RunFailure.h"
#include "textio/ReportWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nexal {
namespace {

// NaN is the fill value for every slot a kernel must not touch. Any stray write then shows as a
// non-NaN value, and any result element left unwritten fails the numeric comparison.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Column-major matrix with a leading dimension, addressed from 1.
struct Matrix {
    // Leading dimension. It equals the row count given to the constructor, so the spare rows that
    // some tests use are simply extra rows.
    int ld = 0;
    int columns = 0;
    std::vector<double> data;

    Matrix(int rows, int cols, double fill = 0.0)
        : ld(rows), columns(cols), data(static_cast<std::size_t>(rows) * cols, fill) {}
    // Maps 1-based (i, j) to the column-major offset (i-1) + (j-1)*ld. For example, with ld 5,
    // element (2, 3) sits at 1 + 10 = 11. The column term is formed in size_t.
    double& operator()(int i, int j) { return data[(i - 1) + static_cast<std::size_t>(j - 1) * ld]; }
    double operator()(int i, int j) const {
        return data[(i - 1) + static_cast<std::size_t>(j - 1) * ld];
    }
    double* ptr() { return data.data(); }
    const double* ptr() const { return data.data(); }
};

// Fills the storage in column-major order with values uniform on [-1, 1). A fixed seed in the
// caller makes every test matrix reproducible.
Matrix randomMatrix(int rows, int cols, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Matrix m(rows, cols);
    for (double& v : m.data) {
        v = uniform(rng);
    }
    return m;
}

// Largest magnitude over all stored elements, spare rows included. Returns 0 for an empty or
// all-zero matrix.
double maxAbs(const Matrix& m) {
    double largest = 0.0;
    for (double v : m.data) {
        largest = std::max(largest, std::fabs(v));
    }
    return largest;
}

// ---------------------------------------------------------------------------
// Plain loops

TEST(MatrixKernels, ZeroingQuadraticFormAndProduct) {
    std::vector<double> v{1.0, 2.0, 3.0, 4.0};
    // Only the first three elements are zeroed. The fourth keeps 4.0, which shows that the length
    // argument is respected.
    VNULL(v.data(), 3);
    EXPECT_EQ(v, (std::vector<double>{0.0, 0.0, 0.0, 4.0}));

    std::vector<double> m(7, 5.0);
    // Seven elements but a 2 x 3 block. The seventh keeps 5.0, so MNULL stops at ld * columns.
    MNULL(m.data(), 2, 3);  // leading dimension 2: the first six elements
    EXPECT_EQ(m, (std::vector<double>{0, 0, 0, 0, 0, 0, 5.0}));

    // 3 x 3 block of a 5-row array; x^T A x and A x by hand.
    Matrix a(5, 3, kNaN);
    // Row-major literal copied into the column-major block. Rows 4 and 5 of `a` stay NaN, so a
    // kernel that read past order 3 would turn its result NaN.
    const double values[3][3] = {{2, -1, 0}, {4, 3, 1}, {-2, 5, 7}};
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            a(i, j) = values[i - 1][j - 1];
        }
    }
    const double x[3] = {1, -2, 3};
    // Preset to NaN, so the result 29 proves that XTAX assigns s rather than adding to it.
    double s = kNaN;
    XTAX(3, a.ptr(), x, s, a.ld);
    // A x = (4, 1, 9); x . (A x) = 4 - 2 + 27.
    EXPECT_EQ(s, 29.0);
    // y[3] is a sentinel: AX of order 3 must leave it at 8.
    double y[4] = {kNaN, kNaN, kNaN, 8.0};
    AX(a.ptr(), x, y, a.ld, 3);
    EXPECT_EQ(y[0], 4.0);
    EXPECT_EQ(y[1], 1.0);
    EXPECT_EQ(y[2], 9.0);
    EXPECT_EQ(y[3], 8.0);

    // Order 0: XTAX gives 0, AX writes nothing.
    XTAX(0, a.ptr(), x, s, a.ld);
    // s held 29 from the previous call, so 0 here shows that order 0 still assigns s.
    EXPECT_EQ(s, 0.0);
    AX(a.ptr(), x, y, a.ld, 0);
    EXPECT_EQ(y[0], 4.0);
}

// ---------------------------------------------------------------------------
// ATPA / ATPL on sub-blocks, against B Q^T B^T, B^T Q^T B, B Q l, B^T Q l.

struct BlockCase {
    // Used as the code below uses them: rows iza.. and columns isa.. of A give the block B (dza x
    // dsa), P from (ip, ip) gives the dp x dp block Q, and l is read from position il.
    const char* name;
    int iza, dza, isa, dsa, ip, dp, il;
};

TEST(MatrixKernels, WeightedProductsOfSubBlocksMatchNaiveProducts) {
    std::mt19937_64 rng(11);
    // A is 9 x 10, P is 8 x 8 (not symmetric: Q must be used as written),
    // results land in arrays with a larger leading dimension.
    const Matrix a = randomMatrix(9, 10, rng);
    const Matrix p = randomMatrix(8, 8, rng);
    std::vector<double> l(12);
    for (double& v : l) {
        v = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
    }
    // Mode follows from dsa == dp. For example, case 1 (dsa 3 = dp 3) is mode 1 of order dza = 4,
    // and case 2 (dsa 6, dza 3 = dp) is mode 2 of order 6. Every case keeps its index ranges
    // inside A (9 x 10), P (8 x 8) and l (12).
    const BlockCase cases[] = {
        {"mode 1 block 4x3, weights at 2", 3, 4, 2, 3, 2, 3, 5},
        {"mode 2 block 3x6, weights at 4", 2, 3, 5, 6, 4, 3, 1},
        {"mode 1 single row", 9, 1, 1, 5, 1, 5, 8},
        {"mode 2 whole A rows", 1, 8, 3, 2, 1, 8, 2},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto B = [&](int i, int k) { return a(c.iza + i - 1, c.isa + k - 1); };
        // Q is a square block on the diagonal of P, starting at (ip, ip).
        auto Q = [&](int r, int s) { return p(c.ip + r - 1, c.ip + s - 1); };
        // Mode 1 needs B's column count to equal dp, and mode 2 needs its row count to. When both
        // hold, mode 1 is chosen.
        const int mode = c.dsa == c.dp ? 1 : 2;
        const int order = mode == 1 ? c.dza : c.dsa;

        // Naive R: (B Q^T) B^T or B^T (Q^T B), summed in long double.
        Matrix expected(order, order);
        for (int i = 1; i <= order; ++i) {
            for (int j = 1; j <= order; ++j) {
                long double sum = 0.0L;
                for (int k = 1; k <= c.dp; ++k) {
                    for (int m = 1; m <= c.dp; ++m) {
                        // mode 1: B(i,k) Q^T(k,m) B^T(m,j) = B(i,k) Q(m,k) B(j,m)
                        // mode 2: B^T(i,k) Q^T(k,m) B(m,j) = B(k,i) Q(m,k) B(m,j)
                        sum += mode == 1 ? (long double)B(i, k) * Q(m, k) * B(j, m)
                                         : (long double)B(k, i) * Q(m, k) * B(m, j);
                    }
                }
                expected(i, j) = static_cast<double>(sum);
            }
        }
        // Two extra rows and one extra column, all NaN. Because r.ld = order + 2 differs from
        // order, ATPA must honour the given leading dimension and write only the order x order
        // block.
        Matrix r(order + 2, order + 1, kNaN);
        ATPA(a.ptr(), a.ld, a.columns, p.ptr(), p.ld, r.ptr(), r.ld, c.iza, c.dza, c.isa, c.dsa,
             c.ip, c.dp, mode);
        for (int i = 1; i <= r.ld; ++i) {
            for (int j = 1; j <= r.columns; ++j) {
                if (i <= order && j <= order) {
                    EXPECT_NEAR(r(i, j), expected(i, j), 1e-13) << i << "," << j;
                } else {
                    EXPECT_TRUE(std::isnan(r(i, j))) << "outside the result " << i << "," << j;
                }
            }
        }

        // ATPL: s = Q l(IL..), r = B s or B^T s.
        const int length = mode == 1 ? c.dza : c.dsa;
        // One slot beyond the result length stays NaN as a sentinel, checked after the loop.
        std::vector<double> rv(static_cast<std::size_t>(length) + 1, kNaN);
        ATPL(a.ptr(), a.ld, a.columns, p.ptr(), p.ld, l.data(), static_cast<int>(l.size()),
             rv.data(), length, c.iza, c.dza, c.isa, c.dsa, c.ip, c.dp, c.il, mode);
        for (int i = 1; i <= length; ++i) {
            long double sum = 0.0L;
            for (int k = 1; k <= c.dp; ++k) {
                long double sk = 0.0L;
                for (int m = 1; m <= c.dp; ++m) {
                    // l is 0-based here, so position il + m - 1 in the kernel's 1-based terms is
                    // index il + m - 2.
                    sk += (long double)Q(k, m) * l[c.il + m - 2];
                }
                sum += (mode == 1 ? B(i, k) : B(k, i)) * sk;
            }
            EXPECT_NEAR(rv[i - 1], static_cast<double>(sum), 1e-13) << i;
        }
        EXPECT_TRUE(std::isnan(rv[length]));
    }
}

TEST(MatrixKernels, AtpaModeTwoWithIdentityWeightIsSymmetricGram) {
    // DZA = DP = 3, DSA = 6, P = I: R = B^T B, full 6 x 6, exactly symmetric.
    std::mt19937_64 rng(3);
    const Matrix b = randomMatrix(3, 6, rng);
    Matrix identity(3, 3);
    for (int i = 1; i <= 3; ++i) {
        identity(i, i) = 1.0;
    }
    Matrix r(6, 6, kNaN);
    // Arguments: B stored 3 x 6 (ld 3), weight ld 3, result ld 6, block rows 1..3, columns 1..6,
    // weights from (1, 1) of order 3, mode 2.
    ATPA(b.ptr(), 3, 6, identity.ptr(), 3, r.ptr(), 6, 1, 3, 1, 6, 1, 3, 2);
    for (int i = 1; i <= 6; ++i) {
        for (int j = 1; j <= 6; ++j) {
            const double gram = b(1, i) * b(1, j) + b(2, i) * b(2, j) + b(3, i) * b(3, j);
            EXPECT_NEAR(r(i, j), gram, 1e-15);
            EXPECT_EQ(r(i, j), r(j, i));
        }
    }
}

TEST(MatrixKernels, WeightedProductsStopOnDisagreeingDimensions) {
    // All-ones inputs with ample storage. Only the mismatched dimensions in each call can cause
    // the stop.
    const std::vector<double> a(64, 1.0), p(64, 1.0), l(8, 1.0);
    std::vector<double> r(64);
    struct Row {
        std::function<void()> call;
        const char* message;
    };
    // Rows 1 and 3 are mode 1 with dsa 4 against dp 3. Rows 2 and 4 are mode 2 with dza 4 against
    // dp 3. The expected texts must match the kernel's messages byte for byte.
    const Row rows[] = {
        {[&] { ATPA(a.data(), 8, 8, p.data(), 8, r.data(), 8, 1, 3, 1, 4, 1, 3, 1); },
         "ABRUCH IN ATPA: DSA.NE.DP"},
        {[&] { ATPA(a.data(), 8, 8, p.data(), 8, r.data(), 8, 1, 4, 1, 3, 1, 3, 2); },
         "ABRUCH IN ATPA: DZA.NE.DP"},
        {[&] { ATPL(a.data(), 8, 8, p.data(), 8, l.data(), 8, r.data(), 8, 1, 3, 1, 4, 1, 3, 1, 1); },
         "ABBRUCH IN ATPL: DSA.NE.DP"},
        {[&] { ATPL(a.data(), 8, 8, p.data(), 8, l.data(), 8, r.data(), 8, 1, 4, 1, 3, 1, 3, 1, 2); },
         "ABBRUCH IN ATPL: DZA.NE.DP"},
    };
    for (const Row& row : rows) {
        try {
            row.call();
            ADD_FAILURE() << "no stop for " << row.message;
        } catch (const RunStop& stop) {
            EXPECT_STREQ(stop.what(), row.message);
        }
    }
}

// ---------------------------------------------------------------------------
// MMSPEZ

TEST(MatrixKernels, GeneralProductInAllFourModes) {
    std::mt19937_64 rng(5);
    // op(A) is 4 x 3, op(B) is 3 x 5, stored with spare rows.
    const Matrix a = randomMatrix(6, 6, rng);
    const Matrix b = randomMatrix(7, 7, rng);
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        // Mode 2 transposes A, mode 3 transposes B, and mode 4 transposes both.
        const bool ta = mode == 2 || mode == 4;
        const bool tb = mode == 3 || mode == 4;
        // The stored shapes are chosen so that op(A) is always 4 x 3 and op(B) 3 x 5. For example,
        // in mode 4 A is stored 3 x 4 and B is stored 5 x 3.
        const int nza = ta ? 3 : 4, nsa = ta ? 4 : 3;
        const int nzb = tb ? 5 : 3, nsb = tb ? 3 : 5;
        Matrix e(6, 6, kNaN);
        // The result is declared 4 x 5 inside a 6 x 6 NaN array, so row 5, row 6 and column 6 must
        // stay NaN.
        MMSPEZ(a.ptr(), nza, a.ld, nsa, a.columns, b.ptr(), nzb, b.ld, nsb, b.columns, e.ptr(), 4,
               e.ld, 5, e.columns, mode);
        for (int i = 1; i <= 6; ++i) {
            for (int j = 1; j <= 6; ++j) {
                if (i > 4 || j > 5) {
                    EXPECT_TRUE(std::isnan(e(i, j)));
                    continue;
                }
                double sum = 0.0;
                for (int k = 1; k <= 3; ++k) {
                    sum += (ta ? a(k, i) : a(i, k)) * (tb ? b(j, k) : b(k, j));
                }
                // Three products of magnitude below 1, so 1e-15 allows only a few roundings.
                EXPECT_NEAR(e(i, j), sum, 1e-15);
            }
        }
    }
}

TEST(MatrixKernels, GeneralProductDimensionMessagesThenStop) {
    // The expected console text must match the kernel's output byte for byte, spelling and
    // trailing blanks included.
    const std::string head = " ABBRUCH BEI SUBROUTINE MMSPEZ WEGEN DIMENSIONIERUNGGSPROBLEMEN\n"
                             "  SIE WOLLEN DAS PRODUKT\n";
    const std::string check1 = "  BILDEN                \n"
                               " ZEILEN VON  E  PASSEN NICHT\n"
                               "  - PRUEFEN SIE DIE ZEILEN VON\n"
                               "  - A BZW. AT GEGENUEBER DENEN VON E\n";
    const std::string check2 = "  BILDEN                \n"
                               " SPALTEN VON E  PASSEN NICHT\n"
                               "  - PRUEFEN SIE DIE SPALTEN VON\n"
                               "  - B BZW. BT GEGENUEBER DENEN VON E\n";
    const std::string check3 = "  BILDEN                \n"
                               " INNENPRODUKDIMENSIONIERUNGEN PASSEN NICHT\n"
                               "  - PRUEFEN SIE DIE SPALTEN VON\n"
                               "  - A BZW. AT GEGENUEBER DEN ZEILEN \n"
                               "  - VON B BZW. BT                   \n";
    struct Row {
        const char* name;
        int nza, nsa, nzb, nsb, nze, nse, mode;
        std::string expected;
    };
    // Checks run in the order rows, columns, inner dimension, and each failure repeats the head
    // and formula line. For example, mode 3: rows nze 3 against op(A) 4 fail; columns nse 4
    // against op(B) 5 fail; inner nsa 3 against nsb 2 fails, giving all three blocks. Mode 4 fails
    // only the inner check (nza 3 against nsb 2).
    const Row rows[] = {
        {"mode 2, NSA != NZE", 3, 4, 3, 5, 2, 5, 2, head + "  E  =  AT  *   B       \n" + check1},
        {"mode 1, columns and inner", 4, 3, 2, 5, 4, 6, 1,
         head + "  E  =  A   *   B       \n" + check2 + head + "  E  =  A   *   B       \n" +
             check3},
        {"mode 3, all three", 4, 3, 5, 2, 3, 4, 3,
         head + "  E  =  A   *   BT      \n" + check1 + head + "  E  =  A   *   BT      \n" +
             check2 + head + "  E  =  A   *   BT      \n" + check3},
        {"mode 4, inner only", 3, 4, 5, 2, 4, 5, 4, head + "  E  =  AT  *   BT      \n" + check3},
    };
    const std::vector<double> a(36, 1.0), b(36, 1.0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> e(36, kNaN);
        std::string console;
        try {
            MMSPEZ(a.data(), row.nza, 6, row.nsa, 6, b.data(), row.nzb, 6, row.nsb, 6, e.data(),
                   row.nze, 6, row.nse, 6, row.mode);
            ADD_FAILURE() << "no stop";
        } catch (const RunStop& stop) {
            // The stop carries an empty what(). The text goes to consoleText, which is compared
            // after the catch.
            EXPECT_STREQ(stop.what(), "");
            console = stop.consoleText();
        }
        EXPECT_EQ(console, row.expected);
        // Every check runs before any arithmetic, so a failing call leaves the whole result array
        // NaN.
        EXPECT_TRUE(std::all_of(e.begin(), e.end(), [](double v) { return std::isnan(v); }))
            << "no product formed";
    }
}

// ---------------------------------------------------------------------------
// MINV

std::string pivotLine(const char* stepRowColumnValue) {
    // Builds one expected report line. The argument already holds the step, row, column and value
    // in the report's fixed layout.
    return std::string("     INVERSIONSSCHRITT ") + stepRowColumnValue + "     MOEGL.SINGULARITAET\n";
}

// A = [[0, 2], [3, 0]] has inverse [[0, 1/3], [1/2, 0]]. Neither pivot is small, so nothing is
// reported.
TEST(MatrixKernels, InversionPivotsAtFirstStrictMaximum) {
    // [[0, 2], [3, 0]]: first pivot (2, 1) = 3, then (1, 2).
    Matrix a(2, 2);
    a(1, 2) = 2.0;
    a(2, 1) = 3.0;
    // Work space sized to the matrix order.
    PivotWork work(2);
    std::string report;
    ReportWriter writer(&report);
    MINV(a.ptr(), 2, 2, work, writer);
    EXPECT_EQ(a(1, 1), 0.0);
    EXPECT_EQ(a(1, 2), 1.0 / 3.0);
    EXPECT_EQ(a(2, 1), 0.5);
    EXPECT_EQ(a(2, 2), 0.0);
    // The report string is read only after the writer is flushed.
    writer.flush();
    EXPECT_EQ(report, "");
}

// Expected inverse, tolerance and report lines for one matrix given in column-major order.
struct PivotReportCase {
    const char* name;
    int n;
    std::vector<double> matrix;    // column-major
    std::vector<double> inverse;   // column-major, expected
    double tolerance;              // relative to max |inverse|
    std::string lines;
};

TEST(MatrixKernels, InversionReportsSmallPivotsAndSurvivesSingularity) {
    // 2^-34 added to 0.5 is exact in double. The step at (1, 1) = 2 leaves 0.5 + d - 1*1/2 = d
    // exactly, and det = 2d gives the expected inverse (1/(2d)) [[0.5 + d, -1], [-1, 2]].
    const double d = std::ldexp(1.0, -34);  // 5.82e-11, exact sums below
    const double t = 1e-11;
    const PivotReportCase cases[] = {
        // Remaining element 2^-34 after the exact step at (1, 1).
        {"near singular 2x2", 2, {2.0, 1.0, 1.0, 0.5 + d},
         {(0.5 + d) / (2 * d), -1.0 / (2 * d), -1.0 / (2 * d), 2.0 / (2 * d)}, 1e-15,
         pivotLine("  2     PIVOTELEMENT   2,  2        -0.5820766091E-10")},
        // Equal elements in (1,3), (2,1), (3,2): row-by-row order picks
        // (1,3) first, although (2,1) comes first in storage order.
        {"ties, row by row", 3, {0, t, 0, 0, 0, t, t, 0, 0}, {0, 0, 1 / t, 1 / t, 0, 0, 0, 1 / t, 0},
         1e-15,
         pivotLine("  1     PIVOTELEMENT   1,  3        -0.1000000000E-10") +
             pivotLine("  2     PIVOTELEMENT   2,  1        -0.1000000000E-10") +
             pivotLine("  3     PIVOTELEMENT   3,  2        -0.1000000000E-10")},
        // All zero: every step takes the first free pair with value 0.
        {"all zero", 2, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0,
         pivotLine("  1     PIVOTELEMENT   1,  1         0.0000000000E+00") +
             pivotLine("  2     PIVOTELEMENT   2,  2         0.0000000000E+00")},
        // Zero row and column 2 (a point nobody observes): the rest inverted.
        {"zero row and column", 3, {4, 0, 2, 0, 0, 0, 2, 0, 2}, {0.5, 0, -0.5, 0, 0, 0, -0.5, 0, 1},
         1e-15, pivotLine("  3     PIVOTELEMENT   2,  2         0.0000000000E+00")},
        // Rank 1: after the pivot (2, 2) = 4 the Schur complement
        // 1 - 2 * 2 / 4 is exactly 0; reflexive generalized inverse diag(0, 1/4).
        {"rank deficient", 2, {1, 2, 2, 4}, {0, 0, 0, 0.25}, 0.0,
         pivotLine("  2     PIVOTELEMENT   1,  1         0.0000000000E+00")},
        // A subnormal pivot whose reciprocal overflows is a structural zero.
        {"subnormal pivot", 1, {1e-310}, {0}, 0.0,
         pivotLine("  1     PIVOTELEMENT   1,  1       -0.1000000000E-309")},
    };
    // The tolerance scales with the largest expected magnitude. In the zero and rank-deficient
    // cases both are 0, so the results must match exactly.
    for (const PivotReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> a = c.matrix;
        PivotWork work(c.n);
        std::string report;
        {
            ReportWriter writer(&report);
            MINV(a.data(), c.n, c.n, work, writer);
        }
        EXPECT_EQ(report, c.lines);
        double scale = 0.0;
        for (double v : c.inverse) {
            scale = std::max(scale, std::fabs(v));
        }
        for (std::size_t k = 0; k < a.size(); ++k) {
            // Singular or near-singular input must still leave only finite numbers, never inf or
            // NaN.
            EXPECT_TRUE(std::isfinite(a[k])) << k;
            EXPECT_NEAR(a[k], c.inverse[k], c.tolerance * scale) << k;
        }
    }
}

TEST(MatrixKernels, InversionOfRankDeficientMatrixReportsAndStaysFinite) {
    // Rank 3 of order 5: after three steps only rounding noise is left.
    std::mt19937_64 rng(17);
    // A = G H with G 5 x 3 and H 3 x 5 has rank at most 3.
    const Matrix g = randomMatrix(5, 3, rng);
    const Matrix h = randomMatrix(3, 5, rng);
    Matrix a(5, 5);
    for (int i = 1; i <= 5; ++i) {
        for (int j = 1; j <= 5; ++j) {
            for (int k = 1; k <= 3; ++k) {
                a(i, j) += g(i, k) * h(k, j);
            }
        }
    }
    Matrix x = a;
    PivotWork work(5);
    std::string report;
    {
        ReportWriter writer(&report);
        MINV(x.ptr(), 5, 5, work, writer);
    }
    // Steps 4 and 5 meet a Schur complement of rounding size only.
    EXPECT_NE(report.find("INVERSIONSSCHRITT   4"), std::string::npos);
    EXPECT_NE(report.find("INVERSIONSSCHRITT   5"), std::string::npos);
    for (double v : x.data) {
        EXPECT_TRUE(std::isfinite(v));
    }
}

// Random orthogonal matrix (product of Householder reflections).
Matrix randomOrthogonal(int n, std::mt19937_64& rng) {
    Matrix q(n, n);
    for (int i = 1; i <= n; ++i) {
        q(i, i) = 1.0;
    }
    std::normal_distribution<double> normal;
    // At least three reflections, and n of them for n above 3. The product of reflections stays
    // orthogonal.
    for (int reflection = 0; reflection < std::max(3, n); ++reflection) {
        std::vector<double> v(static_cast<std::size_t>(n));
        double norm2 = 0.0;
        for (double& e : v) {
            e = normal(rng);
            norm2 += e * e;
        }
        // Q <- Q (I - 2 v v^T / v^T v)
        for (int i = 1; i <= n; ++i) {
            // dot is row i of Q times v. The next loop subtracts 2 dot v / (v^T v) from that row,
            // which applies the reflection from the right.
            double dot = 0.0;
            for (int k = 1; k <= n; ++k) {
                dot += q(i, k) * v[k - 1];
            }
            for (int k = 1; k <= n; ++k) {
                q(i, k) -= 2.0 * dot * v[k - 1] / norm2;
            }
        }
    }
    return q;
}

TEST(MatrixKernels, InversionOfWellConditionedMatrices) {
    std::mt19937_64 rng(29);
    for (int n : {1, 3, 10, 57, 150}) {
        SCOPED_TRACE(n);
        // A = Q D with Q orthogonal and D = diag(d): A^-1 = D^-1 Q^T. Stored
        // with 4 spare rows that must stay untouched.
        const Matrix q = randomOrthogonal(n, rng);
        std::vector<double> d(static_cast<std::size_t>(n));
        // Scales in [0.5, 4). Since A = Q D has singular values d, its condition number stays
        // below 8.
        std::uniform_real_distribution<double> scale(0.5, 4.0);
        for (double& v : d) {
            v = scale(rng);
        }
        // Four NaN spare rows under the n x n block. MINV receives a.ld, so it must stride past
        // them and never write them.
        Matrix a(n + 4, n, kNaN);
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j) {
                a(i, j) = q(i, j) * d[j - 1];
            }
        }
        const Matrix original = a;
        PivotWork work(n);
        std::string report;
        {
            ReportWriter writer(&report);
            MINV(a.ptr(), a.ld, n, work, writer);
        }
        EXPECT_EQ(report, "");
        double worstKnown = 0.0;
        double worstIdentity = 0.0;
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j) {
                // The inverse of Q D is D^-1 Q^T, whose (i, j) element is q(j, i) / d_i.
                worstKnown = std::max(worstKnown, std::fabs(a(i, j) - q(j, i) / d[i - 1]));
                double product = 0.0;  // (A A^-1)(i, j)
                for (int k = 1; k <= n; ++k) {
                    product += original(i, k) * a(k, j);
                }
                worstIdentity = std::max(worstIdentity, std::fabs(product - (i == j ? 1.0 : 0.0)));
            }
            for (int extra = n + 1; extra <= n + 4; ++extra) {
                EXPECT_TRUE(std::isnan(a(extra, i)));
            }
        }
        EXPECT_LT(worstKnown, 1e-13);
        EXPECT_LT(worstIdentity, 1e-13);
    }

    // General random matrices (diagonally weighted): A A^-1 = I.
    for (int n : {7, 80, 150}) {
        SCOPED_TRACE(n);
        Matrix a = randomMatrix(n, n, rng);
        for (int i = 1; i <= n; ++i) {
            // Shifting the diagonal by 3 sqrt(n) lifts it well above the random entries, which
            // keeps these matrices far from singular.
            a(i, i) += 3.0 * std::sqrt(static_cast<double>(n));
        }
        const Matrix original = a;
        PivotWork work(n);
        std::string report;
        {
            ReportWriter writer(&report);
            MINV(a.ptr(), n, n, work, writer);
        }
        double worst = 0.0;
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j) {
                double product = 0.0;
                for (int k = 1; k <= n; ++k) {
                    product += original(i, k) * a(k, j);
                }
                worst = std::max(worst, std::fabs(product - (i == j ? 1.0 : 0.0)));
            }
        }
        // The residual bound scales with maxAbs(original), which grows with the diagonal shift
        // (about 37 for n = 150).
        EXPECT_LT(worst, 1e-13 * maxAbs(original));
    }
}

} // namespace
} // namespace nexal
