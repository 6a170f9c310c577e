// Text formatters of a molecule: the build file (.vlb), the coordinate-file
// export (.coord), the geometry lines of an engine input deck (.inp) and a
// Z-matrix (.zmat).
//
// Coordinates are in bohr (rows x, y, z); names are C strings (a missing or
// empty name where an atom has none); bonds are rows (first atom, second
// atom, order code) counted from 0. Each writer empties the buffer and then
// fills it; cap is the buffer's size in bytes. Result: the length of the
// text, or -1 when it does not fit into cap bytes or the input is bad (the
// buffer then holds the empty string, when cap > 0).
#ifndef VEL_UTIL_COORD_WRITERS_H
#define VEL_UTIL_COORD_WRITERS_H

#include <cstddef>

// Bohr to Angstrom as the writers use it.
extern const double VEL_BOHR_TO_ANGSTROM;  // 0.52917706

// Build file. An atom that has a UFF name but no Sybyl name gets the Sybyl
// unknown type "OO" in its place, so that readers, which split the line into
// words, still find the UFF name in the sixth word.
int print_vlb(char *buf, size_t cap, const double *const *coords, const char *const *symbols,
              const char *const *sybyl_names, const char *const *uff_names, const int *const *bonds,
              int natoms, int nbonds);

// Coordinate file with nuclear charge and atomic mass; elements[i] is the
// element index (atomic number less one, 0 to 112) of atom i. The four
// special entries 109 to 112 (bond dummy, lone pair, open valence, dummy
// atom) have charge 0 and mass 0. An index outside 0 to 112 is bad input.
int print_coord(char *buf, size_t cap, const double *const *coords, const char *const *symbols,
                const int *elements, int natoms);

// "GEOM=VEL" and one line per atom in Angstrom.
int print_inp(char *buf, size_t cap, const double *const *coords, const char *const *symbols, int natoms);

// Z-matrix in input order: atom i refers to atoms i-1 (distance), i-2 (bond
// angle) and i-3 (torsion). When atoms i-1, i-2 and i-3 are (nearly) on one
// line, the torsion about them would not fix atom i, so the torsion refers
// instead to the earlier atom that lies farthest off the line of i-1 and
// i-2 (by the sine of its angle at i-2).
int print_zmat(char *buf, size_t cap, const double *const *coords, const char *const *symbols, int natoms);

// Atomic mass by element index (0 to 112, the single-precision table value
// widened to double); 0 outside the table.
double vel_atomic_mass(int element_index);

#endif
