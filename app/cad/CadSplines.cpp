/*
 * Evaluates B-splines in two ways: by summing basis functions, which CadBasis builds recursively,
 * and by the de Boor recursion of CadDeBoorValue, which blends control values directly. The
 * surface, rational and derivative functions use the sums; the cubic, uniform and chord-length
 * curves use de Boor. The forms without a knot argument first build a knot vector, anew on every
 * call, and pass it on. g_tolerance is the only state kept between calls, and it decides in both
 * ways when a knot span is too short to divide by.
 */
#include "app/cad/CadSplines.h"

#include <cmath>
#include <vector>

namespace {

double g_tolerance = 1e-8;

// Span end of x for the rational forms.
int SpanEnd(int p, const double* knots, int n, double x) {
    // Takes the first knot not below x, so an x on an inner knot belongs to the span that ends
    // there. With p = 2, n = 4 and knots 0, 0, 0, 0.5, 1, 1, 1, x = 0.7 stops at j = 4 and gives
    // 3, while x = 0.5 gives 2.
    int e = -1;
    for (int j = 0; j <= n; ++j) {
        if (x <= knots[j]) {
            e = j - 1;
            break;
        }
    }
    if (e < 0 && (n < 0 || x > knots[n])) e = p;
    // At least p, so that the window e - p ... e of the callers never starts below 0.
    if (e < p) e = p;
    return e;
}

std::vector<double> UniformKnots(int p, int n) {
    std::vector<double> k(size_t(p + n + 1));
    for (int i = 0; i <= p + n; ++i) k[size_t(i)] = double(i) / (p + n);
    return k;
}

// Gives n + p + 1 knots with p + 1 equal ones at each end: p = 2, n = 4 gives 0, 0, 0, 0.5, 1, 1,
// 1. n must be larger than p, because the middle part divides by n - p.
std::vector<double> ClampedKnots(int p, int n) {
    std::vector<double> k;
    for (int i = 0; i < p; ++i) k.push_back(0);
    for (int i = p; i <= n; ++i) k.push_back(double(i - p) / (n - p));
    for (int i = 0; i < p; ++i) k.push_back(1);
    return k;
}

}  // namespace

void CadSetSplineTolerance(double value) {
    if (value < 0.1) return;
    g_tolerance = value;
}

double CadGetSplineTolerance() { return g_tolerance; }

// Cox-de Boor recursion: a function of degree p is the weighted sum of two neighbours of degree p
// - 1. It reads knots i to i + p + 1, so n control values need n + p + 1 knots.
double CadBasis(int i, int p, const double* k, double x) {
    const double tol = g_tolerance;
    if (p < 0) return 0;
    if (p == 0) {
        if (tol > x - k[0]) return i == 0 ? 1 : 0;
        // Half open, so an x on a knot shared by two spans counts in one of them, not both.
        return (k[i] <= x && x < k[i + 1]) ? 1 : 0;
    }
    const double ll = k[i + p] - k[i];
    const double lr = k[i + p + 1] - k[i + 1];
    const bool left = std::fabs(ll) > tol;
    const bool right = std::fabs(lr) > tol;
    double v = 0;
    if (left) v += (x - k[i]) * CadBasis(i, p - 1, k, x) / ll;
    if (right) v += (k[i + p + 1] - x) * CadBasis(i + 1, p - 1, k, x) / lr;
    return v;
}

double CadCurveValue(int p, const double* knots, const double* values, int n, double x) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += CadBasis(i, p, knots, x) * values[i];
    return sum;
}

double CadRationalCurveValue(int p, const double* knots, const double* values,
                             const double* weights, int n, double x) {
    const int e = SpanEnd(p, knots, n, x);
    double num = 0, den = 0;
    for (int j = e - p; j <= e; ++j) {
        // Since e is at least p, the window passes the last control value when n <= p; the skip
        // keeps values and weights within their n entries.
        if (j < 0 || j >= n) continue;
        const double b = CadBasis(j, p, knots, x) * weights[j];
        num += b * values[j];
        den += b;
    }
    return std::fabs(den) > g_tolerance ? num / den : 0;
}

