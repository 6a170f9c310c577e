// The viewer's info text (picked atoms, bonds or NICS point with their
// distances and angles, and the heading of the shown geometry) and the text
// of the symmetrizer's exchange: plain functions of the model, so they are
// tested without a display.
#ifndef VELMOL_VIEWER_RESULTS_INFO_TEXT_H
#define VELMOL_VIEWER_RESULTS_INFO_TEXT_H

#include <string>

#include "velmol/core/records.h"

namespace velmol {

// The whole info text for the model (NICS, bond or atom form).
std::string info_text(model *m);

// Answer of the symmetrizer read from its "*" line: 1 and the point group
// (first word from column 14) and degrees of freedom (integer from column
// 46); 0 when the line is not such a line (too short, no "*").
int parse_symmetry_line(const std::string &line, std::string *group, int *freedom);
// What the check reports for that answer: "Point Group: %s\nDegrees of
// Freedom: %d".
std::string symmetry_message(const std::string &group, int freedom);

// The symmetrizer input of the model (the text sym_output writes).
std::string symmetrizer_input(const model *m);

}  // namespace velmol

#endif
