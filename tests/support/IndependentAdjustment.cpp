#include "IndependentAdjustment.h"

#include "linalg/LapackDeclarations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nexal::test {

namespace {

using Real = long double;
using Matrix = std::vector<std::vector<Real>>;

std::vector<std::string> lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Values are taken as the nearest double, as the engine stores them, so that
// both computations start from the same numbers and differ only in their
// arithmetic.
Real number(std::string token) {
    for (char& c : token)
        if (c == 'D' || c == 'd') c = 'E';
    return static_cast<Real>(std::stod(token));
}

// The scale (first value of the first line; the rest of that line is a
// comment), then every value of the following lines.
std::vector<Real> numbersOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<Real> out;
    std::string first;
    std::getline(in, first);
    std::istringstream head(first);
    std::string token;
    head >> token;
    out.push_back(number(token));
    while (in >> token) out.push_back(number(token));
    return out;
}

struct Session {
    int n = 0, type = 0;
    Real factor = 1;
    std::vector<int> index;  // 0-based network points
    std::vector<Real> obs;   // 3n
    Matrix cofactor;         // 3n x 3n, C (S F / sigma0)^2
};

Matrix cholesky(const Matrix& c, int m) {
    Matrix low(m, std::vector<Real>(m, 0));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j) {
            Real s = c[i][j];
            for (int k = 0; k < j; ++k) s -= low[i][k] * low[j][k];
            if (i == j && !(s > 0))
                throw std::runtime_error("session cofactor matrix is not positive definite");
            low[i][j] = i == j ? std::sqrt(s) : s / low[j][j];
        }
    return low;
}

// Solves L y = b in place (forward substitution).
void forward(const Matrix& low, std::vector<Real>& b) {
    for (std::size_t i = 0; i < b.size(); ++i) {
        for (std::size_t k = 0; k < i; ++k) b[i] -= low[i][k] * b[k];
        b[i] /= low[i][i];
    }
}

// Inverse of a square matrix by Gauss-Jordan with partial pivoting.
Matrix inverse(Matrix a) {
    const std::size_t n = a.size();
    Matrix inv(n, std::vector<Real>(n, 0));
    for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(inv[c], inv[pivot]);
        const Real d = a[c][c];
        for (std::size_t k = 0; k < n; ++k) {
            a[c][k] /= d;
            inv[c][k] /= d;
        }
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c || a[r][c] == 0) continue;
            const Real f = a[r][c];
            for (std::size_t k = 0; k < n; ++k) {
                a[r][k] -= f * a[c][k];
                inv[r][k] -= f * inv[c][k];
            }
        }
    }
    return inv;
}

// ---- the input, as both paths read it ------------------------------------------------------

struct Input {
    int np = 0;
    int redundancy = 0;
    bool connected = false;
    std::vector<std::string> names;
    std::vector<Real> approx;  // 3 NP
    std::vector<int> flag;     // 0: datum point of a free network
    std::vector<Session> sessions;
};