double CadSurfaceValue(int p, const double* knotsU, int q, const double* knotsV,
                       const double* const* net, int nu, double u, int nv, double v) {
    double sum = 0;
    for (int i = 0; i < nu; ++i) {
        const double bu = CadBasis(i, p, knotsU, u);
        // A row whose basis is 0 adds nothing, so its nv inner evaluations are saved.
        if (bu == 0) continue;
        for (int j = 0; j < nv; ++j) sum += bu * net[i][j] * CadBasis(j, q, knotsV, v);
    }
    return sum;
}

double CadRationalSurfaceValue(int p, const double* knotsU, int q, const double* knotsV,
                               const double* const* net, const double* const* weights, int nu,
                               double u, int nv, double v) {
    const int e = SpanEnd(p, knotsU, nu, u);
    const int f = SpanEnd(q, knotsV, nv, v);
    double num = 0, den = 0;
    // Only the (p + 1) by (q + 1) net values around the spans of u and v are weighed, with the
    // same bounds check as for the curve.
    for (int i = e - p; i <= e; ++i) {
        if (i < 0 || i >= nu) continue;
        for (int j = f - q; j <= f; ++j) {
            if (j < 0 || j >= nv) continue;
            const double b =
                CadBasis(i, p, knotsU, u) * weights[i][j] * CadBasis(j, q, knotsV, v);
            num += b * net[i][j];
            den += b;
        }
    }
    return std::fabs(den) > g_tolerance ? num / den : 0;
}

double CadDeBoorValue(int p, const double* knots, int knotCount, const double* values, int n,
                      double t) {
    // The condition i > p steps over the repeated knots at a clamped start, yet stops at the first
    // knot of a clamped end. With cubic knots 0, 0, 0, 0, 1, 1, 1, 1 both t = 0 and t = 1 stop at
    // i = 4, so s = 3 and the span in use is not empty.
    int i = 1;
    for (; i < knotCount; ++i) {
        if (t < knots[i] || (t == knots[i] && i > p)) break;
    }
    const int s = i - 1;
    // Control values s - p ... s; indices outside the array count as the
    // nearest end value.
    std::vector<double> d(size_t(p + 1));
    for (int j = 0; j <= p; ++j) {
        int idx = s - p + j;
        if (idx < 0) idx = 0;
        if (idx >= n) idx = n - 1;
        d[size_t(j)] = values[idx];
    }
    for (int r = 1; r <= p; ++r) {
        // Works in place from the top down, because d[j] needs d[j - 1] from the previous round;
        // counting upwards would overwrite it first.
        for (int j = p; j >= r; --j) {
            const int kj = s - p + j;
            const int lo = kj, hi = kj + p - r + 1;
            // Stays 0 when a knot index is out of range or the span is empty, and d[j] then takes
            // over d[j - 1].
            double alpha = 0;
            if (lo >= 0 && hi < knotCount) {
                const double diff = knots[hi] - knots[lo];
                if (std::fabs(diff) > g_tolerance) alpha = (t - knots[lo]) / diff;
            }
            d[size_t(j)] = (1 - alpha) * d[size_t(j - 1)] + alpha * d[size_t(j)];
        }
    }
    return d[size_t(p)];
}

// Needs n >= 4. For n = 6 the inner knots are 1/3 and 2/3; t = 0.5 lies between them and blends
// values 1 to 4. The four equal knots at each end make t = 0 give the first value and t = 1 the
// last.
double CadCubicValue(const double* values, int n, double t) {
    std::vector<double> knots(size_t(n + 4));
    for (int i = 0; i < 4; ++i) knots[size_t(i)] = 0;
    for (int i = 4; i <= n - 1; ++i) knots[size_t(i)] = double(i - 3) / (n - 3);
    for (int i = n; i < n + 4; ++i) knots[size_t(i)] = 1;
    return CadDeBoorValue(3, knots.data(), n + 4, values, n, t);
}

