// Electrostatic potential and CHELPG charges, as the command loop calls them.
#ifndef VELPOINT_POTENTIAL_H
#define VELPOINT_POTENTIAL_H

namespace velpoint {

struct moldata;
struct grid;
struct grid_property;

// Resets, sets the thread count and the tables, makes the grid active; 1 when
// the potential can be computed on the grid, else 0.
int elepot_init(moldata *mol, grid *g, int numt, double memmax, double thresh);
void elepot_reset(void);
// The grid elepot_init last set up for; none after elepot_reset.
const grid *elepot_grid();
// The potential at every point of the active grid (linear point order).
void fill_elepot(double *values, moldata *mol);
int chelp_init(moldata *mol, double thresh);
// Fits the charges to the potential of the property and writes <job>.chelp;
// 1 when the report holds charges, 0 when it holds a failure text (also
// printed) or cannot be written.
int chelpg(grid_property *p, const char *job);
void chelp_reset(void);

}  // namespace velpoint

#endif
