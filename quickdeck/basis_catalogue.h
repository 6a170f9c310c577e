// The basis sets installed with the engine: every "*.bas" file of the basis
// directory and of its sub-directories one level down, as combo labels and
// the values the deck names, and the compact key of a basis-set name.
#ifndef QUICKDECK_BASIS_CATALOGUE_H
#define QUICKDECK_BASIS_CATALOGUE_H

#include <string>
#include <vector>

namespace quickdeck {

extern const char *const kDefaultBasisDir;  // "/usr/local/share/VEL/BASDIR"

struct basis_catalogue {
    // Entry 0 is the empty label with the empty value (no basis set). A file of
    // the basis directory has its name up to the last "." as label and value;
    // a file of a sub-directory has the same label and its full path as value.
    std::vector<std::string> basis_labels;
    std::vector<std::string> basies_o;
    int basis_labels_num = 0;
};

// Builds the catalogue from VEL_BASDIR when it names a directory, else from
// the fixed path (after a message on standard error). A directory that
// cannot be read adds no entries. Returns the directory used.
std::string get_basis_listing(basis_catalogue &cat);

// Orders names by first character, then length, then byte order.
void sort_string_array_alpha_length(std::vector<std::string> &names);

// The value of the first entry whose label is the given label (the resolver
// of the deck model); "" for an empty label or one that is not catalogued.
std::string basis_value(const basis_catalogue &cat, const char *label);

// Compact key of a basis-set name: "6-31G**" and "6-31G(d,p)" give
// "631gdp", "pol/cc-pVDZ.bas" gives "ccpvdz".
std::string normalize_basis_name(const char *name);

}  // namespace quickdeck

#endif
