/*
 * Carries the builder's molecule through one run of the symmetrizer or the superimposer. The check
 * before a run clears the selection and may refuse; the input function yields the keyword text and
 * a map from written position to atom number. That map must seed the reply record, because a reply
 * line is matched to its atom by position alone. The line readers gather data in the record
 * without touching the molecule. The finish functions then either refuse, or convert Angstrom to
 * bohr, edit the molecule and take the undo snapshot last.
 */
#include "velmol/builder/sym_runs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velmol/core/ext_inputs.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/core/internal.h"
#include "velmol/core/topology.h"
#include "velmol/builder/undo.h"
#include "util/geometry.h"
#include "util/numbers.h"

namespace velmol {

namespace {

// Leaves the title as it is, so a caller that resets the report has to set the title again before
// or after refusing.
void refuse(sym_run_report *out, const char *text)
{
    out->changed = 0;
    out->type = 3;
    out->text = text;
}

void too_many(int n, int limit, const char *what, sym_run_report *out)
{
    char text[160];
    std::snprintf(text, sizeof text, "Too many atoms (%d)!\nThe %s is limited to %d atoms.", n, what, limit);
    refuse(out, text);
}

// Text after the third number is ignored. When fewer than three can be read, those that were read
// are already in xyz, so callers go by the result and not by the values.
int three_numbers(const char *s, double *xyz)
{
    return std::sscanf(s, "%lf %lf %lf", &xyz[0], &xyz[1], &xyz[2]) == 3 && coordinates_in_range(xyz);
}

// The child's complaint, added to a failure's text.
std::string with_complaint(const char *text, const std::string &other)
{
    return other.empty() ? std::string(text) : std::string(text) + other + "\n";
}

}  // namespace

int symmetrizer_may_run(bmodel *m, sym_run_report *out)
{
    *out = sym_run_report();
    out->title = "Symmetry";
    if (!m) return 0;
    // The selection is gone even when one of the checks below refuses the run.
    deselect_all(m);
    // Nothing to symmetrize would still leave an undo step behind.
    if (written_atom_map(m).empty()) {
        refuse(out, "There are no atoms to symmetrize.");
        return 0;
    }
    // The limit counts the molecule's own atoms, not the written ones; exactly 500 may still run.
    if (m->nr_atoms > SYMMETRIZER_MAX_ATOMS) {
        too_many(m->nr_atoms, SYMMETRIZER_MAX_ATOMS, "symmetrizer", out);
        return 0;
    }
    return 1;
}

int superimposer_may_run(bmodel *m, const model *fragment, sym_run_report *out)
{
    *out = sym_run_report();
    out->title = "Superimpose";
    if (!m) return 0;
    deselect_all(m);
    if (!fragment) {
        refuse(out, "There is no fragment in the segment window to superimpose.");
        return 0;
    }
    // The superimposer pairs the atoms as written: both blocks must be as long.
    if (m->nr_atoms == 0 || m->nr_atoms != fragment->nr_atoms ||
        written_atom_map(m).size() != written_atom_map(fragment).size()) {
        refuse(out, "Mismatch in number of atoms between the\nbuild model and the fragment. ");
        return 0;
    }
    // The counts were found equal above, so this one check bounds the fragment too.
    if (m->nr_atoms > SUPERIMPOSER_MAX_ATOMS) {
        too_many(m->nr_atoms, SUPERIMPOSER_MAX_ATOMS, "superimposer", out);
        return 0;
    }
    return 1;
}

int symmetrizer_input_text(const bmodel *m, std::string *text, std::vector<int> *written)
{
    return writer_text([&](int fd) { return sym_build_output(m, fd, written); }, text);
}

int superimposer_input_text(const bmodel *m, const model *fragment, std::string *text,
                            std::vector<int> *fragment_written)
{
    return writer_text([&](int fd) { return superimpose_output(m, fragment, fd, fragment_written); }, text);
}

// Relies on the title already in the report. A null path leaves an empty line where the path would
// stand.
void launch_failed(const char *what, const char *path, sym_run_report *out)
{
    std::string text = std::string("Unable to launch ") + what + ":\n" + (path ? path : "") + "\n";
    refuse(out, text.c_str());
}

// ------------------------------------------------------------ symmetrizer

void init_sym_reply(sym_reply *r, const std::vector<int> &written)
{
    *r = sym_reply();
    r->written = written;
}

// Entry k of given, and rows 3k to 3k+2, belong to written[k]; so a "!" line without usable
// numbers is stored as well, flagged 0, or the later atoms would shift by one. With an empty map
// the first line that is not blank already ends the reply.
int sym_reply_line(sym_reply *r, const char *line)
{
    if (!line || !*line) return SYM_REPLY_GO_ON;
    const size_t n = r->written.size();
    if (r->given.size() >= n) return SYM_REPLY_DONE;
    if (line[0] == '!') {
        double xyz[3] = {0, 0, 0};
        r->given.push_back((char)three_numbers(line + 1, xyz));
        r->rows.insert(r->rows.end(), xyz, xyz + 3);
        return r->given.size() >= n ? SYM_REPLY_DONE : SYM_REPLY_GO_ON;
    }
    const size_t len = std::strlen(line);
    // Only the symmetrizer's own "*" line names the group, and only where
    // the line reaches: a complaint is no point group.
    if (line[0] != '*' || len <= 13) {
        r->other = line;
        return SYM_REPLY_GO_ON;
    }
    char group[16] = "";
    int dof = 0;
    // A line with blanks from the fourteenth character on still counts as naming a group, with an
    // empty name. One of 20 characters can give a name but leaves the degrees of freedom at 0.
    if (std::sscanf(line + 13, "%15s", group) != 1) group[0] = '\0';
    if (len > 45 && std::sscanf(line + 45, "%d", &dof) != 1) dof = 0;
    r->point_group = group;
    r->dof = dof;
    r->have_group = 1;
    return SYM_REPLY_GO_ON;
}

void finish_symmetrizer(const sym_reply *r, bmodel *m, sym_run_report *out)
{
    *out = sym_run_report();
    out->title = "Symmetry";
    if (!m) return;
    const size_t n = r->written.size();
    // Counts the lines received, good or bad; a bad one costs its own atom the new position but
    // does not fail the run.
    if (r->given.size() < n) {
        refuse(out, with_complaint("Symmetry operation failed.\n", r->other).c_str());
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        const int i = r->written[k];
        if (!r->given[k] || i < 0 || i >= m->nr_atoms) continue;
        for (int c = 0; c < 3; ++c) m->atom_coords[i][c] = r->rows[3 * k + c] * ANG_TO_BOHR;
    }
    // Centring comes before the snapshot, so that the recorded step holds the final coordinates.
    center_model(m, 0);
    save_to_undo(m, UNDO_SYMMETRY);
    out->changed = 1;
    out->type = 0;
    if (r->have_group) {
        char text[100];
        std::snprintf(text, sizeof text, "Point Group: %s\nDegrees of Freedom: %d", r->point_group.c_str(),
                      r->dof);
        out->text = text;
    } else {
        out->text = "The symmetrizer named no point group.";
    }
}

// ------------------------------------------------------------ superimposer

void init_superimpose_reply(superimpose_reply *r, const std::vector<int> &fragment_written)
{
    *r = superimpose_reply();
    r->fragment_written = fragment_written;
}

int superimpose_reply_line(superimpose_reply *r, const char *line)
{
    if (!line || !*line) return SYM_REPLY_GO_ON;
    if (std::strncmp(line, "  RMS deviation:", 16) == 0) {
        double v = 0;
        // The %lf conversion also accepts "nan" and "inf", hence the finite test. An unreadable
        // value still ends the reply, and the line itself is kept as the complaint.
        r->have_rms = std::sscanf(line + 16, "%lf", &v) == 1 && std::isfinite(v);
        r->rms = r->have_rms ? v : 0;
        if (!r->have_rms) r->other = line;
        return SYM_REPLY_DONE;
    }
    if (line[0] != '!') {
        r->other = line;
        return SYM_REPLY_GO_ON;
    }
    // The fragment has no atom for a line beyond its own.
    if (r->rows.size() / 3 >= r->fragment_written.size()) return SYM_REPLY_GO_ON;
    double xyz[3] = {0, 0, 0};
    if (!three_numbers(line + 1, xyz)) r->bad_row = 1;
    // A bad row is stored too, which keeps rows in step with fragment_written; bad_row later
    // refuses the whole reply.
    r->rows.insert(r->rows.end(), xyz, xyz + 3);
    return SYM_REPLY_GO_ON;
}

void finish_superimposer(const superimpose_reply *r, bmodel *m, const model *fragment, sym_run_report *out)
{
    *out = sym_run_report();
    out->title = "Superimpose";
    if (!m || !fragment) return;
    if (!r->have_rms) {
        refuse(out,
               with_complaint("Superimposition failed:\nthe superimposer gave no RMS deviation.\n", r->other)
                   .c_str());
        return;
    }
    if (r->bad_row) {
        refuse(out, "Superimposition failed:\nthe superimposer sent an atom without coordinates.\n");
        return;
    }
    // Maps a fragment atom to its number in the molecule, -1 while it has none. If fragment atoms
    // 0 and 1 were appended as 10 and 11, the fragment's bond 0-1 becomes 10-11 below.
    std::vector<int> placed(fragment->nr_atoms, -1);
    for (size_t k = 0; k < r->rows.size() / 3; ++k) {
        // The reader took no more rows than the map has entries, so k stays inside it.
        const int f = r->fragment_written[k];
        if (f < 0 || f >= fragment->nr_atoms) continue;
        const double *x = &r->rows[3 * k];
        int i = model_add_atom(m, fragment->atom_type[f], x[0] * ANG_TO_BOHR, x[1] * ANG_TO_BOHR,
                               x[2] * ANG_TO_BOHR);
        if (i < 0) break;
        // The fragment knows what its atoms are; untyped atoms would stop
        // the next optimisation.
        m->sybyl_type[i] = fragment->sybyl_type[f];
        m->uff_type[i] = fragment->uff_type[f];
        if (m->build) {
            // New atoms, and the new bonds below, start unselected, and the atoms visible,
            // whatever their slots held before.
            m->build->sel_full[i] = 0;
            m->build->hidden[i] = 0;
        }
        placed[f] = i;
    }
    // Bonds to atoms the reply never sent are left out.
    for (int b = 0; b < fragment->nr_bonds; ++b) {
        const int a1 = fragment->bonds[b][0], a2 = fragment->bonds[b][1];
        if (a1 < 0 || a2 < 0 || a1 >= fragment->nr_atoms || a2 >= fragment->nr_atoms) continue;
        if (placed[a1] < 0 || placed[a2] < 0) continue;
        int k = model_add_bond(m, placed[a1], placed[a2], fragment->bonds[b][2]);
        if (k >= 0 && m->build) m->build->bond_sel_full[k] = 0;
    }
    if (m->build && m->build->display) m->build->display->overlap = model_overlap(m);
    // Taken after the atoms, the bonds and the overlap flag are in place, so one step covers the
    // whole superimposition.
    save_to_undo(m, UNDO_SUPERIMPOSE);
    char text[100];
    std::snprintf(text, sizeof text, "RMS deviation: %lf", r->rms);
    out->changed = 1;
    out->type = 0;
    out->text = text;
}

// ------------------------------------------------------------ options

std::string sym_threshold_text(const build_disp_opt *d)
{
    char text[64];
    // Six decimals: a threshold of 0.1 reads "0.100000", and null options read "0.000000".
    std::snprintf(text, sizeof text, "%lf", d ? (double)d->sym_threshold : 0.0);
    return text;
}

// An old message is cleared first, so after a refusal a non-empty message belongs to this text.
// Null options give 0 with no message.
int store_sym_threshold(build_disp_opt *d, const char *text, std::string *message)
{
    if (message) message->clear();
    if (!d) return 0;
    double v;
    if (read_typed_number(text, 0, VEL_MAX_COORDINATE, &v) != TYPED_OK) {
        if (message) *message = typed_number_message("The threshold", 0, VEL_MAX_COORDINATE);
        return 0;
    }
    d->sym_threshold = (float)v;
    return 1;
}

}  // namespace velmol
