// Independent reference for potential integrals over cartesian Gaussian
// primitives: 1/r = (2/sqrt(pi)) int_0^inf exp(-t^2 r^2) dt, the t-integral
// by composite Gauss-Legendre quadrature, the 1-D Gaussian moments in closed form.
#ifndef VELPOINT_TESTS_POT_REFERENCE_H
#define VELPOINT_TESTS_POT_REFERENCE_H

#include <cmath>
#include <vector>

namespace potref {

inline void gauss_legendre(int n, std::vector<double> &x, std::vector<double> &w)
{
    x.resize(n);
    w.resize(n);
    for (int i = 0; i < n; ++i) {
        double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), dp = 0.0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1.0, p1 = z;
            for (int k = 2; k <= n; ++k) {
                double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1.0);
            double dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-16) break;
        }
        x[i] = z;
        w[i] = 2.0 / ((1.0 - z * z) * dp * dp);
    }
}

// Integral over x of (x-A)^a (x-B)^b exp(-al (x-A)^2 - be (x-B)^2 - t2 (x-C)^2).
inline double moment_1d(int a, int b, double A, double B, double C, double al, double be, double t2)
{
    double z = al + be + t2;
    double S = (al * A + be * B + t2 * C) / z;
    double E = std::exp(
        -(al * be * (A - B) * (A - B) + al * t2 * (A - C) * (A - C) + be * t2 * (B - C) * (B - C)) / z);
    std::vector<double> c(a + b + 1, 0.0);
    c[0] = 1.0;
    int deg = 0;
    auto mul = [&](double s) {  // multiply by (y + s)
        for (int k = deg + 1; k >= 1; --k) c[k] = c[k - 1] + c[k] * s;
        c[0] *= s;
        ++deg;
    };
    for (int i = 0; i < a; ++i) mul(S - A);
    for (int i = 0; i < b; ++i) mul(S - B);
    double sum = 0.0, mom = std::sqrt(M_PI / z);  // integral of y^0
    for (int k = 0; k <= deg; k += 2) {
        sum += c[k] * mom;
        mom *= (k + 1) / (2.0 * z);
    }
    return E * sum;
}

// <a| 1/|r-C| |b> for unnormalised cartesian primitives, by quadrature over t.
inline double reference_integral(const int pa[3], const int pb[3], const double A[3], const double B[3],
                                 const double C[3], double al, double be)
{
    static std::vector<double> gx, gw;
    if (gx.empty()) gauss_legendre(24, gx, gw);
    const double scale = std::sqrt(al + be);
    const int panels = 48;
    double total = 0.0;
    for (int pnl = 0; pnl < panels; ++pnl) {
        double u0 = double(pnl) / panels, u1 = double(pnl + 1) / panels;
        for (size_t i = 0; i < gx.size(); ++i) {
            double u = 0.5 * (u0 + u1) + 0.5 * (u1 - u0) * gx[i];
            double t = scale * u / (1.0 - u);
            double dt = scale / ((1.0 - u) * (1.0 - u));
            double f = 1.0;
            for (int ax = 0; ax < 3; ++ax) f *= moment_1d(pa[ax], pb[ax], A[ax], B[ax], C[ax], al, be, t * t);
            total += 0.5 * (u1 - u0) * gw[i] * f * dt;
        }
    }
    return 2.0 / std::sqrt(M_PI) * total;
}

}  // namespace potref

#endif