Input readInput(const std::filesystem::path& folder, const std::string& control) {
    const Real sigma0 = 0.001L;
    const auto text = lines(folder / control);
    std::istringstream head(text.at(0));
    int ns = 0;
    Input in;
    head >> in.np >> ns;
    const int np = in.np;
    in.approx.resize(3 * np);
    in.flag.resize(np);
    std::vector<bool> missing(np);
    for (int i = 0; i < np; ++i) {
        const std::string& line = text.at(1 + i);
        in.names.push_back(line.substr(0, 11));
        std::istringstream values(line.substr(11));
        std::string x, y, z;
        values >> x >> y >> z >> in.flag[i];
        in.approx[3 * i] = number(x);
        in.approx[3 * i + 1] = number(y);
        in.approx[3 * i + 2] = number(z);
        missing[i] = std::sqrt(in.approx[3 * i] * in.approx[3 * i] +
                               in.approx[3 * i + 1] * in.approx[3 * i + 1] +
                               in.approx[3 * i + 2] * in.approx[3 * i + 2]) < 5000000;
    }
    in.sessions.resize(ns);
    std::size_t at = 1 + np;
    int observations = 0;
    for (Session& s : in.sessions) {
        std::istringstream group(text.at(at++));
        group >> s.n >> s.type >> s.factor;
        const std::string koo = text.at(at++);
        const std::string kov = text.at(at++);
        auto trim = [](std::string p) { return p.substr(0, p.find_last_not_of(' ') + 1); };
        const auto cov = numbersOf(folder / trim(kov));
        const Real scale = cov.at(0) * s.factor / sigma0;
        const int m = 3 * s.n;
        s.cofactor.assign(m, std::vector<Real>(m));
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) s.cofactor[i][j] = cov.at(1 + i * m + j) * scale * scale;
        const auto pointLines = lines(folder / trim(koo));
        for (int p = 0; p < s.n; ++p) {
            const std::string name = pointLines.at(p).substr(0, 11);
            std::istringstream values(pointLines.at(p).substr(11));
            std::string x, y, z;
            values >> x >> y >> z;
            s.obs.insert(s.obs.end(), {number(x), number(y), number(z)});
            int found = -1;
            for (int k = 0; k < np; ++k)
                if (in.names[k] == name) {
                    found = k;
                    if (missing[k])
                        for (int c = 0; c < 3; ++c) in.approx[3 * k + c] = s.obs[3 * p + c];
                }
            if (found < 0)
                throw std::runtime_error((folder / trim(koo)).string() + ": point '" + name +
                                         "' is not in " + control);
            s.index.push_back(found);
        }
        observations += s.type == 1 ? m : m - 3;
        in.connected = in.connected || s.type == 1;
    }
    in.redundancy = observations - 3 * np + (in.connected ? 0 : 3);
    return in;
}

// A session's whitened observation equations on its own points: `design`
// (m x 3n, row-major) = L^-1 A_s, `rhs` = L^-1 l, where A_s holds +I for the
// group's point and, in a relative session, -I for the reference point n-1.
struct WhitenedSession {
    int m = 0;               // whitened rows: 3 per group
    int columns = 0;         // 3 n
    std::vector<int> index;  // network point of each session point
    std::vector<Real> design;
    std::vector<Real> rhs;
};

WhitenedSession whiten(const Session& s, const std::vector<Real>& approx) {
    WhitenedSession w;
    const int groups = s.type == 1 ? s.n : s.n - 1;
    w.m = 3 * std::max(groups, 0);
    w.columns = 3 * s.n;
    w.index = s.index;
    if (w.m == 0) return w;
    Matrix block(w.m, std::vector<Real>(w.m));
    for (int i = 0; i < w.m; ++i)
        for (int j = 0; j < w.m; ++j) block[i][j] = s.cofactor[i][j];
    const Matrix low = cholesky(block, w.m);
    std::vector<std::vector<Real>> columns(w.columns, std::vector<Real>(w.m, 0));
    std::vector<Real> l(w.m);
    for (int p = 0; p < groups; ++p)
        for (int c = 0; c < 3; ++c) {
            const int row = 3 * p + c;
            const int k = s.index[p];
            columns[3 * p + c][row] += 1;
            Real computed = approx[3 * k + c];
            Real observed = s.obs[3 * p + c];
            if (s.type == 2) {
                const int r = s.index[s.n - 1];
                columns[3 * (s.n - 1) + c][row] -= 1;
                computed -= approx[3 * r + c];
                observed -= s.obs[3 * (s.n - 1) + c];
            }
            l[row] = observed - computed;
        }
    for (auto& column : columns) forward(low, column);
    forward(low, l);
    w.design.resize(static_cast<std::size_t>(w.m) * w.columns);
    for (int i = 0; i < w.m; ++i)
        for (int j = 0; j < w.columns; ++j)
            w.design[static_cast<std::size_t>(i) * w.columns + j] = columns[j][i];
    w.rhs = std::move(l);
    return w;
}

// The unknown of column j of a whitened session's design.
int unknownOf(const WhitenedSession& w, std::size_t j) {
    return 3 * w.index[j / 3] + static_cast<int>(j % 3);
}

