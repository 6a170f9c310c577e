// The overlap matrix of the basis.
#ifndef VELPOINT_OVERLAP_H
#define VELPOINT_OVERLAP_H

namespace velpoint {

struct moldata;

// The overlap matrix of the basis (lower triangle), built on the first call
// and kept in the record; none when the job has no functions or it cannot be
// built (with a line).
double **moldata_overlap(moldata *mol);

}  // namespace velpoint

#endif
