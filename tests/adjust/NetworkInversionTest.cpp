// The LAPACK path of the network inversion against MINV: the same inverse
// when the fast path is taken, MINV's exact result and report otherwise.
#include "TestSupport.h"
#include "linalg/NetworkInversion.h"

#include "linalg/MatrixKernels.h"
#include "textio/ReportWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nexal {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Symmetric matrix of order n in an array with leading dimension ld >= n;
// rows n+1..ld are padding.
struct Symmetric {
    int n = 0;
    int ld = 0;
    std::vector<double> data;

    Symmetric(int order, int leading)
        : n(order), ld(leading), data(static_cast<std::size_t>(leading) * order, 0.0) {
        for (int j = 1; j <= n; ++j) {
            for (int i = n + 1; i <= ld; ++i) {
                (*this)(i, j) = kNaN;
            }
        }
    }
    double& operator()(int i, int j) { return data[(i - 1) + static_cast<std::size_t>(j - 1) * ld]; }
    double operator()(int i, int j) const {
        return data[(i - 1) + static_cast<std::size_t>(j - 1) * ld];
    }
    void set(int i, int j, double v) {
        (*this)(i, j) = v;
        (*this)(j, i) = v;
    }
    void add(int i, int j, double v) {
        (*this)(i, j) += v;
        if (i != j) {
            (*this)(j, i) += v;
        }
    }
};

// Q diag(lambda) Q^T with Q a product of n random Householder reflections and
// eigenvalues spread log-uniformly over [low, high].
Symmetric randomSpd(int n, int ld, double low, double high, std::mt19937_64& rng) {
    std::vector<double> q(static_cast<std::size_t>(n) * n, 0.0);
    auto Q = [&](int i, int j) -> double& { return q[(i - 1) + static_cast<std::size_t>(j - 1) * n]; };
    for (int i = 1; i <= n; ++i) {
        Q(i, i) = 1.0;
    }
    std::normal_distribution<double> normal;
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int reflection = 0; reflection < n; ++reflection) {
        double norm2 = 0.0;
        for (double& e : v) {
            e = normal(rng);
            norm2 += e * e;
        }
        for (int i = 1; i <= n; ++i) {
            double dot = 0.0;
            for (int k = 1; k <= n; ++k) {
                dot += Q(i, k) * v[k - 1];
            }
            const double f = 2.0 * dot / norm2;
            for (int k = 1; k <= n; ++k) {
                Q(i, k) -= f * v[k - 1];
            }
        }
    }
    std::uniform_real_distribution<double> exponent(std::log(low), std::log(high));
    std::vector<double> lambda(static_cast<std::size_t>(n));
    for (double& l : lambda) {
        l = std::exp(exponent(rng));
    }
    Symmetric a(n, ld);
    for (int j = 1; j <= n; ++j) {
        for (int i = j; i <= n; ++i) {
            double sum = 0.0;
            for (int k = 1; k <= n; ++k) {
                sum += Q(i, k) * lambda[k - 1] * Q(j, k);
            }
            a.set(i, j, sum);
        }
    }
    return a;
}

// Normal matrix of a free network of `points` points observed by baselines
// only (a chain through all points plus random extra pairs), each with a
// random 3 x 3 weight matrix: singular by the three translations. Bordered
// with the datum conditions (sum of the X, Y, Z corrections over the datum
// points = 0); order 3 points + 3.
Symmetric borderedFreeNetwork(int points, std::mt19937_64& rng, bool allDatum) {
    const int u = 3 * points + 3;
    Symmetric a(u, u);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> anyPoint(1, points);
    auto addBaseline = [&](int from, int to) {
        // P = G G^T + 0.5 I, scaled like weights of centimetre baselines.
        double g[3][3];
        for (auto& row : g) {
            for (double& e : row) {
                e = uniform(rng);
            }
        }
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double p = r == c ? 0.5 : 0.0;
                for (int k = 0; k < 3; ++k) {
                    p += g[r][k] * g[c][k];
                }
                // Observation equations d = x_to - x_from: blocks +P, -P.
                a(3 * from - 2 + r, 3 * from - 2 + c) += p;
                a(3 * to - 2 + r, 3 * to - 2 + c) += p;
                a(3 * from - 2 + r, 3 * to - 2 + c) -= p;
                a(3 * to - 2 + r, 3 * from - 2 + c) -= p;
            }
        }
    };
    for (int k = 1; k < points; ++k) {
        addBaseline(k, k + 1);
    }
    for (int extra = 0; extra < points; ++extra) {
        const int from = anyPoint(rng);
        const int to = anyPoint(rng);
        if (from != to) {
            addBaseline(from, to);
        }
    }
    for (int k = 1; k <= points; ++k) {
        if (allDatum || k % 3 != 0) {
            for (int c = 1; c <= 3; ++c) {
                a.set(3 * k - 3 + c, 3 * points + c, 1.0);
            }
        }
    }
    return a;
}

