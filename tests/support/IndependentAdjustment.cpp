#include "IndependentAdjustment.h"

#include <cmath>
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
    std::vector<int> index;    // 0-based network points
    std::vector<Real> obs;     // 3n
    Matrix cofactor;           // 3n x 3n, C (S F / sigma0)^2
};

Matrix cholesky(const Matrix& c, int m) {
    Matrix low(m, std::vector<Real>(m, 0));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j) {
            Real s = c[i][j];
            for (int k = 0; k < j; ++k) s -= low[i][k] * low[j][k];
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

} // namespace

IndependentResult adjustIndependently(const std::filesystem::path& folder, const std::string& control) {
    const Real sigma0 = 0.001L;
    const auto text = lines(folder / control);
    std::istringstream head(text.at(0));
    int np = 0, ns = 0;
    head >> np >> ns;
    IndependentResult result;
    result.pointCount = np;
    std::vector<Real> approx(3 * np);
    std::vector<int> flag(np);
    std::vector<bool> missing(np);
    for (int i = 0; i < np; ++i) {
        const std::string& line = text.at(1 + i);
        result.names.push_back(line.substr(0, 11));
        std::istringstream values(line.substr(11));
        std::string x, y, z;
        values >> x >> y >> z >> flag[i];
        approx[3 * i] = number(x);
        approx[3 * i + 1] = number(y);
        approx[3 * i + 2] = number(z);
        missing[i] = std::sqrt(approx[3 * i] * approx[3 * i] + approx[3 * i + 1] * approx[3 * i + 1] +
                               approx[3 * i + 2] * approx[3 * i + 2]) < 5000000;
    }
    std::vector<Session> sessions(ns);
    std::size_t at = 1 + np;
    int observations = 0;
    bool connected = false;
    for (Session& s : sessions) {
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
                if (result.names[k] == name) {
                    found = k;
                    if (missing[k])
                        for (int c = 0; c < 3; ++c) approx[3 * k + c] = s.obs[3 * p + c];
                }
            s.index.push_back(found);
        }
        observations += s.type == 1 ? m : m - 3;
        connected = connected || s.type == 1;
    }
    const int u = 3 * np;
    result.redundancy = observations - u + (connected ? 0 : 3);

    // Whitened observation equations  L^-1 A dx = L^-1 l.
    Matrix rows;              // each row: u coefficients
    std::vector<Real> rhs;
    for (const Session& s : sessions) {
        const int groups = s.type == 1 ? s.n : s.n - 1;
        const int m = 3 * groups;
        if (m <= 0) continue;
        Matrix block(m, std::vector<Real>(m));
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) block[i][j] = s.cofactor[i][j];
        const Matrix low = cholesky(block, m);
        std::vector<std::vector<Real>> columns(u, std::vector<Real>(m, 0));
        std::vector<Real> l(m);
        for (int p = 0; p < groups; ++p)
            for (int c = 0; c < 3; ++c) {
                const int row = 3 * p + c;
                const int k = s.index[p];
                columns[3 * k + c][row] += 1;
                Real computed = approx[3 * k + c];
                Real observed = s.obs[3 * p + c];
                if (s.type == 2) {
                    const int r = s.index[s.n - 1];
                    columns[3 * r + c][row] -= 1;
                    computed -= approx[3 * r + c];
                    observed -= s.obs[3 * (s.n - 1) + c];
                }
                l[row] = observed - computed;
            }
        for (auto& column : columns) forward(low, column);
        forward(low, l);
        for (int i = 0; i < m; ++i) {
            std::vector<Real> row(u);
            for (int j = 0; j < u; ++j) row[j] = columns[j][i];
            rows.push_back(row);
            rhs.push_back(l[i]);
        }
    }

    std::vector<Real> dx(u, 0);
    Matrix q;
    if (connected) {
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
            if (flag[k] == 0)
                for (int c = 0; c < 3; ++c) bordered[3 * k + c][u + c] = bordered[u + c][3 * k + c] = 1;
        const Matrix inv = inverse(bordered);
        for (int i = 0; i < u; ++i)
            for (int j = 0; j < u; ++j) dx[i] += inv[i][j] * n[j];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Real v = -rhs[i];
            for (int j = 0; j < u; ++j) v += rows[i][j] * dx[j];
            result.omega += v * v;
        }
        q.assign(u, std::vector<Real>(u));
        for (int i = 0; i < u; ++i)
            for (int j = 0; j < u; ++j) q[i][j] = inv[i][j];
    }
    if (result.redundancy > 0) result.sigmaPosterior = std::sqrt(result.omega / result.redundancy);
    for (int i = 0; i < u; ++i) result.adjusted.push_back(approx[i] + dx[i]);
    result.qxx.resize(static_cast<std::size_t>(u) * u);
    for (int i = 0; i < u; ++i)
        for (int j = 0; j < u; ++j) result.qxx[i + static_cast<std::size_t>(j) * u] = q[i][j];
    return result;
}

} // namespace nexal::test
