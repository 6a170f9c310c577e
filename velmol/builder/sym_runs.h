// The builder's runs of the symmetrizer and the superimposer, without the
// window: the checks before a run, the keyword input as text, the readers of
// the reply (fed one whole line at a time) and what a finished reply does to
// the molecule.
//
// A reply changes the molecule only when it is whole. A symmetrizer that
// ends before every atom had its coordinate line, or a superimposer that
// ends without its RMS line, leaves every atom as it was: half a symmetrised
// geometry is no geometry, and a superimposition without its deviation
// cannot be judged. The window starts the child, feeds the lines and shows
// the report.
#ifndef VELMOL_BUILDER_SYM_RUNS_H
#define VELMOL_BUILDER_SYM_RUNS_H

#include <string>
#include <vector>

#include "velmol/core/records.h"

namespace velmol {

enum { SYMMETRIZER_MAX_ATOMS = 500, SUPERIMPOSER_MAX_ATOMS = 1000 };

// What the window shows after a run: a message box with this title, text
// and type (0 information, 3 error); changed is 1 when the molecule was
// changed (and its undo snapshot recorded).
struct sym_run_report {
    int changed = 0;
    int type = 0;
    std::string title;
    std::string text;
};

// Check Symmetry's first steps: clears the selection; 1 when the run may
// start, else 0 with the report filled ("Too many atoms (%d)!...", or no
// atoms at all).
int symmetrizer_may_run(velmol::bmodel *m, sym_run_report *out);
// Superimpose's first steps: clears the selection; 1 when the run may start.
// Refused: no fragment, an empty molecule or one with another atom count
// than the fragment, more than 1000 atoms.
int superimposer_may_run(velmol::bmodel *m, const velmol::model *fragment, sym_run_report *out);

// The keyword inputs as their writers write them (sym_build_output,
// superimpose_output), with the map of the atoms written (the fragment's
// for the superimposer). 1 made, 0 the text could not be made.
int symmetrizer_input_text(const velmol::bmodel *m, std::string *text, std::vector<int> *written);
int superimposer_input_text(const velmol::bmodel *m, const velmol::model *fragment, std::string *text,
                            std::vector<int> *fragment_written);

// The "Unable to launch ...:\n%s\n" report of a program that cannot be
// started (what is "symmetrizer" or "superimposer").
void launch_failed(const char *what, const char *path, sym_run_report *out);

enum { SYM_REPLY_GO_ON = 0, SYM_REPLY_DONE = 1 };

// The symmetrizer's reply: "*" lines give the point group (word from the
// fourteenth character, at most 15 characters) and the degrees of freedom
// (integer from the forty-sixth); "!" lines the atoms' coordinates in the
// order written (Angstrom, three numbers from the second character). Done
// once every atom written had its line; what follows is not read.
struct sym_reply {
    std::vector<int> written;
    std::vector<double> rows;  // Angstrom, three per line read
    std::vector<char> given;   // the line had three numbers
    std::string point_group;
    int dof = 0;
    int have_group = 0;
    std::string other;  // the last line that was neither (a complaint)
};

void init_sym_reply(sym_reply *r, const std::vector<int> &written);
// One whole line; SYM_REPLY_DONE when the last coordinate line came.
int sym_reply_line(sym_reply *r, const char *line);
// The end of the run. A whole reply puts the coordinates on the atoms (an
// atom whose line had no three numbers keeps its own), centres the molecule
// and records the undo snapshot of kind 202; "Point Group: %s\nDegrees of
// Freedom: %d". A reply cut short changes nothing: "Symmetry operation
// failed.\n" and the child's last complaint.
void finish_symmetrizer(const sym_reply *r, velmol::bmodel *m, sym_run_report *out);

// The superimposer's reply: "!" lines are the fragment's atoms moved onto the
// molecule (Angstrom, in the order written; lines beyond the fragment's atoms
// are not used), the line "  RMS deviation:" ends it (the value read from its
// seventeenth character).
struct superimpose_reply {
    std::vector<int> fragment_written;
    std::vector<double> rows;
    int bad_row = 0;  // a "!" line without three numbers
    int have_rms = 0;
    double rms = 0;
    std::string other;
};

void init_superimpose_reply(superimpose_reply *r, const std::vector<int> &fragment_written);
// One whole line; SYM_REPLY_DONE at the RMS line.
int superimpose_reply_line(superimpose_reply *r, const char *line);
// The end of the run. With the RMS line: appends the atoms that came, with
// the fragment's element and force-field types, and the fragment's bonds
// between appended atoms; sets overlap (two atoms closer than 0.3 bohr);
// records the undo snapshot of kind 127; "RMS deviation: %lf". Without it,
// or with an atom line that gave no coordinates, nothing changes and the
// report says why.
void finish_superimposer(const superimpose_reply *r, velmol::bmodel *m, const velmol::model *fragment,
                         sym_run_report *out);

// The Symmetry Options "Threshold:" entry: the text as "%lf" shows the
// threshold, and the number a typed text stores: one number from 0 to
// VEL_MAX_COORDINATE (1), else nothing (0, the field's message in
// *message).
std::string sym_threshold_text(const velmol::build_disp_opt *d);
int store_sym_threshold(velmol::build_disp_opt *d, const char *text, std::string *message = nullptr);

}  // namespace velmol

#endif
