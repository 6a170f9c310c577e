// The overlap matrix of the basis.
#ifndef VELPOINT_OVERLAP_H
#define VELPOINT_OVERLAP_H

namespace velpoint {

struct moldata;
struct shell;
struct atomdata;

// Sets up the tables of fill_overlap_matrix; 0 (the reason printed) when
// they cannot be had.
int overlap_init(const moldata *mol);
void fill_overlap_matrix(double **S, const moldata *mol);
void shell_overlap(double *out, const shell *shells, int ia, const atomdata *A, int ib, const atomdata *B);
void overlap_free(void);
// The overlap matrix of the basis (lower triangle), built on the first call
// and kept in the record; none when the job has no functions or it cannot be
// built (with a line).
double **moldata_overlap(moldata *mol);
int overlap_dfact_table(int n);

}  // namespace velpoint

#endif
