// Products of occupied orbital coefficients for the density matrices: our own
// kernel on threads of our own, not a BLAS call (the serial BLAS is not safe
// for callers on several threads at once, and the matrix was the largest
// serial part of loading a large job). Each element is summed over the
// orbitals in their order, each product rounded before it is added, so the
// matrix (and the checksum that keys grid files) is the same number on every
// machine and at every thread count.
#ifndef VELPOINT_DENSITY_MATRIX_H
#define VELPOINT_DENSITY_MATRIX_H

namespace velpoint {

// out[i - i0][j] = sum over k < nocc, in order, of a[k * lda + i] * a[k * lda + j]
// for the rows i0 <= i < i1 and the columns j <= i. out holds one row
// pointer per row (row i has at least i + 1 doubles).
void occupied_products(const double *a, int lda, int nocc, int i0, int i1, double *const *out);

}  // namespace velpoint

#endif
