// The two deck styles: the engine's own input deck and the Pople-style
// route/title/charge/Z-matrix deck. Both rebuild the whole text from the
// model on every call and change nothing in it; the text grows as needed, so
// no piece of the deck is ever cut.
#ifndef QUICKDECK_DECK_WRITERS_H
#define QUICKDECK_DECK_WRITERS_H

#include <string>

#include "quickdeck/deck_model.h"

namespace quickdeck {

// Appends printf-formatted text.
void appendf(std::string &dst, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// How the GEOM line names the build file: the name as it stands, or within
// double quotes when it holds a blank or a quote, the way a BASIS FILE= path
// is written, so that a reader taking the value up to the next blank or
// within its quotes gets the whole name back.
std::string geom_file_reference(const std::string &name);

// False for a build-file name that no GEOM line can name: one holding a
// double quote or a line end (a quoted value ends at the next quote, a
// line at its end).
bool geom_file_referable(const std::string &name);

// Style 0 writes the engine deck, any other style the Pople-style deck.
void generate_output(std::string &dst, const deck_model &m, int geom_mode, int input_style);

// Engine deck; included 0 names the build file on its GEOM line, 1 writes
// the atoms in Angstrom. The text ends without its last line end (saving
// adds one).
void generate_output_vel(std::string &dst, const deck_model &m, int included);

// Pople-style deck from step 1 of the model. The Z-matrix's last line keeps
// its line end, so that the saved deck (which gets one more) ends with the
// empty line that closes the molecule section.
void generate_output_pople(std::string &dst, const deck_model &m);

}  // namespace quickdeck

#endif
