// Inputs handed to the outside programs: the keyword input of the
// force-field optimizers (GEOMRELAX for UFF, the Sybyl 5.2 optimizer), the
// symmetrizer and superimposer inputs, the symbol-check file, the constraint
// blocks and the engine deck of a constrained force-field optimisation.
//
// Coordinates are written in Angstrom (bohr x 0.52917706), atoms from 1,
// bond orders as code + 1. Atoms whose element index is -1 are not written;
// the atom count and the bond lines then count and number only the atoms
// written (bonds to a left-out atom are dropped), so the reader's lines
// match.
//
// The writers return 1, or 0 when a write failed (e.g. the child has gone).
#ifndef VELMOL_CORE_EXT_INPUTS_H
#define VELMOL_CORE_EXT_INPUTS_H

#include "records.h"

#include <cstddef>

int uff_output(const bmodel *m, int fd);
int sybyl_output(const bmodel *m, int fd);
int sym_build_output(const bmodel *m, int fd);
int sym_output(const model *m, int fd);
int superimpose_output(const bmodel *m, const model *fragment, int fd);

// Writes "ffdata" in the working directory (through a temporary file and a
// rename). ff 0 Sybyl 5.2, 1 UFF; connectivity 1 adds the bond block.
// 1 written, 0 the file could not be written.
int symbol_check_output(const model *m, int ff, int connectivity);

// The $fix and $constraint blocks of the first min(nr_constr, 50)
// constraints into text (emptied first). Returns the length of the text, or
// -1 when it did not fit (the text is then cut). 200 characters per
// constraint plus 100 always suffice.
int print_constr(char *text, size_t size, const bmodel *m);

// Engine deck of a constrained force-field optimisation; every piece is also
// printed on standard output.
int constrained_output(const bmodel *m, int fd);

#endif
