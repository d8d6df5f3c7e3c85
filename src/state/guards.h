// Numeric guards shared by every statistic: guarded division, maximum and square root.
#pragma once

// x / y when y > 1e-20, else 0.
double SafeDivide(double x, double y);

// The ratio of a between- to a within-subject coefficient: SafeDivide, or
// not a number where either coefficient does not exist (is not a number).
double CoefficientRatio(double between, double within);

// b when b > a, else a.
double Larger(double a, double b);

// Square root of x when x > 1e-20, else 0.
double SafeSqrt(double x);
