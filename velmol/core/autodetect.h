// Completing a freshly read molecule: bonds and force-field types from an
// equivalent build file beside its source, else detected (typing.h). Kept
// apart from typing so that the build files, which type what they read, and
// the typing do not depend on each other.
#ifndef VELMOL_CORE_AUTODETECT_H
#define VELMOL_CORE_AUTODETECT_H

#include "velmol/core/molecule_read.h"
#include "velmol/core/records.h"

#include <cstddef>

namespace velmol {

// Fills what a freshly read model lacks: bonds (Sybyl rules, then UFF rules,
// then the distance test), Sybyl and UFF types, or all three from an
// equivalent build file beside source_path. given (what the read of the
// file gave, molecule_read.h) is in/out: what is filled counts as given;
// report receives the text for the user (emptied first), warning 1 when
// something failed or bonds stayed undetermined.
void model_autodetect_data(model *m, const char *source_path, file_gave *given, int *undetermined,
                           int *warning, char *report, size_t report_size);

// Looks for a build file equivalent to the model beside source_path (the
// build file named by <base>.inp, <path up to "-inp">.vlb, <base>.vlb) and
// copies its bonds and types. 1 when done; the name found (or "") goes to
// vlb_name (at least 256 characters; longer names are not taken).
int vlb_detect(const char *source_path, char *vlb_name, model *m);

}  // namespace velmol

#endif
