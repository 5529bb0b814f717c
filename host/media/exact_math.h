// Sine and exponential by plain IEEE double arithmetic, for the generators:
// the library functions may differ between builds and machines in their last
// bit, and a generated asset must come out byte for byte the same everywhere.
#pragma once

#include <cmath>

namespace exactmath {

inline constexpr double kPi = 3.14159265358979323846;

// Accurate to about 1e-15: argument reduction, then a Taylor series.
inline double dsin(double x) {
    // Reduce to [-pi, pi], then fold into [-pi/2, pi/2] where the series
    // converges quickly.
    double k = std::floor(x / (2 * kPi) + 0.5);
    x -= k * 2 * kPi;
    if (x > kPi / 2) x = kPi - x;
    if (x < -kPi / 2) x = -kPi - x;
    double x2 = x * x, term = x, sum = x;
    for (int n = 1; n <= 11; ++n) {
        term *= -x2 / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

// e^x for moderate x (|x| < 30): e^x = (e^(x/64))^64, the small power by its series.
inline double dexp(double x) {
    double y = x / 64, term = 1, sum = 1;
    for (int n = 1; n <= 14; ++n) {
        term *= y / n;
        sum += term;
    }
    for (int i = 0; i < 6; ++i) sum *= sum;
    return sum;
}

}  // namespace exactmath