// Omega = sum over the sessions of |L^-1 (A dx - l)|^2.
template <class Vector>
Real whitenedSquareSum(const std::vector<WhitenedSession>& sessions, const Vector& dx) {
    Real omega = 0;
    for (const WhitenedSession& w : sessions)
        for (int i = 0; i < w.m; ++i) {
            Real v = -w.rhs[i];
            for (int j = 0; j < w.columns; ++j)
                v += w.design[static_cast<std::size_t>(i) * w.columns + j] *
                     static_cast<Real>(dx[3 * w.index[j / 3] + j % 3]);
            omega += v * v;
        }
    return omega;
}

void checkLapack(int info, const char* routine, const std::filesystem::path& control) {
    if (info != 0)
        throw std::runtime_error(control.string() + ": " + routine + " failed (info " +
                                 std::to_string(info) +
                                 "): the normal matrix is not positive definite");
}

} // namespace

IndependentResult adjustIndependently(const std::filesystem::path& folder,
                                      const std::string& control) {
    const Input in = readInput(folder, control);
    const int np = in.np;
    IndependentResult result;
    result.pointCount = np;
    result.names = in.names;
    result.redundancy = in.redundancy;
    const int u = 3 * np;

    // Whitened observation equations  L^-1 A dx = L^-1 l, each row u wide.
    std::vector<WhitenedSession> whitened;
    Matrix rows;
    std::vector<Real> rhs;
    for (const Session& s : in.sessions) {
        whitened.push_back(whiten(s, in.approx));
        const WhitenedSession& w = whitened.back();
        for (int i = 0; i < w.m; ++i) {
            std::vector<Real> row(u, 0);
            for (int j = 0; j < w.columns; ++j)
                row[3 * w.index[j / 3] + j % 3] +=
                    w.design[static_cast<std::size_t>(i) * w.columns + j];
            rows.push_back(std::move(row));
            rhs.push_back(w.rhs[i]);
        }
    }

    std::vector<Real> dx(u, 0);
    Matrix q;
    if (in.connected) {
        // Householder QR of the stacked whitened system.
        const std::size_t mrows = rows.size();
        Matrix a = rows;
        std::vector<Real> b = rhs;
        for (int j = 0; j < u; ++j) {
            Real norm = 0;
            for (std::size_t i = j; i < mrows; ++i) norm += a[i][j] * a[i][j];
            norm = std::sqrt(norm);
            if (norm == 0) continue;
            const Real alpha = a[j][j] > 0 ? -norm : norm;
            std::vector<Real> v(mrows, 0);
            for (std::size_t i = j; i < mrows; ++i) v[i] = a[i][j];
            v[j] -= alpha;
            Real vv = 0;
            for (std::size_t i = j; i < mrows; ++i) vv += v[i] * v[i];
            for (int k = j; k < u; ++k) {
                Real dot = 0;
                for (std::size_t i = j; i < mrows; ++i) dot += v[i] * a[i][k];
                for (std::size_t i = j; i < mrows; ++i) a[i][k] -= 2 * dot / vv * v[i];
            }
            Real dot = 0;
            for (std::size_t i = j; i < mrows; ++i) dot += v[i] * b[i];
            for (std::size_t i = j; i < mrows; ++i) b[i] -= 2 * dot / vv * v[i];
        }
        for (int j = u - 1; j >= 0; --j) {
            Real s = b[j];
            for (int k = j + 1; k < u; ++k) s -= a[j][k] * dx[k];
            dx[j] = s / a[j][j];
        }
        for (std::size_t i = u; i < mrows; ++i) result.omega += b[i] * b[i];
        Matrix r(u, std::vector<Real>(u, 0));
        for (int i = 0; i < u; ++i)
            for (int j = i; j < u; ++j) r[i][j] = a[i][j];
        const Matrix rinv = inverse(r);
        q.assign(u, std::vector<Real>(u, 0));
        for (int i = 0; i < u; ++i)
            for (int j = 0; j < u; ++j)
                for (int k = 0; k < u; ++k) q[i][j] += rinv[i][k] * rinv[j][k];
    } else {
        Matrix bordered(u + 3, std::vector<Real>(u + 3, 0));
        std::vector<Real> n(u + 3, 0);
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (int j = 0; j < u; ++j) {
                if (rows[i][j] == 0) continue;
                n[j] += rows[i][j] * rhs[i];
                for (int k = 0; k < u; ++k) bordered[j][k] += rows[i][j] * rows[i][k];
            }
        for (int k = 0; k < np; ++k)
            if (in.flag[k] == 0)
                for (int c = 0; c < 3; ++c)
                    bordered[3 * k + c][u + c] = bordered[u + c][3 * k + c] = 1;
        const Matrix inv = inverse(bordered);
        for (int i = 0; i < u; ++i)
            for (int j = 0; j < u; ++j) dx[i] += inv[i][j] * n[j];
        result.omega = whitenedSquareSum(whitened, dx);
        q.assign(u, std::vector<Real>(u));
        for (int i = 0; i < u; ++i)
            for (int j = 0; j < u; ++j) q[i][j] = inv[i][j];
    }
    if (result.redundancy > 0) result.sigmaPosterior = std::sqrt(result.omega / result.redundancy);
    for (int i = 0; i < u; ++i) result.adjusted.push_back(in.approx[i] + dx[i]);
    result.changes = dx;
    result.qxx.resize(static_cast<std::size_t>(u) * u);
    for (int i = 0; i < u; ++i)
        for (int j = 0; j < u; ++j) result.qxx[i + static_cast<std::size_t>(j) * u] = q[i][j];
    return result;
}

