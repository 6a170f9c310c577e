// Stand-in for the potential integrals until they are built.
#include <cstdio>

#include "velpoint/frame.h"
#include "velpoint/potential.h"

int elepot_init(moldata *, grid *, int, double, double) {
  vp_print("Electrostatic potential cannot be computed yet\n");
  return 0;
}
void elepot_reset(void) {}
void fill_elepot(double *, moldata *) {}
int chelp_init(moldata *, double) { return 0; }
void chelpg(grid_property *, const char *) {}
void chelp_reset(void) {}
