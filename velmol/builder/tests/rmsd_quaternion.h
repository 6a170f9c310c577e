// The least RMS deviation of two paired point sets over rotations, by the
// quaternion method (largest eigenvalue of Horn's 4 x 4 key matrix, found by
// Jacobi rotations): a way of its own to check a superimposer that uses the
// singular value decomposition.
#ifndef VELMOL_BUILDER_TESTS_RMSD_QUATERNION_H
#define VELMOL_BUILDER_TESTS_RMSD_QUATERNION_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace buildertest {

// a and b: x, y, z per point, paired by position.
inline double quaternion_rmsd(const std::vector<double> &a, const std::vector<double> &b)
{
    const size_t n = a.size() / 3;
    if (n == 0 || a.size() != b.size()) return -1;
    double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            ca[k] += a[3 * i + k] / n;
            cb[k] += b[3 * i + k] / n;
        }
    double s[3][3] = {}, e0 = 0;
    for (size_t i = 0; i < n; ++i) {
        double p[3], q[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = a[3 * i + k] - ca[k];
            q[k] = b[3 * i + k] - cb[k];
            e0 += p[k] * p[k] + q[k] * q[k];
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s[r][c] += p[r] * q[c];
    }
    double m[4][4] = {
        {s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
        {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
        {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
        {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]}};
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q) off += m[p][q] * m[p][q];
        if (off < 1e-30) break;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q) {
                if (std::fabs(m[p][q]) < 1e-300) continue;
                double theta = (m[q][q] - m[p][p]) / (2 * m[p][q]);
                double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                double c = 1 / std::sqrt(t * t + 1), sn = t * c;
                for (int k = 0; k < 4; ++k) {
                    double mkp = m[k][p], mkq = m[k][q];
                    m[k][p] = c * mkp - sn * mkq;
                    m[k][q] = sn * mkp + c * mkq;
                }
                for (int k = 0; k < 4; ++k) {
                    double mpk = m[p][k], mqk = m[q][k];
                    m[p][k] = c * mpk - sn * mqk;
                    m[q][k] = sn * mpk + c * mqk;
                }
            }
    }
    double top = std::max(std::max(m[0][0], m[1][1]), std::max(m[2][2], m[3][3]));
    return std::sqrt(std::max(0.0, (e0 - 2 * top) / n));
}

}  // namespace buildertest

#endif