// Moves a share of the strict lower triangle one unit in the last place
// away from its mirror: the rounding asymmetry of a summed normal matrix.
Symmetric nudgeLowerTriangle(Symmetric a, double share, std::mt19937_64& rng) {
    std::bernoulli_distribution pick(share);
    for (int j = 1; j <= a.n; ++j) {
        for (int i = j + 1; i <= a.n; ++i) {
            if (pick(rng)) {
                a(i, j) = std::nextafter(a(i, j), std::numeric_limits<double>::infinity());
            }
        }
    }
    return a;
}

struct Outcome {
    Symmetric inverse;
    std::string report;
    InversionPath path;
};

Outcome runReference(const Symmetric& original) {
    Outcome outcome{original, {}, InversionPath::Reference};
    PivotWork work(original.n);
    ReportWriter writer(&outcome.report);
    MINV(outcome.inverse.data.data(), original.ld, original.n, work, writer);
    writer.flush();
    return outcome;
}

Outcome runFast(const Symmetric& original, bool positiveDefinite) {
    Outcome outcome{original, {}, InversionPath::Reference};
    PivotWork work(original.n);
    ReportWriter writer(&outcome.report);
    outcome.path = invertNormalMatrix(outcome.inverse.data.data(), original.ld, original.n,
                                      positiveDefinite, work, writer);
    writer.flush();
    return outcome;
}

bool paddingUntouched(const Symmetric& a) {
    for (int j = 1; j <= a.n; ++j) {
        for (int i = a.n + 1; i <= a.ld; ++i) {
            if (!std::isnan(a(i, j))) {
                return false;
            }
        }
    }
    return true;
}

#if defined(NEXAL_HAVE_LAPACK)
constexpr bool kHaveLapack = true;
#else
constexpr bool kHaveLapack = false;
#endif

TEST(NetworkInversion, FastPathGivesTheReferenceInverse) {
    std::mt19937_64 rng(2024);
    struct Row {
        const char* name;
        std::function<Symmetric()> make;
        bool positiveDefinite;
        InversionPath path;
    };
    const Row rows[] = {
        {"SPD 30", [&] { return randomSpd(30, 30, 0.01, 100.0, rng); }, true,
         InversionPath::Cholesky},
        {"SPD 150 in a larger array", [&] { return randomSpd(150, 157, 1e-3, 1e3, rng); }, true,
         InversionPath::Cholesky},
        {"SPD 300", [&] { return randomSpd(300, 300, 0.1, 10.0, rng); }, true,
         InversionPath::Cholesky},
        {"SPD 120, asymmetric in the last bits",
         [&] { return nudgeLowerTriangle(randomSpd(120, 120, 0.1, 10.0, rng), 0.5, rng); }, true,
         InversionPath::Cholesky},
        {"free network 9 points, all datum", [&] { return borderedFreeNetwork(9, rng, true); },
         false, InversionPath::SymmetricIndefinite},
        {"free network 40 points, part datum", [&] { return borderedFreeNetwork(40, rng, false); },
         false, InversionPath::SymmetricIndefinite},
        {"free network 99 points", [&] { return borderedFreeNetwork(99, rng, false); }, false,
         InversionPath::SymmetricIndefinite},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Symmetric original = row.make();
        const Outcome reference = runReference(original);
        const Outcome fast = runFast(original, row.positiveDefinite);
        EXPECT_EQ(fast.path, kHaveLapack ? row.path : InversionPath::Reference);
        EXPECT_EQ(fast.report, reference.report);
        EXPECT_EQ(reference.report, "");
        double scale = 0.0;
        double worst = 0.0;
        for (int j = 1; j <= original.n; ++j) {
            for (int i = 1; i <= original.n; ++i) {
                scale = std::max(scale, std::fabs(reference.inverse(i, j)));
                worst = std::max(worst, std::fabs(fast.inverse(i, j) - reference.inverse(i, j)));
                ASSERT_EQ(fast.inverse(i, j), fast.inverse(j, i)) << "mirrored " << i << "," << j;
            }
        }
        EXPECT_LE(worst, 1e-10 * scale);
        EXPECT_TRUE(paddingUntouched(fast.inverse));
    }
}

