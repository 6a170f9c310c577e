// quickdeck's command line, the geometry readers (a build file's $coord
// sections, a deck's included atoms), the loader of a deck's text, and the
// start-up decisions that come before the window.
#ifndef QUICKDECK_GEOM_READERS_H
#define QUICKDECK_GEOM_READERS_H

#include <string>

#include "quickdeck/deck_model.h"

namespace quickdeck {

// What the command line named and which deck the form writes.
struct deck_files {
    bool has_vlb = false;         // a build file was named
    std::string vlb_file;         // as named; never changed after parsing
    bool has_inp = false;         // a deck was named
    std::string inp_file;         // as named
    std::string input_file_name;  // the current deck: shown first, written on save
};

// `quickdeck <x.vlb> [<y.inp>]` or `quickdeck -none <y.inp>`; arguments after
// the second are ignored. Incomplete arguments write the usage text on
// standard output and name nothing. Always 0.
int parse_arguments(int argc, const char *const *argv, deck_files &files);

// Largest coordinate, in Angstrom, either reader takes (sign apart).
constexpr double kMaxCoordinate = 1.0e6;

// Reads the atoms of every $coord section of a build file (coordinates times
// the section's factor are Angstrom), sets geom_file_name and the current
// deck (the named deck, else the build file with ".inp" for ".vlb").
// Numbers are read by the suite's number reader. An atom line with fewer
// than four fields is reported on standard error and skipped. -1 with a
// message on standard error for a name not ending in ".vlb", a file that
// cannot be opened, an atom line or $coord factor whose numbers the number
// reader refuses (nan, inf, hexadecimal, too large), an atom beyond
// kMaxCoordinate (factor applied), more than kMaxAtoms
// atoms or an element symbol longer than two characters; 0 otherwise, also
// with no atoms.
int read_vlb_geom(const char *path, deck_model &m, deck_files &files);

// Reads the atoms that follow a deck's GEOM line (in Angstrom, or bohr when
// that line says so) up to the first line that is not an atom; the deck
// becomes the current deck. -1 with a message on standard error when the
// deck cannot be opened, holds an atom line (a symbol of one or two letters,
// with or without a leading number, and three more fields) whose
// coordinates the number reader refuses or that lie beyond kMaxCoordinate,
// more than kMaxAtoms atoms or an
// element symbol longer than two characters; 0 otherwise (a deck that
// references its build file gives no atoms).
int read_inp_geom(const char *path, deck_model &m, deck_files &files);

// The whole file into text (replaced); -1 when it cannot be opened (text
// left untouched). What the reading rule of shared directories refuses
// (util/atomic_file.h) is not read: why goes to *why when given, else to
// standard error.
int read_input_file(const char *path, std::string &text, std::string *why = nullptr);

// Start-up before the window: parses the command line and reads the
// geometry. Result 1 when the form should open; 0 when the program ends (the
// usage text, or a reader's message followed by "Cannot read the %s file!"
// or "No geometry information found in %s file!" on standard output).
int start_quickdeck(int argc, const char *const *argv, deck_model &m, deck_files &files);

}  // namespace quickdeck

#endif
