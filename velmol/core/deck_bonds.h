// The bonds of a deck's build file onto the molecule read from the deck. A
// deck written by the builder names its build file on the geometry line
// ("GEOM=VLB FILE=..."); the converter that reads the deck back gives the
// atoms but guesses the bonds, while the build file has the ones the user
// drew.
#ifndef VELMOL_CORE_DECK_BONDS_H
#define VELMOL_CORE_DECK_BONDS_H

#include <vector>

#include "velmol/core/config.h"
#include "velmol/core/records.h"

namespace velmol {

// What take_deck_build_file_bonds did.
enum deck_bonds {
    DECK_BONDS_NONE = 0,         // the file is no deck naming a readable build file beside it
    DECK_BONDS_TAKEN = 1,        // the build file's bond rows replaced the molecule's
    DECK_BONDS_UNREADABLE = 2,   // the build file could not be read (its reader said why)
    DECK_BONDS_NOT_FITTING = 3,  // the build file holds another molecule now: not used
    DECK_BONDS_NO_MEMORY = 4,    // the bond table could not grow
};

// Reads the build file the deck names (found by get_referenced_vlb_file,
// traj_grid.h; converters: the table get_input reads other files with) and gives its bond rows to m, the
// molecule read from the deck, when they fit it. m is unchanged unless the result is DECK_BONDS_TAKEN; a
// build file that does not fit, and a table that cannot grow, are said on standard error.
int take_deck_build_file_bonds(model *m, const char *deck, const std::vector<converter_entry> &converters);

// Bond rows from another file (a deck's build file, a re-read) fit the shown
// model only when the atom counts and elements agree and every row names
// atoms of it.
int bonds_fit_model(const model *shown, const model *other);

// Replaces the shown model's bond rows by those of other (growing the table
// first). 1 done, 0 when the table cannot grow (nothing changed).
int replace_model_bonds(model *shown, const model *other);

}  // namespace velmol

#endif