TEST(NetworkInversion, FallbackRestoresTheOriginalAndKeepsMinvReport) {
    std::mt19937_64 rng(7);
    // Nearly dependent last row: a copy of row 1 with the diagonal raised by
    // delta, so the Schur complement of the last unknown is delta.
    auto nearlyDependent = [&](int n, double delta) {
        const Symmetric base = randomSpd(n - 1, n - 1, 0.5, 5.0, rng);
        Symmetric a(n, n + 2);
        for (int j = 1; j < n; ++j) {
            for (int i = 1; i < n; ++i) {
                a(i, j) = base(i, j);
            }
            a.set(n, j, base(1, j));
        }
        a(n, n) = base(1, 1) + delta;
        return a;
    };
    struct Row {
        const char* name;
        std::function<Symmetric()> make;
        bool positiveDefinite;
        bool expectLines;
    };
    const Row rows[] = {
        {"SPD 300, Schur complement 1e-12", [&] { return nearlyDependent(300, 1e-12); }, true,
         true},
        {"asymmetric in the last bits here and there",
         [&] { return nudgeLowerTriangle(nearlyDependent(80, 1e-12), 0.1, rng); }, true, true},
        {"asymmetric in the last bits everywhere",
         [&] { return nudgeLowerTriangle(nearlyDependent(80, 1e-12), 1.0, rng); }, true, true},
        {"SPD, Schur complement 1e-9 (inside the margin)",
         [&] { return nearlyDependent(60, 1e-9); }, true, false},
        {"free network scaled so that only the sqrt(n) of the bound rejects it",
         [&] {
             // Scale the network part so that the inverse has nu = 3e8: 1 / nu
             // would pass the margin 1e-9, 1 / (sqrt(33) nu) does not.
             Symmetric a = borderedFreeNetwork(10, rng, true);
             const Outcome unscaled = runReference(a);
             double oneNorm = 0.0;
             double squares = 0.0;
             for (int j = 1; j <= a.n; ++j) {
                 double column = 0.0;
                 for (int i = 1; i <= a.n; ++i) {
                     column += std::fabs(unscaled.inverse(i, j));
                     squares += unscaled.inverse(i, j) * unscaled.inverse(i, j);
                 }
                 oneNorm = std::max(oneNorm, column);
             }
             const double scale = std::min(oneNorm, std::sqrt(squares)) / 3e8;
             for (int j = 1; j <= 30; ++j) {
                 for (int i = 1; i <= 30; ++i) {
                     a(i, j) *= scale;
                 }
             }
             return a;
         },
         false, false},
        {"indefinite called positive definite (dpotrf fails)",
         [&] { return borderedFreeNetwork(12, rng, true); }, true, false},
        {"free network, no datum point (exactly singular)",
         [&] {
             Symmetric a = borderedFreeNetwork(10, rng, true);
             for (int k = 1; k <= 30; ++k) {
                 for (int c = 31; c <= 33; ++c) {
                     a.set(k, c, 0.0);
                 }
             }
             return a;
         },
         false, true},
        {"point observed by no session (zero row and column)",
         [&] {
             Symmetric a = randomSpd(33, 33, 1.0, 10.0, rng);
             for (int k = 1; k <= 33; ++k) {
                 a.set(k, 17, 0.0);
             }
             return a;
         },
         true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Symmetric original = row.make();
        const Outcome reference = runReference(original);
        const Outcome fast = runFast(original, row.positiveDefinite);
        EXPECT_EQ(fast.path, InversionPath::Reference);
        EXPECT_EQ(fast.report, reference.report);
        EXPECT_EQ(reference.report.find("INVERSIONSSCHRITT") != std::string::npos, row.expectLines)
            << reference.report;
        // MINV ran on the restored original: bit for bit the same result.
        EXPECT_EQ(std::memcmp(fast.inverse.data.data(), reference.inverse.data.data(),
                              fast.inverse.data.size() * sizeof(double)),
                  0);
        EXPECT_TRUE(paddingUntouched(fast.inverse));
    }
}

} // namespace
} // namespace nexal
