// Regular grids of one to three axes and the process-wide active grid.
#ifndef VELPOINT_GRID_H
#define VELPOINT_GRID_H

namespace velpoint {

struct grid {
    int dimension;     // 1 to 3
    double centre[3];  // bohr
    double origin[3];  // the point with all indices 0
    double **axes;     // 3 rows x dimension columns: column k is the step vector of axis k
    double *lengths;   // dimension values: (count - 1) x step
    double *steps;     // dimension values: length of each step vector
    int *counts;       // dimension values
    int total;         // product of the counts
};

// Builds a grid around centre from half-axis vectors h (3 rows x dimension
// columns), spacings and counts; none (nullptr) for refused arguments.
grid *make_grid(int dimension, const double centre[3], double *const *h, const double *spacing,
                const int *count);
grid *make_box_grid(int dimension, const double centre[3], const double *half_widths, const double *spacing,
                    const int *count);
void free_grid(grid *g);

typedef void (*grid_point_routine)(double out[3], const int *ijk);
typedef void (*grid_ijk_routine)(const double in[3], int *ijk);
typedef void (*grid_step_routine)(double *point, int axis);

// Makes g the active grid; gives its cartesian flag (0 for none, which changes nothing).
int set_active_grid(grid *g);
grid *active_grid(void);
grid_point_routine grid_point_fn(void);
grid_ijk_routine grid_ijk_fn(void);
grid_step_routine grid_step_add_fn(void);
grid_step_routine grid_step_sub_fn(void);
// Linear index: the last axis runs fastest.
void grid_index_to_ijk(int *ijk, int index);
int grid_ijk_to_index(const int *ijk);
void grid_index_to_point(double out[3], int index);
int grid_point_to_index(const double in[3]);
// Computes the forward frame F and inverse frame G into the active grid.
void grid_frames(double *const *axes, int dimension);
// Row-by-row rotation whose rows are the local unit vectors.
void rotation_frame(const double s0[3], const double s1[3], double out[3][3]);
// The frames of the active grid (column k of F is the step vector of axis k).
void active_grid_frames(double F[3][3], double G[3][3]);

}  // namespace velpoint

#endif
