// Regular grids of one to three axes and the point routines of one grid.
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

// The point routines of one grid: the positions of its points from their
// indices and back, and steps along its axes. Made from the grid by the
// computation that needs them, so no run's grid is the process's.
struct grid_points {
    explicit grid_points(const grid *g);
    const grid *g;
    int dimension = 0;
    double origin[3] = {0, 0, 0};
    double step[3][3] = {};  // step[k] = step vector of axis k
    int counts[3] = {1, 1, 1};
    int total = 0;
    int strides[3] = {1, 1, 1};
    int cartesian = 0;  // every step vector along its own axis
    // The forward frame F (column k the step vector of axis k) and the inverse frame G.
    double F[3][3] = {};
    double G[3][3] = {};

    void point(double out[3], const int *ijk) const;
    void ijk_of(const double in[3], int *ijk) const;
    void step_add(double *p, int axis) const;
    void step_sub(double *p, int axis) const;
    // Linear index: the last axis runs fastest.
    void index_to_ijk(int *ijk, int index) const;
    int ijk_to_index(const int *ijk) const;
    void index_to_point(double out[3], int index) const;
    int point_to_index(const double in[3]) const;
};

// The forward frame F and inverse frame G of a grid's axes.
void grid_frames(double *const *axes, int dimension, double F[3][3], double G[3][3]);
// Row-by-row rotation whose rows are the local unit vectors.
void rotation_frame(const double s0[3], const double s1[3], double out[3][3]);

}  // namespace velpoint

#endif
