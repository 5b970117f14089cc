#pragma once

// B-spline library: basis functions, curves and surfaces, rational forms,
// derivatives, and the cubic evaluation over a clamped uniform knot vector
// that painting uses. Knot spans whose length lies within the process-wide
// tolerance count as empty, so repeated knots never divide by zero. Callers
// pass knot vectors long enough for the degree and count they give.
//
// The tolerance is shared by every thread without a lock: set it before
// painting starts.

// Initially 1e-8. Values below 0.1 are ignored.
void CadSetSplineTolerance(double value);
double CadGetSplineTolerance();

// N(i, p) at x.
double CadBasis(int i, int p, const double* knots, double x);
// Sum of N(i, p)(x) * values[i], i < n.
double CadCurveValue(int p, const double* knots, const double* values, int n, double x);
// Weighted value over the span of x; 0 when the weight sum lies within the
// tolerance of 0.
double CadRationalCurveValue(int p, const double* knots, const double* values,
                             const double* weights, int n, double x);
// net[i][j]: nu rows of nv values.
double CadSurfaceValue(int p, const double* knotsU, int q, const double* knotsV,
                       const double* const* net, int nu, double u, int nv, double v);
double CadRationalSurfaceValue(int p, const double* knotsU, int q, const double* knotsV,
                               const double* const* net, const double* const* weights, int nu,
                               double u, int nv, double v);
// De Boor evaluation of degree p over the uniform knots k / (p + n), k = 0 ... p + n.
double CadUniformCurveValue(int p, const double* values, int n, double x);
double CadUniformSurfaceValue(int p, int q, const double* const* net, int nu, double u, int nv,
                              double v);
double CadClampedSurfaceValue(int p, int q, const double* const* net, int nu, double u, int nv,
                              double v);
// Cubic curve through knots from the chord lengths of the n points (n >= 4).
void CadChordCurveValue(const double* xs, const double* ys, int n, double t, double* x,
                        double* y);
// Control value i of the k-th derivative.
double CadDerivativePoint(int k, int i, int p, const double* knots, const double* values);
// k-th derivative of the curve at x.
double CadCurveDerivative(int p, const double* knots, const double* values, int n, int k,
                          double x);

// ---- For the painters ----

// The cubic evaluation at t over n >= 4 control values with a clamped uniform
// knot vector of n + 4 knots.
double CadCubicValue(const double* values, int n, double t);
// De Boor recursion of degree p: span search over the knots (first i >= 1
// with t < knots[i], or t == knots[i] with i > p, or i == knotCount) and
// evaluation on span i - 1.
double CadDeBoorValue(int p, const double* knots, int knotCount, const double* values, int n,
                      double t);
