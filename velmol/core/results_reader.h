// Results stream reader and input dispatch of the viewer.
//
// get_input picks a reader by the file's extension (".vlm" results stream,
// ".vlf" fragment, ".vlb" build file, anything else a configured converter
// whose standard output is a results stream) and returns a viewer model with
// its calculation data, or null. Diagnostics go through the message routine.
#ifndef VELMOL_CORE_RESULTS_READER_H
#define VELMOL_CORE_RESULTS_READER_H

#include <cstdio>

#include "velmol/core/records.h"

model *get_input(const char *path, int *bonds_given, int *sybyl_given, int *uff_given);

// Reads a results stream from fp up to "$end"/"$read=" or the end of the
// stream (fp is not closed). path only locates companion files (trajectory,
// equivalent build file); it may be null or "-".
model *read_input_file(FILE *fp, const char *path, int *bonds_given, int *sybyl_given,
                       int *uff_given);

// Normalises the contraction coefficients of every shell in place.
void cnorm(model *m);

// Normalisation of one shell (type 1..8) as cnorm does it, on double values.
void cnorm_shell(int type, int nprim, const double *exps, const double *coefs_in,
                 double *coefs_out);

#endif
