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
