// Tail probabilities of Student's t and of the F distribution, through the
// regularised incomplete beta function.
#pragma once

// I_x(a, b), the regularised incomplete beta function, for a, b > 0 and
// 0 <= x <= 1, to about 1e-14 relative.
double RegularisedBeta(double a, double b, double x);

// P(T > t) for T of Student's t distribution with `df` > 0 degrees of freedom;
// 0 at t = +infinity.
double StudentUpperTail(double t, double df);

// P(F > f) for F of the F distribution on (d1, d2) > 0 degrees of freedom;
// 1 for f <= 0, 0 at f = +infinity.
double FUpperTail(double f, double d1, double d2);
