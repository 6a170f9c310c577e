/*
 * Turns the atom and bond sections of a results stream into records of the model. Each reader
 * takes its section whole, reserves room for it in one step and then converts it line by line. The
 * atoms have to come first: read_coord fills r.atom_map, through which read_connectivity turns the
 * file's atom numbers into stored indices. A malformed line is reported and passed over, while a
 * position out of range, a count above the limit or a refused allocation sets r.failed and ends
 * the section early.
 */
#include "velmol/core/stream_atoms.h"

#include <cmath>
#include <cstring>

#include "util/numbers.h"
#include "velmol/core/config.h"
#include "velmol/core/typing.h"

namespace velmol {
namespace results_stream {

void read_coord(reader &r, const std::string &key)
{
    model *m = r.m;
    double factor = 1.0;
    {
        double v[1];
        if (key.size() > 6 && numbers(key.c_str() + 6, v, 1) == 1) factor = v[0];
    }
    // The test is a negated <= so that a NaN factor, which compares false with everything, is
    // refused as well.
    if (!(std::fabs(factor) <= VEL_MAX_COORDINATE)) {
        rmsg("The $coord factor is beyond %.0f:\n %s", VEL_MAX_COORDINATE, key.c_str());
        r.failed = true;
        return;
    }
    // The section is taken whole first, so the record grows once.
    std::vector<std::string> lines = section_lines(r.s, 179);
    int want = m->nr_atoms + (int)lines.size();
    if (want > MAX_STREAM_ATOMS + 1) want = MAX_STREAM_ATOMS + 1;
    if (!reserve_model(m, want, m->nr_bonds)) {
        fail(r, "Cannot allocate memory!\n");
        return;
    }
    for (const std::string &line : lines) {
        std::vector<std::string> w = words(line.c_str());
        double x, y, z;
        if (w.size() < 4 || !to_double(w[0], x) || !to_double(w[1], y) || !to_double(w[2], z)) {
            // The skipped line still takes a place in atom_map, or later atom numbers would shift.
            // With a bad second line of three the map is 0, -1, 1, so the file's atom 3 is stored
            // index 1.
            input_error(line);
            r.atom_map.push_back(-1);
            continue;
        }
        if (m->nr_atoms >= MAX_STREAM_ATOMS) {
            rmsg("Exceeded the limit on # of atoms. %d \n", m->nr_atoms + 1);
            r.failed = true;
            return;
        }
        const double v[3] = {x, y, z};
        if (!usable_angstrom(r, v, factor, line)) return;
        char sym[8] = {0};
        std::strncpy(sym, w[3].c_str(), 7);
        int elem = get_atom_type_num(sym);
        double f = factor * ANG_TO_BOHR;
        int i = model_add_atom(m, elem, x * f, y * f, z * f);
        if (i < 0) {
            fail(r, "Cannot allocate memory!\n");
            return;
        }
        // These values stand when the fifth or sixth word is absent, and replace a looked-up type
        // outside 0..32 or 0..127.
        int syb = 32, uff = 0;
        if (w.size() >= 5) {
            syb = get_sybyl_type_num(w[4].c_str());
            if (syb < 0 || syb > 32) syb = 32;
        }
        if (w.size() >= 6) {
            uff = get_uff_type_num(w[5].c_str());
            if (uff < 0 || uff > 127) uff = 0;
        }
        m->sybyl_type[i] = syb;
        m->uff_type[i] = uff;
        *r.sybyl_given = w.size() >= 5;
        *r.uff_given = w.size() >= 6;
        r.atom_map.push_back(i);
    }
}

void read_connectivity(reader &r, const std::string &)
{
    model *m = r.m;
    r.have_connectivity = true;
    std::vector<std::string> lines = section_lines(r.s, 179);
    int want = m->nr_bonds + (int)lines.size();
    if (want > MAX_STREAM_BONDS + 1) want = MAX_STREAM_BONDS + 1;
    if (!reserve_model(m, m->nr_atoms, want)) {
        fail(r, "Cannot allocate memory!\n");
        return;
    }
    for (const std::string &line : lines) {
        std::vector<std::string> w = words(line.c_str());
        int a, b, o;
        if (w.size() < 3 || !to_int(w[0], a) || !to_int(w[1], b) || !to_int(w[2], o)) {
            input_error(line);
            continue;
        }
        // A number below 1 drops the bonds already stored too, and the lines after it are not
        // looked at.
        if (a < 1 || b < 1 || o < 1) {
            if (line_error_shown())
                rmsg("Input error on line:\n %s\nIgnoring connectivity information\n", line.c_str());
            m->nr_bonds = 0;
            return;
        }
        // map_atom gives -1 for a number past the last $coord line and for a line skipped there.
        // Orders count from 1 in the file and from 0 in the model, hence o - 1.
        int ia = map_atom(r, a), ib = map_atom(r, b);
        if (ia < 0 || ib < 0 || ia == ib || o - 1 > BOND_UNKNOWN) {
            input_error(line);
            continue;
        }
        if (m->nr_bonds >= MAX_STREAM_BONDS) {
            rmsg("Exceeded the limit on # of bonds. %d \n", m->nr_bonds + 1);
            r.failed = true;
            return;
        }
        if (model_add_bond(m, ia, ib, o - 1) < 0) {
            fail(r, "Cannot allocate memory!\n");
            return;
        }
    }
}

}  // namespace results_stream
}  // namespace velmol
