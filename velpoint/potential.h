// Electrostatic potential and CHELPG charges, as the command loop calls them.
#ifndef VELPOINT_POTENTIAL_H
#define VELPOINT_POTENTIAL_H

namespace velpoint {

struct moldata;
struct atomdata;
struct grid;
struct grid_property;
struct pot_setup;

// A prepared CHELPG fit: the fitted atoms (the molecule's, dummies of the
// second kind left out) with their radii in bohr, the total charge and the
// smallest potential a point may have to count. One run keeps one.
struct chelp_fit {
    moldata *mol = nullptr;  // none while no fit is prepared
    int n = 0;
    int charge = 0;
    atomdata *atoms = nullptr;
    double *radii = nullptr;  // owned
    double thresh = 1e-7;

    chelp_fit() = default;
    chelp_fit(const chelp_fit &) = delete;
    chelp_fit &operator=(const chelp_fit &) = delete;
    ~chelp_fit();
};

// Resets su, then sets its thread count and tables for the grid g (su.g);
// 1 when the potential can be computed on the grid, else 0 (su reset).
int elepot_init(pot_setup &su, moldata *mol, grid *g, int numt, double memmax, double thresh);
void elepot_reset(pot_setup &su);
// The potential at every point of su's grid (linear point order); with a
// prepared fit the workers are told which points the fit uses and which it
// skips (chelp_point_ok). Gives the points at which an expansion stood for
// its pairs (counted once per expansion).
long fill_elepot(const pot_setup &su, double *values, moldata *mol, const chelp_fit &fit);
// Prepares fit for the molecule; 1 done, 0 none (fit then unprepared).
int chelp_init(chelp_fit &fit, moldata *mol, double thresh);
// Fits the charges to the potential of the property and writes <job>.chelp;
// 1 when the report holds charges, 0 when it holds a failure text (also
// printed) or cannot be written.
int chelpg(const chelp_fit &fit, grid_property *p, const char *job);
// Unprepares fit (its radii freed).
void chelp_reset(chelp_fit &fit);

}  // namespace velpoint

#endif