IndependentResultInDouble adjustIndependentlyInDouble(const std::filesystem::path& folder,
                                                      const std::string& control) {
    const Input in = readInput(folder, control);
    const int np = in.np;
    const int u = 3 * np;
    const auto at = [u](int i, int j) { return i + static_cast<std::size_t>(j) * u; };

    // ---- normal equations from the whitened session blocks: N += B'B, n += B'b
    std::vector<WhitenedSession> whitened;
    std::vector<double> normal(static_cast<std::size_t>(u) * u, 0.0);
    std::vector<Real> n(u, 0);
    for (const Session& s : in.sessions) {
        whitened.push_back(whiten(s, in.approx));
        const WhitenedSession& w = whitened.back();
        const std::size_t cols = w.columns;
        for (std::size_t j = 0; j < cols; ++j) {
            const int gj = unknownOf(w, j);
            for (int i = 0; i < w.m; ++i) n[gj] += w.design[i * cols + j] * w.rhs[i];
            for (std::size_t k = 0; k < cols; ++k) {
                Real sum = 0;
                for (int i = 0; i < w.m; ++i)
                    sum += w.design[i * cols + j] * w.design[i * cols + k];
                normal[at(unknownOf(w, k), gj)] += static_cast<double>(sum);
            }
        }
    }

    // ---- the regular matrix M: N itself, or N + a E E' for a free network
    std::vector<int> datum;
    for (int k = 0; k < np; ++k)
        if (in.flag[k] == 0) datum.push_back(k);
    double a = 0;
    if (!in.connected) {
        if (datum.empty())
            throw std::runtime_error((folder / control).string() +
                                     ": a free network without datum points");
        double trace = 0;
        for (int i = 0; i < u; ++i) trace += normal[at(i, i)];
        a = trace / (static_cast<double>(u) * np);
        for (int j = 0; j < u; ++j)
            for (int i = j % 3; i < u; i += 3) normal[at(i, j)] += a;
    }
    double norm1 = 0;  // M is symmetric: its 1-norm is its largest column sum
    for (int j = 0; j < u; ++j) {
        double sum = 0;
        for (int i = 0; i < u; ++i) sum += std::fabs(normal[at(i, j)]);
        norm1 = std::max(norm1, sum);
    }

    // ---- factor, condition, solve, invert
    int info = 0;
    const int one = 1;
    dpotrf_("L", &u, normal.data(), &u, &info, 1);
    checkLapack(info, "dpotrf", folder / control);
    double rcond = 0;
    {
        std::vector<double> work(3 * static_cast<std::size_t>(u));
        std::vector<int> iwork(u);
        dpocon_("L", &u, normal.data(), &u, &norm1, &rcond, work.data(), iwork.data(), &info, 1);
        checkLapack(info, "dpocon", folder / control);
    }
    // dx = M^-1 n with iterative refinement: the residual n - M y in long
    // double from the whitened sessions (not from the rounded M), each
    // correction through the factor. One solve leaves kappa eps |y|; two
    // corrections leave about the rounding of y, so that a difference from
    // the engine's coordinates is the engine's.
    std::vector<double> y(n.begin(), n.end());
    dpotrs_("L", &u, &one, normal.data(), &u, y.data(), &u, &info, 1);
    checkLapack(info, "dpotrs", folder / control);
    for (int step = 0; step < 2; ++step) {
        std::vector<Real> r = n;
        for (const WhitenedSession& w : whitened) {
            const std::size_t cols = w.columns;
            for (int i = 0; i < w.m; ++i) {
                Real by = 0;
                for (std::size_t j = 0; j < cols; ++j)
                    by += w.design[i * cols + j] * y[unknownOf(w, j)];
                for (std::size_t j = 0; j < cols; ++j)
                    r[unknownOf(w, j)] -= w.design[i * cols + j] * by;
            }
        }
        Real translation[3] = {0, 0, 0};  // E'y, times a: the regular part of M
        for (int i = 0; i < u; ++i) translation[i % 3] += y[i];
        for (int i = 0; i < u; ++i) r[i] -= a * translation[i % 3];
        std::vector<double> correction(r.begin(), r.end());
        dpotrs_("L", &u, &one, normal.data(), &u, correction.data(), &u, &info, 1);
        checkLapack(info, "dpotrs", folder / control);
        for (int i = 0; i < u; ++i) y[i] += correction[i];
    }
    dpotri_("L", &u, normal.data(), &u, &info, 1);
    checkLapack(info, "dpotri", folder / control);
    for (int j = 0; j < u; ++j)
        for (int i = j + 1; i < u; ++i) normal[at(j, i)] = normal[at(i, j)];

    // ---- free network: S-transformation to the datum, Q = S M^-1 S', dx = S y
    if (!in.connected) {
        const double d = static_cast<double>(datum.size());
        std::vector<double> r(static_cast<std::size_t>(u) * 3, 0.0);  // R = M^-1 B (u x 3)
        for (int c = 0; c < 3; ++c)
            for (int k : datum)
                for (int i = 0; i < u; ++i)
                    r[i + static_cast<std::size_t>(c) * u] += normal[at(i, 3 * k + c)];
        double brb[3][3] = {};  // B' M^-1 B
        for (int c = 0; c < 3; ++c)
            for (int e = 0; e < 3; ++e)
                for (int k : datum) brb[c][e] += r[3 * k + c + static_cast<std::size_t>(e) * u];
        for (int j = 0; j < u; ++j)
            for (int i = 0; i < u; ++i)
                normal[at(i, j)] += -r[j + static_cast<std::size_t>(i % 3) * u] / d -
                                    r[i + static_cast<std::size_t>(j % 3) * u] / d +
                                    brb[i % 3][j % 3] / (d * d);
        double mean[3] = {};
        for (int c = 0; c < 3; ++c) {
            for (int k : datum) mean[c] += y[3 * k + c];
            mean[c] /= d;
        }
        for (int i = 0; i < u; ++i) y[i] -= mean[i % 3];
    }

    IndependentResultInDouble result;
    result.pointCount = np;
    result.names = in.names;
    result.redundancy = in.redundancy;
    result.condition = rcond > 0 ? 1.0 / rcond : INFINITY;
    const Real omega = whitenedSquareSum(whitened, y);
    result.omega = static_cast<double>(omega);
    if (result.redundancy > 0)
        result.sigmaPosterior = static_cast<double>(std::sqrt(omega / result.redundancy));
    for (int i = 0; i < u; ++i) result.adjusted.push_back(static_cast<double>(in.approx[i] + y[i]));
    result.changes = y;
    result.qxx = std::move(normal);
    return result;
}

} // namespace nexal::test