double CadUniformCurveValue(int p, const double* values, int n, double x) {
    const std::vector<double> knots = UniformKnots(p, n);
    return CadDeBoorValue(p, knots.data(), int(knots.size()), values, n, x);
}

double CadUniformSurfaceValue(int p, int q, const double* const* net, int nu, double u, int nv,
                              double v) {
    const std::vector<double> ku = UniformKnots(p, nu), kv = UniformKnots(q, nv);
    return CadSurfaceValue(p, ku.data(), q, kv.data(), net, nu, u, nv, v);
}

double CadClampedSurfaceValue(int p, int q, const double* const* net, int nu, double u, int nv,
                              double v) {
    const std::vector<double> ku = ClampedKnots(p, nu), kv = ClampedKnots(q, nv);
    return CadSurfaceValue(p, ku.data(), q, kv.data(), net, nu, u, nv, v);
}

// The points serve as control values, and both coordinates share one knot vector, so x and y
// belong to the same curve parameter. Either output may be null.
void CadChordCurveValue(const double* xs, const double* ys, int n, double t, double* x,
                        double* y) {
    std::vector<double> d(size_t(n), 0.0);
    double total = 0;
    for (int i = 1; i < n; ++i) {
        d[size_t(i)] = std::hypot(xs[i] - xs[i - 1], ys[i] - ys[i - 1]);
        total += d[size_t(i)];
    }
    // n + 3 knots as built, and a last knot 1 for the n + 4 the cubic
    // evaluation reads.
    std::vector<double> k(size_t(n + 4), 1.0);
    for (int i = 0; i < 4 && i < n + 4; ++i) k[size_t(i)] = 0;
    double run = 0;
    // Inner knots are running chord lengths, starting with the one between points 1 and 2, over
    // the total. Six points spaced 1 apart have a total of 5 and one inner knot, 0.2. When all
    // points coincide the total is 0 and the division is skipped.
    for (int i = 4; i <= n - 2; ++i) {
        run += d[size_t(i - 2)];
        k[size_t(i)] = total > 0 ? run / total : 0;
    }
    if (x) *x = CadDeBoorValue(3, k.data(), n + 4, xs, n, t);
    if (y) *y = CadDeBoorValue(3, k.data(), n + 4, ys, n, t);
}

// Each order is a scaled difference of two values of the order below, so order k reads values[i -
// k] to values[i], and i must be at least k. For k = 1 it is p * (values[i] - values[i - 1]) /
// (knots[i + p] - knots[i]).
double CadDerivativePoint(int k, int i, int p, const double* knots, const double* values) {
    if (k < 1) return values[i];
    const double diff = knots[i + p - k + 1] - knots[i];
    if (std::fabs(diff) < g_tolerance) return 0;
    return (p - k + 1) *
           (CadDerivativePoint(k - 1, i, p, knots, values) -
            CadDerivativePoint(k - 1, i - 1, p, knots, values)) /
           diff;
}

double CadCurveDerivative(int p, const double* knots, const double* values, int n, int k,
                          double x) {
    int s = 1;
    for (; s < p + n; ++s) {
        if (x < knots[s] || (s > p && x == knots[s])) break;
    }
    double sum = 0;
    // The k-th derivative is a curve of degree p - k over the same knots, so p - k + 1 terms reach
    // the span s - 1. A cubic with s = 4 and k = 1 sums j = 1 to 3; with k > p the loop is empty
    // and the result is 0.
    for (int j = s + k - p - 1; j <= s - 1; ++j) {
        if (j < k || j >= n) continue;
        sum += CadDerivativePoint(k, j, p, knots, values) * CadBasis(j, p - k, knots, x);
    }
    return sum;
}
